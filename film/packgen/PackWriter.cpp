/*
 * Turns a PackDesign into a folder of JSON files and binary float tables, and builds deliberately
 * faulty folders from the same parts. The index and shared objects are made first and passed into
 * writePack, so the faulty pack can alter them and still use the ordinary writer. File output goes
 * through one helper that throws on failure; the exception climbs to guarded, which turns it into
 * false and a message. A failure midway leaves the files already written in place.
 */
#include "PackWriter.h"

#include "StockDesign.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace packgen {

namespace {

struct ColourSpace {
    const char *name;
    double rx, ry, gx, gy, bx, by, wx, wy;
};

constexpr ColourSpace kSpaces[] = {
    {"sRGB", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290},
    {"Display P3", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290},
    {"ITU-R BT.2020", 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290},
    {"ProPhoto RGB", 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585},
};

// QSaveFile writes to a temporary file and replaces the target only in commit, so a failed write
// leaves an earlier file of that name as it was. A short write counts as a failure too.
void write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

void writeJson(const QString &path, const QJsonObject &o)
{
    write(path, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

void writeTable(const QString &path, const std::vector<float> &values)
{
    QByteArray bytes(qsizetype(values.size() * 4), Qt::Uninitialized);
    for (size_t i = 0; i < values.size(); ++i) {
        // The float's bits are copied into an integer so that the byte order can be fixed as
        // little-endian, which gives the same file on any host. The value 1.0 is stored as the
        // bytes 00 00 80 3F.
        quint32 bits = 0;
        std::memcpy(&bits, &values[i], 4);
        qToLittleEndian(bits, bytes.data() + i * 4);
    }
    write(path, bytes);
}

QJsonArray numbers(const std::vector<double> &values)
{
    QJsonArray a;
    // Rounds to 7 significant digits by way of text, so 0.123456789 is stored as 0.1234568 and the
    // JSON stays short.
    for (double v : values)
        a.append(QString::number(v, 'g', 7).toDouble());
    return a;
}

// RGB -> XYZ of a space from its primaries, adapted (Bradford) from its own
// white to the pack's light, so the light's white maps to RGB (1, 1, 1).
Matrix3Of<double> xyzToRgb(const ColourSpace &s, const std::array<double, 3> &lightWhite)
{
    // Turns a chromaticity into XYZ with Y = 1. The y coordinate is a divisor, so it must not be
    // 0; the smallest in kSpaces is 0.0001.
    const auto column = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1 - x - y) / y}; };
    const auto r = column(s.rx, s.ry), g = column(s.gx, s.gy), b = column(s.bx, s.by);
    const auto primaries = matrixFromRows<double>({r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]});
    const auto white = column(s.wx, s.wy);
    // Solves for how much of each primary adds up to the space's own white. Multiplying each
    // column by its share makes RGB (1, 1, 1) give exactly that white, up to rounding.
    const auto scale = inverse(primaries) * white;
    Matrix3Of<double> rgbToXyz = primaries;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            at(rgbToXyz, row, c) *= scale[size_t(c)];

    const auto bradford =
        matrixFromRows<double>({0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296});
    const auto from = bradford * white;
    const auto to = bradford * lightWhite;
    // One gain per axis of the Bradford basis carries the space's white onto lightWhite. When the
    // two whites are equal the gains are 1 and adapt is the identity, up to rounding.
    const auto gains = diagonalMatrix(to[0] / from[0], to[1] / from[1], to[2] / from[2]);
    const auto adapt = inverse(bradford) * (gains * bradford);
    // The matrix built so far goes from RGB to XYZ; inverting it last gives the direction the
    // function returns.
    return inverse(adapt * rgbToXyz);
}

// Puts the three values of one sample side by side, so channel c of sample k lands at index 3k +
// c.
std::vector<double> interleaved(const std::array<Spectrum, 3> &s)
{
    std::vector<double> out;
    for (int k = 0; k < kSamples; ++k)
        for (int c = 0; c < 3; ++c)
            out.push_back(s[size_t(c)][size_t(k)]);
    return out;
}

QJsonObject indexEntry(const StockDesign &s)
{
    QJsonObject e;
    e[QStringLiteral("stock")] = s.id;
    e[QStringLiteral("name")] = s.name;
    e[QStringLiteral("type")] = s.type;
    e[QStringLiteral("support")] = s.support;
    e[QStringLiteral("targetPrint")] = s.targetPrint;
    e[QStringLiteral("channelModel")] = s.channelModel;
    e[QStringLiteral("use")] = s.use;
    return e;
}

QJsonObject indexOf(const PackDesign &pack)
{
    QJsonArray filming, printing;
    for (const StockDesign &s : pack.films)
        filming.append(indexEntry(s));
    for (const StockDesign &s : pack.prints)
        printing.append(indexEntry(s));
    QJsonObject index;
    index[QStringLiteral("filming")] = filming;
    index[QStringLiteral("printing")] = printing;
    return index;
}

QJsonObject sharedOf(const PackDesign &pack)
{
    QJsonObject shared;
    QJsonArray spaces;
    for (const ColourSpace &s : kSpaces)
        spaces.append(QString::fromLatin1(s.name));
    shared[QStringLiteral("outputColorSpaces")] = spaces;
    shared[QStringLiteral("cmfs")] = numbers(interleaved(pack.cmfs));
    shared[QStringLiteral("dichroicFilters")] = numbers(interleaved(pack.dichroic));
    QJsonObject illuminants;
    for (const auto &[name, spectrum] : pack.illuminants)
        illuminants[name] = numbers(spectrum);
    shared[QStringLiteral("illuminants")] = illuminants;
    // Left empty here, so the default pack carries the key without entries; writeBroken replaces
    // it with a filled object.
    shared[QStringLiteral("neutralPrintFilters")] = QJsonObject();
    QJsonObject matrices;
    for (const QString &light : {QStringLiteral("D50"), QStringLiteral("D65")}) {
        const auto xyz = xyzOf(illuminantOf(pack, light), pack.cmfs);
        // Dividing by Y removes the light's overall level, so only its colour reaches the matrix
        // and the white has the same Y = 1 as those made from chromaticities.
        const std::array<double, 3> white = {xyz[0] / xyz[1], 1.0, xyz[2] / xyz[1]};
        QJsonObject ofLight;
        for (const ColourSpace &s : kSpaces)
            ofLight[QString::fromLatin1(s.name)] = numbers(rowsOf(xyzToRgb(s, white)));
        matrices[light] = ofLight;
    }
    shared[QStringLiteral("xyzToRGB")] = matrices;
    return shared;
}

void writeStock(const QDir &dir, const PackDesign &pack, const StockDesign &s)
{
    writeJson(dir.filePath(s.id + QStringLiteral(".json")), stockJson(s, pack));
    // A stock that is not for the camera gets its JSON file only, with no exposure table.
    if (!s.camera)
        return;
    // A transmission of 1 at each sample stands for no lens filter, so this is the stock's plain
    // table. The filters below get tables of the same size.
    writeTable(dir.filePath(tableFileOf(s)),
               exposureTable(exposureMatrix(pack, s, constant(1)), s.tableSize));
    for (const LensFilterDesign &f : s.lensFilters) {
        // A filter without a transmission spectrum gets no table; the test also guards the
        // dereference that follows.
        if (f.transmission)
            writeTable(dir.filePath(filterTableFileOf(s, f)),
                       exposureTable(exposureMatrix(pack, s, *f.transmission), s.tableSize));
    }
}

void writePack(const QString &folder, const PackDesign &pack, const QJsonObject &index,
               const QJsonObject &shared)
{
    // The folder must exist before the first file is opened in it. mkpath also succeeds when the
    // folder is already there, so a pack can be written over an earlier one.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("cannot make the folder %1").arg(folder).toStdString());
    const QDir dir(folder);
    writeJson(dir.filePath(QStringLiteral("index.json")), index);
    writeJson(dir.filePath(QStringLiteral("shared.json")), shared);
    for (const StockDesign &s : pack.films)
        writeStock(dir, pack, s);
    for (const StockDesign &s : pack.prints)
        writeStock(dir, pack, s);
}

const StockDesign &filmOf(const PackDesign &pack, const QString &id)
{
    for (const StockDesign &s : pack.films)
        if (s.id == id)
            return s;
    throw std::runtime_error("no such film in the design");
}

// A plausible index entry for a stock that the design does not hold, so that the fault lies in the
// stock's own files and not in its listing.
QJsonObject entryWithId(const QString &id)
{
    QJsonObject e;
    e[QStringLiteral("stock")] = id;
    e[QStringLiteral("name")] = id;
    e[QStringLiteral("type")] = QStringLiteral("negative");
    e[QStringLiteral("support")] = QStringLiteral("film");
    e[QStringLiteral("channelModel")] = QStringLiteral("rgb");
    e[QStringLiteral("use")] = QStringLiteral("still");
    return e;
}

// Builds the faulty folders by spoiling copies of good data, one fault at a time where possible.
// The pack with its altered index and shared data is written first, because that creates the
// folder the single stock files below go into.
void writeBroken(const QString &folder)
{
    const PackDesign pack = defaultPack();
    const QDir root(folder);
    const StockDesign &portra = filmOf(pack, QStringLiteral("kodak_portra_400"));
    const QJsonObject good = stockJson(portra, pack);

    // The default pack, with broken stocks listed beside the good ones.
    QJsonObject index = indexOf(pack);
    QJsonArray filming = index.value(QStringLiteral("filming")).toArray();
    // Listing an id does not create its file: "missing_stock" gets none at all, and "../x" leads
    // to the x.json written one folder above the pack.
    for (const char *id : {"short_log", "no_channels", "short_table", "wrong_name", "share_a", "share_b",
                           "missing_stock", "huge_table", "bad_lists", "escaping_table", "../x"})
        filming.append(entryWithId(QString::fromLatin1(id)));
    index[QStringLiteral("filming")] = filming;

    QJsonObject shared = sharedOf(pack);
    QJsonObject illuminants = shared.value(QStringLiteral("illuminants")).toObject();
    QJsonArray shortLight = illuminants.value(QStringLiteral("D65")).toArray();
    // One sample fewer than D65, stored under a new name so that the good D65 entry stays usable.
    shortLight.removeLast();
    illuminants[QStringLiteral("SHORT")] = shortLight;
    shared[QStringLiteral("illuminants")] = illuminants;
    QJsonObject filmsUnderLight;
    // One list holds four numbers and the other three, so a reader meets both lengths under the
    // same light.
    filmsUnderLight[QStringLiteral("kodak_gold_200")] = QJsonArray{0, 60, 50, 1};
    filmsUnderLight[QStringLiteral("kodak_portra_800")] = QJsonArray{0, 70, 60};
    QJsonObject lights;
    lights[QStringLiteral("TH-KG3")] = filmsUnderLight;
    QJsonObject neutral;
    neutral[QStringLiteral("kodak_portra_endura")] = lights;
    shared[QStringLiteral("neutralPrintFilters")] = neutral;
    QJsonObject matrices = shared.value(QStringLiteral("xyzToRGB")).toObject();
    QJsonObject d65 = matrices.value(QStringLiteral("D65")).toObject();
    // Eight numbers, where the matrices made by rowsOf have nine. The good matrices for the same
    // light stay beside it.
    d65[QStringLiteral("Broken")] = QJsonArray{1, 0, 0, 0, 1, 0, 0, 0};
    matrices[QStringLiteral("D65")] = d65;
    shared[QStringLiteral("xyzToRGB")] = matrices;

    const QString packFolder = root.filePath(QStringLiteral("pack"));
    writePack(packFolder, pack, index, shared);
    const QDir dir(packFolder);

    // Starts each faulty stock from a fresh copy of the good one. The id is set before change
    // runs, so a change may replace it, as "wrong_name" does, while the file is still named after
    // id.
    const auto variant = [&](const QString &id, auto change) {
        QJsonObject o = good;
        o[QStringLiteral("stock")] = id;
        change(o);
        writeJson(dir.filePath(id + QStringLiteral(".json")), o);
    };
    const auto withTable = [](const QString &file, int size, bool channels = true) {
        QJsonObject t;
        t[QStringLiteral("file")] = file;
        t[QStringLiteral("size")] = size;
        // Leaving the key out altogether, rather than writing a wrong number, is what
        // "no_channels" needs.
        if (channels)
            t[QStringLiteral("channels")] = 3;
        return t;
    };
    variant(QStringLiteral("short_log"), [](QJsonObject &o) {
        QJsonArray a = o.value(QStringLiteral("logExposure")).toArray();
        a.removeLast();
        o[QStringLiteral("logExposure")] = a;
    });
    variant(QStringLiteral("no_channels"),
            [&](QJsonObject &o) { o[QStringLiteral("tcLut")] = withTable(tableFileOf(portra), 32, false); });
    variant(QStringLiteral("short_table"), [&](QJsonObject &o) {
        o[QStringLiteral("tcLut")] = withTable(QStringLiteral("short_table.tclut"), 32);
    });
    // The complete table is saved as shared.tclut before pop_back shortens it; in the other order
    // both files would lack their last float. short_table.tclut ends 4 bytes short of what its
    // stated size of 32 needs.
    std::vector<float> table = exposureTable(exposureMatrix(pack, portra, constant(1)), 32);
    writeTable(dir.filePath(QStringLiteral("shared.tclut")), table);
    table.pop_back();
    writeTable(dir.filePath(QStringLiteral("short_table.tclut")), table);
    variant(QStringLiteral("wrong_name"),
            [](QJsonObject &o) { o[QStringLiteral("stock")] = QStringLiteral("someone_else"); });
    variant(QStringLiteral("share_a"), [&](QJsonObject &o) {
        o[QStringLiteral("tcLut")] = withTable(QStringLiteral("shared.tclut"), 32);
    });
    // Names the same file as "share_a" but claims size 16 instead of 32, so the two stocks
    // disagree about one table.
    variant(QStringLiteral("share_b"), [&](QJsonObject &o) {
        o[QStringLiteral("tcLut")] = withTable(QStringLiteral("shared.tclut"), 16);
    });
    // Only the stated size is huge: no huge.tclut is written, so the pack itself stays small.
    variant(QStringLiteral("huge_table"), [&](QJsonObject &o) {
        o[QStringLiteral("tcLut")] = withTable(QStringLiteral("huge.tclut"), 100000);
    });
    // The first list has just three numbers, and the other two have two each instead of one per
    // colour channel.
    variant(QStringLiteral("bad_lists"), [](QJsonObject &o) {
        o[QStringLiteral("sensitivity")] = QJsonArray{1, 2, 3};
        o[QStringLiteral("densityMax")] = QJsonArray{2, 2};
        o[QStringLiteral("baseDensity")] = QJsonArray{0.1, 0.2};
    });
    // A table named outside the folder, present there: it must never be read.
    variant(QStringLiteral("escaping_table"), [&](QJsonObject &o) {
        o[QStringLiteral("tcLut")] = withTable(QStringLiteral("../escape.tclut"), 32);
    });
    writeTable(root.filePath(QStringLiteral("escape.tclut")),
               exposureTable(exposureMatrix(pack, portra, constant(1)), 32));
    // A valid stock one folder up: an id must never reach it.
    QJsonObject outside = good;
    outside[QStringLiteral("stock")] = QStringLiteral("x");
    writeJson(root.filePath(QStringLiteral("x.json")), outside);

    // Built afresh from the design, so the short cmfs list is the only fault in this folder's
    // shared.json. With three values per sample, dropping one leaves the last sample incomplete.
    QJsonObject shortCmfs = sharedOf(pack);
    QJsonArray cmfs = shortCmfs.value(QStringLiteral("cmfs")).toArray();
    cmfs.removeLast();
    shortCmfs[QStringLiteral("cmfs")] = cmfs;
    const QDir cmfsDir(root.filePath(QStringLiteral("cmfs242")));
    QDir().mkpath(cmfsDir.path());
    writeJson(cmfsDir.filePath(QStringLiteral("index.json")), indexOf(pack));
    writeJson(cmfsDir.filePath(QStringLiteral("shared.json")), shortCmfs);

    const QDir emptyDir(root.filePath(QStringLiteral("emptyshared")));
    QDir().mkpath(emptyDir.path());
    writeJson(emptyDir.filePath(QStringLiteral("index.json")), indexOf(pack));
    // Zero bytes, which is not a valid JSON document, beside an index that is good.
    write(emptyDir.filePath(QStringLiteral("shared.json")), QByteArray());
}

// Runs work and turns a std::exception into false plus its text; other thrown types pass through.
// error may be null, and on success it is left untouched, so callers should go by the return
// value.
bool guarded(QString *error, const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

bool writeDefaultPack(const QString &folder, QString *error)
{
    // The design is built inside the guarded call, so a failure while making it is reported in the
    // same way as a failed write.
    return guarded(error, [&] {
        const PackDesign pack = defaultPack();
        writePack(folder, pack, indexOf(pack), sharedOf(pack));
    });
}

bool writeBrokenPacks(const QString &folder, QString *error)
{
    return guarded(error, [&] { writeBroken(folder); });
}

} // namespace packgen
