#pragma once
// The packs folder in memory: the index of its films and print stocks, the
// tables all stocks share, and the stocks and tables loaded so far.
//
// Not thread-safe: stock() and tcLut() fill caches without a lock, so every
// owner builds its own pack and uses it from one thread. References handed out
// stay valid for the life of the pack.

#include "film/FilmStock.h"
#include "platform/Matrix3.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// One index entry.
struct StockInfo {
    QString stock;
    QString name;
    QString type;
    QString support;
    QString targetPrint;
    QString channelModel;
    QString use;

    bool offeredAsFilm() const;
    bool operator==(const StockInfo &) const = default;
};

struct PackTables {
    std::vector<float> cmfs; // 81 x (x-bar, y-bar, z-bar)
    std::map<QString, std::vector<float>> illuminants;
    std::vector<float> dichroicFilters; // 81 x 3
    std::map<QString, std::map<QString, std::map<QString, std::vector<float>>>> neutralPrintFilters;
    std::map<QString, std::map<QString, std::vector<float>>> xyzToRGB;
};

class FilmPack {
public:
    explicit FilmPack(const QString &folder);
    FilmPack(const FilmPack &) = delete;
    FilmPack &operator=(const FilmPack &) = delete;

    const FilmStock *stock(const QString &id);
    // The stock, or null where the pack lacks it or it cannot be read.
    const FilmStock *findStock(const QString &id);
    const FilmStock *findStock(const std::string &id);
    const std::vector<float> &tcLut(const FilmStock &stock, const LensFilter *filter);

    const std::vector<float> &illuminant(const QString &name) const;
    float illuminantY(const QString &name) const;
    std::array<float, 3> illuminantXyz(const QString &name) const;
    Matrix3 xyzToRgb(const QString &illuminant, const QString &colourSpace) const;
    std::optional<std::array<float, 3>> neutralPrintFilter(const QString &paper, const QString &light,
                                                           const QString &film) const;

    // True when the id names a stock of the index and can only be a file
    // directly in the folder.
    bool isListed(const QString &id) const;

    QString folder;
    PackTables tables;
    std::vector<StockInfo> filming;
    std::vector<StockInfo> printing;
    std::vector<QString> outputColorSpaces;
    std::map<QString, std::unique_ptr<FilmStock>> stocks;
    std::map<QString, std::vector<float>> tcLuts;

private:
    QString pathOf(const QString &fileName) const;
    void checkSharedValues(const QString &sharedPath) const;
};

QJsonObject readJsonObject(const QString &path);
std::vector<StockInfo> readStockIndex(const QJsonObject &index, const QString &key);
// A stock id as messages show it: an unknown id from an edits file is cut
// short rather than echoed whole.
QString shownStockId(const QString &id);
// A name that stays inside the packs folder: no separators, not "." or "..".
bool isPlainFileName(const QString &name);
