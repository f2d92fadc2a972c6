// The fuzz entry point of the film pack reader. The first byte chooses what
// the rest is: a stock file (parsed and asked for its derived values), the
// pack's shared.json or its index.json (each beside an empty other, loaded as
// a pack and asked for its tables and stocks).

#include "bench/common/FuzzScratch.h"
#include "film/FilmPack.h"
#include "film/FilmStock.h"

#include <QJsonDocument>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

void askStock(const FilmStock &stock)
{
    (void)stock.densityAboveBase();
    (void)stock.frameSizeMm(36.0, 24.0);
    (void)stock.processingTemperature(std::nullopt);
    (void)stock.processingTemperature(30.0);
    (void)stock.atTemperature(24.0);
    (void)stock.lensFilter(std::nullopt);
}

void askPack(const QString &folder)
{
    FilmPack pack(folder);
    for (const QString &light : {QStringLiteral("D65"), QStringLiteral("D50"), QStringLiteral("K75P")}) {
        (void)pack.illuminantY(light);
        (void)pack.illuminantXyz(light);
        for (const QString &space : pack.outputColorSpaces)
            (void)pack.xyzToRgb(light, space);
    }
    for (const std::vector<StockInfo> *list : {&pack.filming, &pack.printing})
        for (const StockInfo &info : *list)
            if (const FilmStock *stock = pack.findStock(info.stock))
                askStock(*stock);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    const uint8_t *rest = data + 1;
    const size_t restSize = size - 1;
    static const std::string folder = [] {
        const std::string made = fuzzscratch::folder() + "/pack";
        mkdir(made.c_str(), 0700);
        return made;
    }();
    static const uint8_t empty[] = {'{', '}'};
    try {
        if (mode == 0) {
            const QJsonDocument document = QJsonDocument::fromJson(
                QByteArray::fromRawData(reinterpret_cast<const char *>(rest), qsizetype(restSize)));
            askStock(parseFilmStock(document.object()));
            return 0;
        }
        fuzzscratch::write("pack/shared.json", mode == 1 ? rest : empty, mode == 1 ? restSize : 2);
        fuzzscratch::write("pack/index.json", mode == 2 ? rest : empty, mode == 2 ? restSize : 2);
        askPack(QString::fromStdString(folder));
    } catch (const std::exception &) {
        // A refusal with its message is a reader's answer, not a fault.
    }
    return 0;
}
