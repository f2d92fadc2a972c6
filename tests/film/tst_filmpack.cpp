// The packs folder as the loader reads it: index and shared tables, stocks
// and tables on first use, the look-ups, and every broken pack's error.
#include "FilmTestData.h"
#include "film/FilmPack.h"
#include "film/NeutralFilter.h"
#include "film/StockCatalogue.h"
#include "film/StockNames.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <functional>

using filmtest::errorOf;

// Builds FilmPack objects on the shipped packs and on folders broken on purpose, and checks what
// they load, what they keep and which error text they give. The constructor reads the index and
// shared tables and fails on bad ones, while stock() and tcLut() read files on first use and keep
// the result inside that pack. Broken packs are written once in initTestCase. Tests that need
// another shared.json or index.json make a folder of their own through copyOfShared.
class FilmPackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shippedPackIndexAndTables();
    void shippedPackColourScience();
    void brokenSharedTables_data();
    void brokenSharedTables();
    void lenientIndex();
    void stocksLoadOnceAndRetryAfterFailure();
    void idsNeverLeaveTheFolder_data();
    void idsNeverLeaveTheFolder();
    void hugeUnknownIdIsCutShortInItsMessage();
    void tables_data();
    void tables();
    void tableBytesAreLittleEndianFloats();
    void lookups();
    void everyShippedStockPassesTheValueChecks();
    void valuesOutsideTheirRangeRefuseTheStock_data();
    void valuesOutsideTheirRangeRefuseTheStock();
    void sharedValuesMustBeFinite();

private:
    QString copyOfShared(const QString &name); // a fresh folder with the shipped shared.json
    // Both folders live as long as the test object and are deleted with it. This one holds the
    // packs written by initTestCase, the other the folders that single tests set up.
    QTemporaryDir broken_;
    QTemporaryDir scratch_;
    // The main pack inside broken_: its shared tables load, but several of its stocks and tables
    // are faulty.
    QString brokenPack_;
};

// A failed check here stops the whole run, as the other tests depend on these folders.
void FilmPackTest::initTestCase()
{
    QVERIFY(broken_.isValid() && scratch_.isValid());
    QVERIFY(filmtest::writeBrokenPacks(broken_.path()));
    brokenPack_ = QDir(broken_.path()).filePath(QStringLiteral("pack"));
}

// QFile::copy does not overwrite, so each caller passes a name of its own. The folder has no
// index.json yet, and the caller must write one before building a pack on it.
QString FilmPackTest::copyOfShared(const QString &name)
{
    const QString folder = QDir(scratch_.path()).filePath(name);
    QDir().mkpath(folder);
    QFile::copy(QDir(filmtest::shippedPacks()).filePath(QStringLiteral("shared.json")),
                QDir(folder).filePath(QStringLiteral("shared.json")));
    return folder;
}

void FilmPackTest::shippedPackIndexAndTables()
{
    const FilmPack pack(filmtest::shippedPacks());
    QCOMPARE(pack.folder, filmtest::shippedPacks());
    // 243 is 3 curves of 81 samples each, the same 81 that an illuminant spectrum has.
    QCOMPARE(pack.tables.cmfs.size(), size_t(243));
    QCOMPARE(pack.tables.dichroicFilters.size(), size_t(243));
    QCOMPARE(pack.outputColorSpaces,
             (std::vector<QString>{QStringLiteral("sRGB"), QStringLiteral("Display P3"),
                                   QStringLiteral("ITU-R BT.2020"), QStringLiteral("ProPhoto RGB")}));
    QStringList films, prints;
    for (const StockInfo &i : pack.filming)
        films << i.stock;
    for (const StockInfo &i : pack.printing)
        prints << i.stock;
    // Every id the defaults, first run, scanners and switches name.
    for (const char *id : {"kodak_portra_400", "kodak_portra_800", "kodak_gold_200", "kodak_gold_200_xpro",
                           "kodak_ektachrome_100", "kodak_kodachrome_64"})
        QVERIFY2(films.contains(QLatin1String(id)), id);
    for (const char *id : {"kodak_portra_endura", "kodak_ektacolor_edge", "fujifilm_crystal_archive_typeii"})
        QVERIFY2(prints.contains(QLatin1String(id)), id);
    for (const char *light : {"D50", "D55", "D65", "BB3200", "T", "TH-KG3", "TH-KG3-L", "K75P"})
        QVERIFY2(pack.tables.illuminants.count(QLatin1String(light)), light);
    // The first entry of the index is expected to be this stock, so reordering the index file
    // breaks the test.
    const StockInfo &portra = pack.filming.front();
    QCOMPARE(portra.stock, QStringLiteral("kodak_portra_400"));
    QCOMPARE(portra.targetPrint, QStringLiteral("kodak_portra_endura"));
    // The stocks are modelled: every name a user reads says so, in the
    // index and in the stock's own file.
    QCOMPARE(portra.name, QStringLiteral("Kodak Portra 400 (modelled)"));
    for (const std::vector<StockInfo> *list : {&pack.filming, &pack.printing})
        for (const StockInfo &i : *list) {
            QVERIFY2(i.name.endsWith(QLatin1String(" (modelled)")) ||
                         i.name.endsWith(QLatin1String(", modelled)")),
                     qPrintable(i.name));
            // File names take the name without its bracketed note, and only without it.
            const QString plain = stocknames::withoutNote(i.name);
            QVERIFY2(!plain.contains(QLatin1Char('(')) && i.name.startsWith(plain + QStringLiteral(" (")),
                     qPrintable(plain));
            QFile file(QDir(filmtest::shippedPacks()).filePath(i.stock + QStringLiteral(".json")));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(i.stock));
            QCOMPARE(
                QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("name")).toString(),
                i.name);
        }
    // Nothing but the index and the shared tables is read while building.
    QVERIFY(pack.stocks.empty());
    QVERIFY(pack.tcLuts.empty());

    // Every road of the film setup has a stock: the pickers' five film groups.
    QStringList titles;
    for (const StockGroup &g : stockCatalogue(pack.filming, true))
        titles << g.title;
    // Compares the order as well as the titles.
    QCOMPARE(titles, (QStringList{"Color negative", "Motion picture", "Color slide", "Black and white",
                                  "Instant print"}));
    // The pack does hold bleach bypass stocks, checked first so that the loop after it means
    // something: the catalogue has to leave them out of its groups.
    QVERIFY(!films.filter(QStringLiteral("bleach_bypass")).isEmpty());
    for (const StockGroup &g : stockCatalogue(pack.filming, true))
        for (const StockInfo &e : g.entries)
            QVERIFY(!e.stock.contains(QLatin1String("bleach_bypass")));
}

void FilmPackTest::shippedPackColourScience()
{
    {
        // Not const, because stock() reads the file on demand and stores it in the pack. The
        // second pack in this test only needs the shared tables and can be const.
        FilmPack pack(filmtest::shippedPacks());
        const FilmStock &instant = *pack.stock(QStringLiteral("instant_color"));
        QCOMPARE(instant.processingTemperature(13.0), std::optional<int>(55));
        QCOMPARE(instant.processingTemperature(std::nullopt), std::optional<int>(70));
        QCOMPARE(instant.processingTemperature(40.0), std::optional<int>(95));
    }
    // The generated observer and daylight land on the published white points.
    const FilmPack pack(filmtest::shippedPacks());
    const auto d65 = pack.illuminantXyz(QStringLiteral("D65"));
    const auto d50 = pack.illuminantXyz(QStringLiteral("D50"));
    QVERIFY2(qAbs(d65[0] - 0.9505f) < 0.02f && qAbs(d65[2] - 1.089f) < 0.03f,
             qPrintable(QString::number(d65[0])));
    QVERIFY2(qAbs(d50[0] - 0.9642f) < 0.02f && qAbs(d50[2] - 0.8252f) < 0.03f,
             qPrintable(QString::number(d50[2])));
    const auto a = pack.illuminantXyz(QStringLiteral("T")); // 2856 K: warm, x near 0.4476
    // The chromaticity x is X / (X + Y + Z), with Y = 1 for these white points. With the standard
    // values X = 1.0985 and Z = 0.3558 it comes to 1.0985 / 2.4543, about 0.4476.
    QVERIFY(a[0] / (a[0] + 1 + a[2]) > 0.44f && a[0] / (a[0] + 1 + a[2]) < 0.455f);
    // The output matrices take the viewing light's white to RGB white.
    for (const QString &light : {QStringLiteral("D50"), QStringLiteral("D65")}) {
        const auto m = pack.xyzToRgb(light, QStringLiteral("sRGB"));
        const auto w = pack.illuminantXyz(light);
        for (int row = 0; row < 3; ++row) {
            // The matrix is kept column by column, so one output row takes elements row, row + 3
            // and row + 6. White must come out as 1 in each of the three channels.
            const float v = m[size_t(row)] * w[0] + m[size_t(3 + row)] * w[1] + m[size_t(6 + row)] * w[2];
            QVERIFY2(qAbs(v - 1.0f) < 1e-3f, qPrintable(light));
        }
    }
}

void FilmPackTest::brokenSharedTables_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::newRow("242 colour matching values") << "cmfs242"
                                                << ": its tables are not the sizes the engine reads";
    // Asks Qt's parser for its own message on empty input, so the expected text follows the
    // wording of the Qt in use.
    QJsonParseError parse{};
    QJsonDocument::fromJson(QByteArray(), &parse);
    QTest::newRow("empty shared.json") << "emptyshared" << QStringLiteral(": ") + parse.errorString();
}

void FilmPackTest::brokenSharedTables()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);
    const QString path = QDir(broken_.path()).filePath(folder);
    QCOMPARE(errorOf([&] { FilmPack pack(path); }),
             QDir(path).filePath(QStringLiteral("shared.json")) + error);
    // A folder that does not exist is reported through index.json, not shared.json, so the index
    // is the first file whose absence is noticed.
    const QString nowhere = QDir(broken_.path()).filePath(QStringLiteral("nowhere"));
    QCOMPARE(errorOf([&] { FilmPack pack(nowhere); }),
             QStringLiteral("cannot open ") + QDir(nowhere).filePath(QStringLiteral("index.json")));
}

void FilmPackTest::lenientIndex()
{
    // An index whose top level is an array still builds a pack, just with no stocks. Only the
    // shared tables are strict.
    const QString arrayTop = copyOfShared(QStringLiteral("array-index"));
    filmtest::writeFile(QDir(arrayTop).filePath(QStringLiteral("index.json")), "[1, 2]");
    const FilmPack a(arrayTop);
    QVERIFY(a.filming.empty() && a.printing.empty());

    const QString odd = copyOfShared(QStringLiteral("odd-index"));
    filmtest::writeFile(QDir(odd).filePath(QStringLiteral("index.json")),
                        R"({"filming": [{"stock": "a", "name": 3, "use": "cine", "extra": 1}, 7]})");
    const FilmPack b(odd);
    QCOMPARE(b.filming.size(), size_t(2));
    // The number given as a name reads as an empty string and the unknown key is ignored. The bare
    // 7 in the list is not dropped: it becomes an entry with all fields empty, which is why the
    // size above is 2.
    QCOMPARE(b.filming[0], (StockInfo{"a", "", "", "", "", "", "cine"}));
    QCOMPARE(b.filming[1], StockInfo{});
    QVERIFY(b.printing.empty());
}

// Uses a single pack throughout, since the point is what it remembers: successes stay, failures do
// not.
void FilmPackTest::stocksLoadOnceAndRetryAfterFailure()
{
    FilmPack pack(brokenPack_);
    const FilmStock *first = pack.stock(QStringLiteral("kodak_portra_400"));
    QCOMPARE(first->stock, QStringLiteral("kodak_portra_400"));
    QCOMPARE(first->logExposure.size(), size_t(256));
    // A loaded stock is kept: the file is not read again.
    const QString copy = QDir(brokenPack_).filePath(QStringLiteral("missing_stock.json"));
    QVERIFY(QFile::copy(QDir(brokenPack_).filePath(QStringLiteral("kodak_portra_400.json")), copy));
    QVERIFY(QFile::remove(copy));
    // Compares addresses, so the pack has to return the same object and not an equal copy.
    QCOMPARE(pack.stock(QStringLiteral("kodak_portra_400")), first);

    // A listed id without a file fails, and the next request reads again.
    QCOMPARE(errorOf([&] { pack.stock(QStringLiteral("missing_stock")); }),
             QStringLiteral("cannot open ") + copy);
    // The failed request must not have been remembered. Once the file is there, the same pack
    // loads it without being rebuilt.
    QVERIFY(QFile::copy(QDir(brokenPack_).filePath(QStringLiteral("kodak_portra_400.json")), copy));
    // The bytes are those of kodak_portra_400.json, yet the stock carries the id it was requested
    // under.
    QCOMPARE(pack.stock(QStringLiteral("missing_stock"))->stock, QStringLiteral("missing_stock"));
    // Puts the shared folder back as it was, with the id listed but without a file.
    QVERIFY(QFile::remove(copy));

    // A stock file that fails its checks leaves the pack usable.
    QCOMPARE(errorOf([&] { pack.stock(QStringLiteral("short_log")); }),
             QStringLiteral("short_log: a pack's tables are not the sizes the engine reads"));
    QVERIFY(pack.stock(QStringLiteral("kodak_gold_200")));
}

void FilmPackTest::idsNeverLeaveTheFolder_data()
{
    QTest::addColumn<QString>("id");
    // This id is in the index and its file exists, so being listed is not enough for an id to be
    // opened.
    QTest::newRow("listed parent path") << "../x"; // x.json lies one folder up
    QTest::newRow("unlisted parent path") << "../pack/kodak_portra_400";
    // shared.json does lie in the folder, so a check of the path alone would accept this id.
    QTest::newRow("a pack file that is no stock") << "shared";
    QTest::newRow("absolute path") << "/etc/passwd";
    QTest::newRow("empty id") << "";
    QTest::newRow("backslash") << "..\\x";
}

void FilmPackTest::idsNeverLeaveTheFolder()
{
    QFETCH(QString, id);
    FilmPack pack(brokenPack_);
    QCOMPARE(errorOf([&] { pack.stock(id); }),
             QStringLiteral("cannot open ") + QDir(brokenPack_).filePath(id + QStringLiteral(".json")));
    QVERIFY(pack.stocks.empty());
}

void FilmPackTest::hugeUnknownIdIsCutShortInItsMessage()
{
    FilmPack pack(brokenPack_);
    // Ten million characters. The message keeps the first 80 and an ellipsis, so an error cannot
    // grow with the id.
    const QString id(10'000'000, QLatin1Char('x'));
    const QString error = errorOf([&] { pack.stock(id); });
    QCOMPARE(error, QStringLiteral("cannot open ") +
                        QDir(brokenPack_).filePath(QString(80, QLatin1Char('x')) + QStringLiteral("….json")));
}

// An empty error means that the table must load. The first column exists for the rows where
// another stock's table has to be in the pack already.
void FilmPackTest::tables_data()
{
    QTest::addColumn<QString>("first"); // loaded first, when not empty
    QTest::addColumn<QString>("stock");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("error");
    QTest::newRow("stock table") << ""
                                 << "kodak_portra_400"
                                 << ""
                                 << "";
    QTest::newRow("filter's own table") << ""
                                        << "kodak_portra_400"
                                        << "80a"
                                        << "";
    // This filter has no table of its own, so tcLut has to return one even though a filter was
    // asked for.
    QTest::newRow("filter reusing the stock's table") << ""
                                                      << "bw_pan_400"
                                                      << "nd_06"
                                                      << "";
    QTest::newRow("paper has no table") << ""
                                        << "kodak_portra_endura"
                                        << ""
                                        << "no tcLut for kodak_portra_endura";
    QTest::newRow("one float short") << ""
                                     << "short_table"
                                     << ""
                                     << "short_table.tclut has the wrong size";
    // Two stocks name the same file but state different sizes. Since tables are kept by file name,
    // share_b finds the one share_a loaded, and its size has to be checked again on that road. The
    // next row takes the same stock without the earlier load.
    QTest::newRow("shared file, other size") << "share_a"
                                             << "share_b"
                                             << ""
                                             << "shared.tclut has the wrong size";
    QTest::newRow("shared file, other size first") << ""
                                                   << "share_b"
                                                   << ""
                                                   << "shared.tclut has the wrong size";
    QTest::newRow("size beyond reason") << ""
                                        << "huge_table"
                                        << ""
                                        << "huge.tclut has the wrong size";
    QTest::newRow("table name leaving the folder") << ""
                                                   << "escaping_table"
                                                   << ""
                                                   << "cannot open ../escape.tclut";
}

void FilmPackTest::tables()
{
    QFETCH(QString, first);
    QFETCH(QString, stock);
    QFETCH(QString, filter);
    QFETCH(QString, error);
    FilmPack pack(brokenPack_);
    if (!first.isEmpty()) {
        const FilmStock &s = *pack.stock(first);
        // A table is square with three floats per entry, so its length is the side squared times
        // 3.
        QCOMPARE(pack.tcLut(s, nullptr).size(), size_t(s.tcLutSize * s.tcLutSize * 3));
    }
    const FilmStock &s = *pack.stock(stock);
    const LensFilter *f = filter.isEmpty() ? nullptr : s.lensFilter(filter);
    // Catches a filter name the stock does not know. The null pointer would otherwise quietly turn
    // the row into a test of the stock's own table.
    QCOMPARE(f == nullptr, filter.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(errorOf([&] { pack.tcLut(s, f); }), error);
        return;
    }
    const std::vector<float> &table = pack.tcLut(s, f);
    QCOMPARE(table.size(), size_t(s.tcLutSize * s.tcLutSize * 3));
    QCOMPARE(&pack.tcLut(s, f), &table); // kept by file name
}

void FilmPackTest::tableBytesAreLittleEndianFloats()
{
    FilmPack pack(filmtest::shippedPacks());
    const FilmStock &s = *pack.stock(QStringLiteral("kodak_portra_400"));
    const std::vector<float> &table = pack.tcLut(s, nullptr);
    QFile file(QDir(filmtest::shippedPacks()).filePath(s.tcLutFile));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 12288 bytes are 3072 floats, which is a side of 32: 32 * 32 * 3. The last index in the loop,
    // 3071, is the final float.
    QCOMPARE(bytes.size(), 12288);
    for (const int i : {0, 1, 2, 1500, 3071}) {
        // Puts the value together from single bytes, so the expectation does not depend on the
        // byte order of the machine. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
        const quint32 bits = quint32(uchar(bytes[i * 4])) | quint32(uchar(bytes[i * 4 + 1])) << 8 |
                             quint32(uchar(bytes[i * 4 + 2])) << 16 | quint32(uchar(bytes[i * 4 + 3])) << 24;
        float v = 0;
        // Copying the bits is the defined way to read them as a float; a pointer cast would break
        // the aliasing rules.
        std::memcpy(&v, &bits, 4);
        QCOMPARE(table[size_t(i)], v);
    }
    // The lens filter passes light: its table holds less exposure.
    const std::vector<float> &filtered = pack.tcLut(s, s.lensFilter(QStringLiteral("80a")));
    QVERIFY(filtered[1500] < table[1500]);
}

void FilmPackTest::lookups()
{
    FilmPack pack(brokenPack_);
    const std::vector<float> &d50 = pack.illuminant(QStringLiteral("D50"));
    // An unknown light falls back to the D50 spectrum itself, so the addresses match and no copy
    // is made.
    QCOMPARE(&pack.illuminant(QStringLiteral("no such light")), &d50);
    QCOMPARE(&pack.illuminant(QStringLiteral("SHORT")), &d50); // 80 values count as missing
    QVERIFY(pack.illuminantY(QStringLiteral("D65")) > 0);

    // A filtration needs paper, light and film all listed together. Here the film is missing from
    // the list, and in the last of the three look-ups the light.
    QVERIFY(!pack.neutralPrintFilter(QStringLiteral("kodak_portra_endura"), QStringLiteral("TH-KG3"),
                                     QStringLiteral("kodak_gold_200")));
    const auto listed = pack.neutralPrintFilter(QStringLiteral("kodak_portra_endura"),
                                                QStringLiteral("TH-KG3"), QStringLiteral("kodak_portra_800"));
    QVERIFY(listed);
    QCOMPARE(*listed, (std::array<float, 3>{0, 70, 60}));
    QVERIFY(!pack.neutralPrintFilter(QStringLiteral("kodak_portra_endura"), QStringLiteral("D50"),
                                     QStringLiteral("kodak_portra_800")));

    // The fallback for a matrix that is malformed, a colour space that is unknown and a light
    // without matrices. None of the three raises an error.
    const Matrix3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    QCOMPARE(pack.xyzToRgb(QStringLiteral("D65"), QStringLiteral("Broken")), identity);
    QCOMPARE(pack.xyzToRgb(QStringLiteral("D65"), QStringLiteral("no such space")), identity);
    QCOMPARE(pack.xyzToRgb(QStringLiteral("A"), QStringLiteral("sRGB")), identity);
    // Stored row by row, kept column by column.
    const std::vector<float> &rows =
        pack.tables.xyzToRGB.at(QStringLiteral("D65")).at(QStringLiteral("sRGB"));
    const Matrix3 m = pack.xyzToRgb(QStringLiteral("D65"), QStringLiteral("sRGB"));
    // Element 1 of the result is column 0, row 1, which the file stores at position 3. Comparing
    // both off-diagonal elements catches a missing transpose and a double one.
    QCOMPARE(m[1], rows[3]);
    QCOMPARE(m[3], rows[1]);

    // The neutral filtration: listed, a black-and-white paper, a slide.
    const FilmStock &endura = *pack.stock(QStringLiteral("kodak_portra_endura"));
    // The listed triple from above comes back through neutralFilterFor. The black-and-white paper
    // gets no filtration at all, and the slide film gets 0, 65, 55.
    QCOMPARE(neutralFilterFor(pack, *pack.stock(QStringLiteral("kodak_portra_800")), endura),
             (Float3{0, 70, 60}));
    QCOMPARE(neutralFilterFor(pack, *pack.stock(QStringLiteral("kodak_portra_400")),
                              *pack.stock(QStringLiteral("bw_fibre_paper"))),
             (Float3{0, 0, 0}));
    QCOMPARE(neutralFilterFor(pack, *pack.stock(QStringLiteral("kodak_ektachrome_100")), endura),
             (Float3{0, 65, 55}));

    // Without a D50 spectrum an unknown light is 81 ones.
    const QString folder = copyOfShared(QStringLiteral("no-d50"));
    QFile shared(QDir(folder).filePath(QStringLiteral("shared.json")));
    QVERIFY(shared.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(shared.readAll()).object();
    // Closed before the same path is written again with the altered content.
    shared.close();
    o[QStringLiteral("illuminants")] = QJsonObject();
    filmtest::writeJson(shared.fileName(), o);
    filmtest::writeFile(QDir(folder).filePath(QStringLiteral("index.json")), "{}");
    const FilmPack bare(folder);
    // The usual fallback to D50 has nothing to return here, so the result is a flat spectrum of
    // the normal length.
    QCOMPARE(bare.illuminant(QStringLiteral("D65")), std::vector<float>(81, 1.0f));
}

// errorOf gives an empty string when nothing was thrown, so a stock that is refused fails under
// its own id. This guards the shipped files when a range check is tightened.
void FilmPackTest::everyShippedStockPassesTheValueChecks()
{
    FilmPack pack(filmtest::shippedPacks());
    for (const auto *list : {&pack.filming, &pack.printing})
        for (const StockInfo &info : *list)
            QVERIFY2(errorOf([&] { pack.stock(info.stock); }).isEmpty(), qPrintable(info.stock));
}

namespace {

// A copy of a shipped stock under the id "bad", with one value replaced
// along the path of keys (an index for arrays).
void writeAlteredStock(const QString &folder, const QStringList &path, double value)
{
    QFile f(QDir(filmtest::shippedPacks()).filePath(QStringLiteral("kodak_portra_400.json")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    // JSON nodes are values, so changing a child does not touch its parent. Each level replaces
    // the child in its own copy and returns that copy upwards. For densityMax, 1 the call goes
    // through the root object, then the array, and yields the new value at depth 2. The
    // std::function type is what lets the lambda call itself.
    std::function<QJsonValue(QJsonValue, int)> replace = [&](QJsonValue node, int depth) -> QJsonValue {
        if (depth == path.size())
            return value;
        bool isIndex = false;
        // A path part that reads as a whole number is taken as an array index, so an object key
        // made of digits could not be reached.
        const int index = path[depth].toInt(&isIndex);
        if (isIndex) {
            QJsonArray a = node.toArray();
            // A short or absent array is filled with 1.0 up to the index, so the assignment below
            // has an element to replace.
            while (a.size() <= index)
                a.append(1.0);
            a[index] = replace(a[index], depth + 1);
            return a;
        }
        QJsonObject o = node.toObject();
        o[path[depth]] = replace(o.value(path[depth]), depth + 1);
        return o;
    };
    root = replace(root, 0).toObject();
    filmtest::writeJson(QDir(folder).filePath(QStringLiteral("bad.json")), root);
    filmtest::writeFile(QDir(folder).filePath(QStringLiteral("index.json")),
                        R"({"filming": [{"stock": "bad", "name": "Bad"}]})");
}

} // namespace

// Values are judged after conversion to float: 1e308 and 1e39 lie beyond its largest value of
// about 3.4e38 and show up as inf. -1e30 still fits and is refused by its range, so the message
// shows it as a number.
void FilmPackTest::valuesOutsideTheirRangeRefuseTheStock_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown"); // the key and value the message names
    QTest::newRow("grain cloud of 1e308 µm")
        << QStringList{"defaults", "grain", "cloudUm", "4"} << 1e308 << "\"cloudUm\" holds inf";
    QTest::newRow("negative grain cloud")
        << QStringList{"defaults", "grain", "cloudUm", "0"} << -3.0 << "\"cloudUm\" holds -3";
    QTest::newRow("density beyond float")
        << QStringList{"densityMax", "1"} << 1e39 << "\"densityMax\" holds inf";
    QTest::newRow("huge log exposure")
        << QStringList{"logExposure", "7"} << -1e30 << "\"logExposure\" holds -1e+30";
    QTest::newRow("spectral validity above 1")
        << QStringList{"spectralValid", "3"} << 2.0 << "\"spectralValid\" holds 2";
    QTest::newRow("thousands of halation bounces") << QStringList{"defaults", "halation", "halationNBounces"}
                                                   << 100000.0 << "\"halationNBounces\" holds 100000";
    QTest::newRow("coupler diffusion of a metre") << QStringList{"defaults", "dirCouplers", "diffusionSizeUm"}
                                                  << 1e6 << "\"diffusionSizeUm\" holds 1e+06";
}

void FilmPackTest::valuesOutsideTheirRangeRefuseTheStock()
{
    QFETCH(QStringList, path);
    QFETCH(double, value);
    QFETCH(QString, shown);
    // The row's name goes into the folder name, which gives each row a fresh folder that
    // copyOfShared can fill.
    const QString folder = copyOfShared(QStringLiteral("values-%1").arg(QTest::currentDataTag()));
    writeAlteredStock(folder, path, value);
    FilmPack pack(folder);
    const QString error = errorOf([&] { pack.stock(QStringLiteral("bad")); });
    QVERIFY2(error.startsWith(QStringLiteral("film pack %1: bad: ").arg(folder)), qPrintable(error));
    QVERIFY2(error.contains(shown), qPrintable(error));
    // A refused stock must not stay behind in the pack, where a later look-up would find it.
    QVERIFY(!pack.findStock(QStringLiteral("bad")));
}

void FilmPackTest::sharedValuesMustBeFinite()
{
    const QString folder = copyOfShared(QStringLiteral("shared-inf"));
    const QString sharedPath = QDir(folder).filePath(QStringLiteral("shared.json"));
    QFile f(sharedPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject shared = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonArray cmfs = shared.value(QStringLiteral("cmfs")).toArray();
    // Finite as a double but infinite as a float. The number of values is unchanged, so the size
    // check passes and the check for finite values is the one that answers.
    cmfs[10] = 1e300;
    shared[QStringLiteral("cmfs")] = cmfs;
    filmtest::writeJson(sharedPath, shared);
    filmtest::writeFile(QDir(folder).filePath(QStringLiteral("index.json")), "{}");
    // Shared tables are checked while the pack is built, so the constructor itself fails here,
    // whereas a bad stock fails only when requested.
    QCOMPARE(errorOf([&] { FilmPack pack(folder); }),
             sharedPath + QStringLiteral(": \"cmfs\" holds a value that is not a finite number"));
}

QTEST_GUILESS_MAIN(FilmPackTest)
#include "tst_filmpack.moc"
