/*
 * Loads a folder of film stocks. The constructor reads index.json and shared.json at once; single
 * stocks and their lookup tables are read on first request and then kept in the maps stocks and
 * tcLuts. An id has to pass isListed, and a table name isPlainFileName, before its file is opened.
 * Loading throws on failure, except that findStock turns a failure into null. The const lookups
 * work on the shared tables alone and answer a missing entry with a fallback or an empty optional.
 */
#include "film/FilmPack.h"

#include "film/JsonFloats.h"
#include "film/StockValues.h"
#include "film/Wavelengths.h"
#include "platform/RegularFile.h"
#include "platform/ThrowError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Large enough for any real table (12 MB of floats), small enough that a
// stock file cannot make us allocate from a wild count.
constexpr int kLargestTable = 1024;

using filmjson::floatsOf;

QString indexString(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The leaf lists of the shared tables are read later at fixed lengths; a
// list of another length counts as not listed.
bool keepSized(const std::vector<float> &list, size_t size, const QString &what)
{
    // Only lists that pass here reach the maps, which is why illuminantY and illuminantXyz can
    // index a spectrum without checking its length.
    if (list.size() == size)
        return true;
    qWarning("film pack: %s holds %zu values, not %zu; it is ignored", qPrintable(what), list.size(), size);
    return false;
}

} // namespace

bool StockInfo::offeredAsFilm() const
{
    // Three conditions must hold together to hide a stock: a "positive" type, a support other than
    // paper, and an id containing "bleach_bypass". A positive paper with that id is still offered.
    return !(type == QLatin1String("positive") && support != QLatin1String("paper") &&
             stock.contains(QLatin1String("bleach_bypass")));
}

QString shownStockId(const QString &id)
{
    // Longer than any real id by far; an edits file may hold megabytes here.
    constexpr qsizetype kShown = 80;
    // An id of 100 characters shows its first 80 and an ellipsis; one of exactly 80 is shown
    // whole.
    return id.size() <= kShown ? id : id.left(kShown) + QStringLiteral("…");
}

bool isPlainFileName(const QString &name)
{
    // Both kinds of slash are refused on every platform, and so is a NUL character. Only the exact
    // names "." and ".." are refused for their dots, so "a..b" passes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!regularfile::openOrSayWhy(file))
        throwError(QStringLiteral("cannot open ") + path);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file also ends here, since it is not valid JSON.
    if (error.error != QJsonParseError::NoError)
        throwError(path + QStringLiteral(": ") + error.errorString());
    return doc.object(); // an array at the top level gives an empty object
}

std::vector<StockInfo> readStockIndex(const QJsonObject &index, const QString &key)
{
    std::vector<StockInfo> out;
    const QJsonValue list = index.value(key);
    if (!list.isArray())
        return out;
    for (const QJsonValue &element : list.toArray()) {
        // An element that is not an object becomes an entry of empty strings, so the list keeps
        // its length and order. Such an entry can't be opened, because isListed refuses an empty
        // id.
        const QJsonObject o = element.toObject();
        // The values are matched to the members of StockInfo by position, so this order has to
        // follow the struct.
        out.push_back({indexString(o, "stock"), indexString(o, "name"), indexString(o, "type"),
                       indexString(o, "support"), indexString(o, "targetPrint"),
                       indexString(o, "channelModel"), indexString(o, "use")});
    }
    return out;
}

// Both files have to open and parse, or the constructor throws. Of the shared tables only cmfs and
// dichroicFilters are required; an illuminant, filter or matrix of the wrong length is dropped
// with a warning, and the lookups then treat it as missing.
FilmPack::FilmPack(const QString &folderPath) : folder(folderPath)
{
    const QJsonObject index = readJsonObject(pathOf(QStringLiteral("index.json")));
    filming = readStockIndex(index, QStringLiteral("filming"));
    printing = readStockIndex(index, QStringLiteral("printing"));

    const QString sharedPath = pathOf(QStringLiteral("shared.json"));
    const QJsonObject shared = readJsonObject(sharedPath);

    const QJsonValue spaces = shared.value(QLatin1String("outputColorSpaces"));
    if (spaces.isArray()) {
        // An entry that is not a string is kept as an empty one, so later entries don't move to
        // another index.
        for (const QJsonValue &v : spaces.toArray())
            outputColorSpaces.push_back(v.isString() ? v.toString() : QString());
    }
    tables.cmfs = floatsOf(shared.value(QLatin1String("cmfs")));
    tables.dichroicFilters = floatsOf(shared.value(QLatin1String("dichroicFilters")));

    const QJsonObject illuminants = shared.value(QLatin1String("illuminants")).toObject();
    for (auto it = illuminants.begin(); it != illuminants.end(); ++it) {
        std::vector<float> spectrum = floatsOf(it.value());
        if (keepSized(spectrum, kWavelengths, QStringLiteral("illuminant ") + it.key()))
            tables.illuminants[it.key()] = std::move(spectrum);
    }

    const QJsonObject neutral = shared.value(QLatin1String("neutralPrintFilters")).toObject();
    // toObject() gives an empty object for a value of another type, so a malformed level is
    // skipped by its own loop without an error.
    for (auto paper = neutral.begin(); paper != neutral.end(); ++paper) {
        const QJsonObject lights = paper.value().toObject();
        for (auto light = lights.begin(); light != lights.end(); ++light) {
            const QJsonObject films = light.value().toObject();
            for (auto film = films.begin(); film != films.end(); ++film) {
                std::vector<float> filter = floatsOf(film.value());
                const QString what = QStringLiteral("the neutral print filter %1/%2/%3")
                                         .arg(paper.key(), light.key(), film.key());
                // The nested maps are created only once a filter is kept, so a paper or light
                // without a usable filter has no entry at all.
                if (keepSized(filter, 3, what))
                    tables.neutralPrintFilters[paper.key()][light.key()][film.key()] = std::move(filter);
            }
        }
    }

    const QJsonObject matrices = shared.value(QLatin1String("xyzToRGB")).toObject();
    for (auto light = matrices.begin(); light != matrices.end(); ++light) {
        const QJsonObject spacesOfLight = light.value().toObject();
        for (auto space = spacesOfLight.begin(); space != spacesOfLight.end(); ++space) {
            std::vector<float> m = floatsOf(space.value());
            if (keepSized(m, 9, QStringLiteral("the matrix %1/%2").arg(light.key(), space.key())))
                tables.xyzToRGB[light.key()][space.key()] = std::move(m);
        }
    }

    // These two tables have no fallback: the sums over the spectrum read three cmfs values per
    // wavelength with no bounds check, so a wrong size has to stop the load.
    if (tables.cmfs.size() != 3 * kWavelengths || tables.dichroicFilters.size() != 3 * kWavelengths)
        throwError(sharedPath + QStringLiteral(": its tables are not the sizes the engine reads"));
    checkSharedValues(sharedPath);
}

void FilmPack::checkSharedValues(const QString &sharedPath) const
{
    using stockvalues::checkFinite;
    // Covers just what the constructor kept. For the nested tables the name passed on is the
    // innermost key: the film or the colour space.
    checkFinite(tables.cmfs, sharedPath, QStringLiteral("cmfs"));
    checkFinite(tables.dichroicFilters, sharedPath, QStringLiteral("dichroicFilters"));
    for (const auto &[name, spectrum] : tables.illuminants)
        checkFinite(spectrum, sharedPath, name);
    for (const auto &[paper, lights] : tables.neutralPrintFilters)
        for (const auto &[light, films] : lights)
            for (const auto &[film, filter] : films)
                checkFinite(filter, sharedPath, film);
    for (const auto &[light, spaces] : tables.xyzToRGB)
        for (const auto &[space, m] : spaces)
            checkFinite(m, sharedPath, space);
}

QString FilmPack::pathOf(const QString &fileName) const
{
    // filePath returns an absolute name unchanged and doesn't look at the disk, so names taken
    // from data have to be checked before the result is opened.
    return QDir(folder).filePath(fileName);
}

bool FilmPack::isListed(const QString &id) const
{
    // An id that is not a plain file name is refused even if the index lists it.
    if (!isPlainFileName(id))
        return false;
    const auto hasId = [&](const StockInfo &info) { return info.stock == id; };
    return std::any_of(filming.begin(), filming.end(), hasId) ||
           std::any_of(printing.begin(), printing.end(), hasId);
}

const FilmStock *FilmPack::findStock(const QString &id)
{
    try {
        // An unlisted id, an unreadable file and a failed parse all end as null here. The failure
        // is not remembered, so the next call tries again.
        return stock(id);
    } catch (const std::exception &) {
        return nullptr;
    }
}

const FilmStock *FilmPack::findStock(const std::string &id)
{
    return findStock(QString::fromStdString(id));
}

// Returns a stock owned by the pack and never null; all failures are thrown. The file is read on
// the first request only, and later calls return the same object.
const FilmStock *FilmPack::stock(const QString &id)
{
    const QString path = pathOf(id + QStringLiteral(".json"));
    // Ids come from edits files, presets and the control link: only the
    // index's own ids name files, so no id reaches outside the folder.
    if (!isListed(id))
        throwError(QStringLiteral("cannot open ") + pathOf(shownStockId(id) + QStringLiteral(".json")));
    // This creates an empty entry before loading. If loading throws, the entry stays null, and the
    // next request loads again instead of returning it.
    std::unique_ptr<FilmStock> &entry = stocks[id];
    if (entry)
        return entry.get();
    auto loaded = std::make_unique<FilmStock>(parseFilmStock(readJsonObject(path)));
    // The id it was asked by is the one every later use (grain seeds, error
    // texts) keys on, whatever the file's own "stock" says.
    loaded->stock = id;
    // The check runs before the stock enters the cache, so a stock that makes it throw is not
    // handed out by a later call.
    stockvalues::check(*loaded, folder);
    entry = std::move(loaded);
    return entry.get();
}

const std::vector<float> &FilmPack::tcLut(const FilmStock &s, const LensFilter *filter)
{
    if (s.tcLutFile.isEmpty())
        throwError(QStringLiteral("no tcLut for ") + s.stock);
    // A lens filter brings its own file, but the size still comes from the stock, so the filter's
    // table must have the same dimensions as the stock's.
    const QString name = filter ? filter->file : s.tcLutFile;
    if (!isPlainFileName(name))
        throwError(QStringLiteral("cannot open ") + name);
    // The range is checked before the multiplication: a negative size would turn into a huge count
    // when cast to size_t. A size of 128 gives 128 x 128 x 3 = 49152 floats, or 196608 bytes.
    if (s.tcLutSize < 2 || s.tcLutSize > kLargestTable)
        throwError(name + QStringLiteral(" has the wrong size"));
    const size_t floats = size_t(s.tcLutSize) * size_t(s.tcLutSize) * 3;

    // Keyed by file name, so stocks and filters naming the same file share one table. An empty
    // vector means not loaded yet, which is also what a failed attempt leaves behind.
    std::vector<float> &entry = tcLuts[name];
    if (!entry.empty()) {
        // Two stocks may name one file with different sizes: check every hit.
        if (entry.size() != floats)
            throwError(name + QStringLiteral(" has the wrong size"));
        return entry;
    }
    QFile file(pathOf(name));
    if (!regularfile::openOrSayWhy(file))
        throwError(QStringLiteral("cannot open ") + name);
    // Comparing the size first keeps a file of the wrong length from being read into memory.
    if (file.size() != qint64(floats * 4))
        throwError(name + QStringLiteral(" has the wrong size"));
    const QByteArray bytes = file.readAll();
    // The read itself can still return fewer bytes than the size promised, and the loop below
    // relies on the full count.
    if (bytes.size() != qsizetype(floats * 4))
        throwError(name + QStringLiteral(" has the wrong size"));
    std::vector<float> values(floats);
    for (size_t i = 0; i < floats; ++i) {
        // The file stores little-endian floats, so the bytes are put in host order as an integer
        // first, and memcpy then moves the bit pattern into the float unchanged.
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * 4);
        std::memcpy(&values[i], &bits, 4);
    }
    entry = std::move(values);
    return entry;
}

// Tries the named light, then D50, then a flat spectrum of ones, so callers get a full-length
// spectrum even for an unknown name.
const std::vector<float> &FilmPack::illuminant(const QString &name) const
{
    if (auto it = tables.illuminants.find(name); it != tables.illuminants.end())
        return it->second;
    if (auto it = tables.illuminants.find(QStringLiteral("D50")); it != tables.illuminants.end())
        return it->second;
    // Static, so the returned reference outlives the call; all packs share this one list.
    static const std::vector<float> ones(kWavelengths, 1.0f);
    return ones;
}

float FilmPack::illuminantY(const QString &name) const
{
    const std::vector<float> &s = illuminant(name);
    float y = 0;
    // cmfs is interleaved by wavelength as x, y, z, so the y value of wavelength 2 is at index 7.
    for (int i = 0; i < int(kWavelengths); ++i)
        y += s[size_t(i)] * tables.cmfs[size_t(3 * i + 1)];
    return y;
}

std::array<float, 3> FilmPack::illuminantXyz(const QString &name) const
{
    const std::vector<float> &s = illuminant(name);
    float x = 0, y = 0, z = 0;
    for (size_t i = 0; i < kWavelengths; ++i) {
        x += s[i] * tables.cmfs[3 * i];
        y += s[i] * tables.cmfs[3 * i + 1];
        z += s[i] * tables.cmfs[3 * i + 2];
    }
    // Scales the colour so that Y is 1: sums of 95, 100 and 108 give 0.95, 1 and 1.08.
    return {x / y, 1.0f, z / y};
}

Matrix3 FilmPack::xyzToRgb(const QString &illuminantName, const QString &colourSpace) const
{
    // The identity is returned for an unknown light or colour space, which leaves colours
    // unchanged.
    Matrix3 m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto light = tables.xyzToRGB.find(illuminantName);
    if (light == tables.xyzToRGB.end())
        return m;
    const auto space = light->second.find(colourSpace);
    if (space == light->second.end() || space->second.size() != 9)
        return m;
    // The file lists the matrix row by row while Matrix3 is filled column by column, so the value
    // at index 5 (row 1, column 2) goes to index 7.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[size_t(col * 3 + row)] = space->second[size_t(row * 3 + col)];
    return m;
}

std::optional<std::array<float, 3>> FilmPack::neutralPrintFilter(const QString &paper, const QString &light,
                                                                 const QString &film) const
{
    // find is used at each level because operator[] would add empty entries and can't be called on
    // a const map. If one of the three keys is missing, the caller gets no filter rather than a
    // zero one.
    const auto p = tables.neutralPrintFilters.find(paper);
    if (p == tables.neutralPrintFilters.end())
        return std::nullopt;
    const auto l = p->second.find(light);
    if (l == p->second.end())
        return std::nullopt;
    const auto f = l->second.find(film);
    if (f == l->second.end() || f->second.size() != 3)
        return std::nullopt;
    return std::array<float, 3>{f->second[0], f->second[1], f->second[2]};
}
