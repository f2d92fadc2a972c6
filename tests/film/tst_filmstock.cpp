// A stock file read into its record: the lenient conversions, the size
// checks, and the stock's own queries.
#include "FilmTestData.h"
#include "film/FilmStock.h"
#include "platform/Matrix3.h"

#include <QJsonArray>
#include <QtTest>

using filmtest::errorOf;

namespace {

// The count is what the size checks look at. The value matters just where a test reads it back to
// see which list it came from.
QJsonArray filled(int count, double value = 0.5)
{
    QJsonArray a;
    for (int i = 0; i < count; ++i)
        a.append(value);
    return a;
}

// The smallest stock that passes the size checks.
QJsonObject minimalStock()
{
    QJsonObject o;
    o[QStringLiteral("stock")] = QStringLiteral("test");
    o[QStringLiteral("logExposure")] = filled(256);
    // The three channels lie side by side for each exposure, 256 x 3 = 768 values. Index 5 is
    // exposure 1 of channel 2: 0.2 + 0.01 = 0.21.
    QJsonArray curves;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            curves.append(0.1 * c + i / 100.0);
    o[QStringLiteral("densityCurves")] = curves;
    // 243 is three channels at 81 samples, and the flags below have one entry per sample. Changing
    // one of these counts makes the parse throw the size error.
    o[QStringLiteral("channelDensity")] = filled(243);
    o[QStringLiteral("spectralValid")] = filled(81, 1);
    return o;
}

// The number of curve sets is passed apart from the temperatures so that a test can make the two
// disagree.
QJsonObject processing(QJsonArray temperatures, int sets)
{
    QJsonObject p;
    p[QStringLiteral("normalC")] = 38.5;
    p[QStringLiteral("temperaturesC")] = temperatures;
    QJsonArray curveSets;
    // Set s holds 1.0 + s throughout, so a density read back names its set: 3.0 is the third.
    for (int s = 0; s < sets; ++s)
        curveSets.append(filled(768, 1.0 + s));
    p[QStringLiteral("densityCurves")] = curveSets;
    return p;
}

} // namespace

// The tests build on a fresh minimalStock(), change a few keys and parse the result, so a failure
// points at the keys that were changed. QtTest runs a slot ending in _data first and then calls
// the slot of the same name once per row.
class FilmStockTest : public QObject {
    Q_OBJECT
private slots:
    void sizeChecks_data();
    void sizeChecks();
    void lenientValues();
    void listsOfTheWrongLengthAreDropped();
    void matrixIsKeptColumnByColumn();
    void processingTemperature_data();
    void processingTemperature();
    void developmentAtTemperature();
    void frameSize_data();
    void frameSize();
    void lensFiltersAndCurvesAboveBase();
};

// A row replaces one key of the minimal stock and gives the full error text. The text starts with
// "test" because that is the stock's id in minimalStock().
void FilmStockTest::sizeChecks_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    const QString sizes = QStringLiteral("test: a pack's tables are not the sizes the engine reads");
    const QString channels = QStringLiteral("test: a tcLut has to have three channels");
    QTest::newRow("255 log exposures") << "logExposure" << QJsonValue(filled(255)) << sizes;
    QTest::newRow("767 curve values") << "densityCurves" << QJsonValue(filled(767)) << sizes;
    QTest::newRow("dyes missing") << "channelDensity" << QJsonValue() << sizes;
    QTest::newRow("82 valid flags") << "spectralValid" << QJsonValue(filled(82)) << sizes;
    QJsonObject noChannels{{"file", "t.tclut"}, {"size", 32}};
    QTest::newRow("table without channels") << "tcLut" << QJsonValue(noChannels) << channels;
    QJsonObject fourChannels{{"file", "t.tclut"}, {"size", 32}, {"channels", 4}};
    QTest::newRow("table of four channels") << "tcLut" << QJsonValue(fourChannels) << channels;
    // The text "3" is not converted to a number here, so it is refused just like a missing count.
    QJsonObject textChannels{{"file", "t.tclut"}, {"size", 32}, {"channels", "3"}};
    QTest::newRow("channels as text") << "tcLut" << QJsonValue(textChannels) << channels;
    // The control row: an empty expected text means that the parse has to go through without an
    // error.
    QJsonObject good{{"file", "t.tclut"}, {"size", 32}, {"channels", 3}};
    QTest::newRow("three channels") << "tcLut" << QJsonValue(good) << "";
}

void FilmStockTest::sizeChecks()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    QJsonObject o = minimalStock();
    if (value.isUndefined())
        o.remove(key);
    else
        o[key] = value;
    QCOMPARE(errorOf([&] { parseFilmStock(o); }), error);
}

void FilmStockTest::lenientValues()
{
    QJsonObject o = minimalStock();
    // Values of the wrong type do not stop the parse. A number as name reads as an empty string
    // and a text as ratedStops reads as 0.
    o[QStringLiteral("name")] = 5;
    o[QStringLiteral("ratedStops")] = QStringLiteral("x");
    // The bad element turns into 0 and keeps its place, so the 3 after it still belongs to the
    // third channel.
    o[QStringLiteral("densityMax")] = QJsonArray{1, QStringLiteral("a"), 3};
    o[QStringLiteral("curveModel")] = QJsonObject{{"nChannels", 3}, {"nLayers", 1.5}};
    // Text and null differ for an optional number: text leaves it present with the value 0, null
    // leaves it absent.
    o[QStringLiteral("gradeDefault")] = QStringLiteral("x");
    o[QStringLiteral("gradeSoftest")] = QJsonValue::Null;
    // Short lists inside the effect records are filled up with zeros instead of being dropped: two
    // scatter values give {1, 2, 0}, and three cloud values leave index 8 at 0.
    QJsonObject halation{{"active", true}, {"scatterCoreUm", QJsonArray{1, 2}}, {"onByDefault", true}};
    QJsonObject grain{{"cloudUm", QJsonArray{1, 2, 3}}};
    o[QStringLiteral("defaults")] = QJsonObject{{"halation", halation}, {"grain", grain}, {"dirCouplers", 3}};
    const FilmStock s = parseFilmStock(o);
    QCOMPARE(s.name, QString());
    QCOMPARE(s.ratedStops, 0.0);
    QCOMPARE(s.densityMax, (std::vector<float>{1, 0, 3}));
    QCOMPARE(s.curveModel.nLayers, 0);
    QVERIFY(s.gradeDefault && *s.gradeDefault == 0.0f); // present, not a number
    QVERIFY(!s.gradeSoftest);
    QVERIFY(s.halation && s.halation->active);
    QCOMPARE(s.halation->halationNBounces, 0);
    QCOMPARE(s.halation->scatterCoreUm, (std::array<float, 3>{1, 2, 0}));
    QVERIFY(s.halationOnByDefault);
    QCOMPARE(s.grain->cloudUm[2], 3.0f);
    QCOMPARE(s.grain->cloudUm[8], 0.0f);
    QVERIFY(!s.dirCouplers); // not an object
    QVERIFY(!s.processing);
    QVERIFY(!s.rgbToXYZ);
}

void FilmStockTest::listsOfTheWrongLengthAreDropped()
{
    // Read later at fixed lengths: a wrong length reads as missing, never past its end.
    QJsonObject o = minimalStock();
    o[QStringLiteral("sensitivity")] = filled(100);
    o[QStringLiteral("baseDensity")] = filled(80);
    o[QStringLiteral("densityMin")] = filled(2);
    // 3 channels x 3 layers need 9 entries in each list. One list of 8 is enough to drop the
    // model, which shows as nLayers 0 although the JSON says 3.
    o[QStringLiteral("curveModel")] = QJsonObject{{"nChannels", 3},
                                                  {"nLayers", 3},
                                                  {"centers", filled(8)},
                                                  {"amplitudes", filled(9)},
                                                  {"sigmas", filled(9)}};
    const FilmStock s = parseFilmStock(o);
    QVERIFY(s.sensitivity.empty());
    QVERIFY(s.baseDensity.empty());
    QVERIFY(s.densityMin.empty());
    QCOMPARE(s.curveModel.nLayers, 0);

    // The same keys at their right lengths are kept, so it was the length that dropped them above.
    o[QStringLiteral("sensitivity")] = filled(243);
    o[QStringLiteral("baseDensity")] = filled(81);
    o[QStringLiteral("densityMin")] = filled(3);
    o[QStringLiteral("curveModel")] = QJsonObject{{"nChannels", 3},
                                                  {"nLayers", 3},
                                                  {"centers", filled(9)},
                                                  {"amplitudes", filled(9)},
                                                  {"sigmas", filled(9)}};
    const FilmStock t = parseFilmStock(o);
    QCOMPARE(t.sensitivity.size(), size_t(243));
    QCOMPARE(t.baseDensity.size(), size_t(81));
    QCOMPARE(t.curveModel.nLayers, 3);
}

void FilmStockTest::matrixIsKeptColumnByColumn()
{
    QJsonObject o = minimalStock();
    // Eight of nine values leave the matrix absent; it is not filled up with a zero as the effect
    // lists are.
    o[QStringLiteral("rgbToXYZ")] = QJsonArray{1, 2, 3, 4, 5, 6, 7, 8};
    QVERIFY(!parseFilmStock(o).rgbToXYZ);
    // The JSON lists the matrix row by row, so its first row 1, 2, 3 ends up at indices 0, 3 and 6
    // of the stored one.
    o[QStringLiteral("rgbToXYZ")] = QJsonArray{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto m = parseFilmStock(o).rgbToXYZ;
    QVERIFY(m);
    // [0] X of R, [1] Y of R, [2] Z of R, [3] X of G ...
    QCOMPARE(*m, (Matrix3{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

void FilmStockTest::processingTemperature_data()
{
    QTest::addColumn<QJsonArray>("temperatures");
    QTest::addColumn<double>("asked"); // NaN: none asked
    QTest::addColumn<int>("fahrenheit");
    // The query answers in whole degrees Fahrenheit. Here 22 is 2 away from both 20 and 24, the
    // first listed wins, and 20 x 1.8 + 32 = 68. In the next row 24 gives 75.2, which rounds to
    // 75.
    QTest::newRow("tie goes to the earlier") << QJsonArray{20, 24} << 22.0 << 68;
    QTest::newRow("nearest") << QJsonArray{20, 24} << 23.5 << 75;
    // With an empty list the 30 asked for has no effect: the normal 38.5 gives 101.3, so 101.
    QTest::newRow("none listed: normal") << QJsonArray{} << 30.0 << 101;
    // The normal 38.5 is 0.5 from 38 and 2.5 from 41, so 38 is taken: 100.4 rounds to 100.
    QTest::newRow("none asked: nearest the normal") << QJsonArray{35, 38, 41} << qQNaN() << 100;
}

void FilmStockTest::processingTemperature()
{
    QFETCH(QJsonArray, temperatures);
    QFETCH(double, asked);
    QFETCH(int, fahrenheit);
    QJsonObject o = minimalStock();
    o[QStringLiteral("processing")] = processing(temperatures, 0);
    const FilmStock s = parseFilmStock(o);
    // The data column holds a plain double, so NaN carries "none asked" and is turned into an
    // empty optional here.
    const auto f = s.processingTemperature(qIsNaN(asked) ? std::nullopt : std::optional<double>(asked));
    QVERIFY(f);
    QCOMPARE(*f, fahrenheit);
    // Without a processing record there is no temperature to report, even when one is asked for.
    QVERIFY(!parseFilmStock(minimalStock()).processingTemperature(20.0));
}

void FilmStockTest::developmentAtTemperature()
{
    const FilmStock plain = parseFilmStock(minimalStock());
    QCOMPARE(plain.atTemperature(20.0).densityCurves, plain.densityCurves);

    QJsonObject o = minimalStock();
    // Three temperatures with two sets make the whole record unusable for development: 13 has a
    // set at its index, yet the stock's own curves stay.
    o[QStringLiteral("processing")] = processing({13, 21, 35}, 2); // one set short
    QCOMPARE(parseFilmStock(o).atTemperature(13.0).densityCurves, plain.densityCurves);

    o[QStringLiteral("processing")] = processing({13, 21, 35}, 3);
    const FilmStock s = parseFilmStock(o);
    // Asking for no temperature keeps the stock's own curves. The set nearest the normal
    // temperature is not taken, unlike in processingTemperature().
    QCOMPARE(s.atTemperature(std::nullopt).densityCurves, plain.densityCurves);
    // 30 is 5 from 35 and 9 from 21, so the third set applies. The minimal stock has no
    // densityMax, so the maxima checked below have to come from the new curves.
    const FilmStock warm = s.atTemperature(30.0);
    QCOMPARE(warm.densityCurves, std::vector<float>(768, 3.0f)); // the set of 35
    QCOMPARE(warm.densityMax, (std::vector<float>{3, 3, 3}));
}

void FilmStockTest::frameSize_data()
{
    QTest::addColumn<QJsonArray>("frame");
    QTest::addColumn<double>("longMm");
    QTest::addColumn<double>("shortMm");
    // The longer side comes first in the result whatever the order in the file. A list that does
    // not have two values is ignored as a whole, and the 84 x 56 passed by the caller is returned.
    QTest::newRow("two values, either order") << QJsonArray{24, 36} << 36.0 << 24.0;
    QTest::newRow("one value") << QJsonArray{36} << 84.0 << 56.0;
    QTest::newRow("three values") << QJsonArray{36, 24, 1} << 84.0 << 56.0;
}

void FilmStockTest::frameSize()
{
    QFETCH(QJsonArray, frame);
    QFETCH(double, longMm);
    QFETCH(double, shortMm);
    QJsonObject o = minimalStock();
    o[QStringLiteral("frameMM")] = frame;
    QCOMPARE(parseFilmStock(o).frameSizeMm(84, 56), std::make_pair(longMm, shortMm));
}

void FilmStockTest::lensFiltersAndCurvesAboveBase()
{
    QJsonObject o = minimalStock();
    // The 4 is not an object but still takes up an entry, so "red" stays at index 2.
    o[QStringLiteral("lensFilters")] =
        QJsonArray{QJsonObject{{"id", "yellow"}, {"factor", 1.5}, {"wratten", "8"}, {"file", "y.tclut"}}, 4,
                   QJsonObject{{"id", "red"}, {"factor", 4}}};
    o[QStringLiteral("densityMin")] = QJsonArray{0.1, 0.2, 0.3};
    const FilmStock s = parseFilmStock(o);
    QCOMPARE(s.lensFilters.size(), size_t(3));
    QVERIFY(!s.lensFilter(std::nullopt));
    // The result points into the stock's own list, so it must not be used after the stock is gone
    // or the list has changed.
    QCOMPARE(s.lensFilter(QStringLiteral("red")), &s.lensFilters[2]);
    QCOMPARE(s.lensFilter(QStringLiteral("yellow"))->factor, 1.5f);
    QCOMPARE(s.lensFilter(QString()), &s.lensFilters[1]); // the entry that is not an object
    // Ids are compared with their case.
    QVERIFY(!s.lensFilter(QStringLiteral("Red")));

    const std::vector<float> above = s.densityAboveBase();
    QCOMPARE(above.size(), size_t(768));
    // The base of the value's own channel is subtracted and the result is not clamped: index 0
    // gives -0.1, and index 5, channel 2, gives 0.21 - 0.3 = -0.09.
    QCOMPARE(above[0], 0.0f - 0.1f);
    QCOMPARE(above[5], s.densityCurves[5] - 0.3f);
}

// These tests need no window system, so a core application is enough. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(FilmStockTest)
#include "tst_filmstock.moc"
