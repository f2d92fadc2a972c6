// Value semantics of the recipe record: deep copies and exact comparison.
#include "recipe/Look.h"
#include "recipe/Recipe.h"

#include <QTest>
#include <cmath>
#include <limits>

// Pins down what a default-constructed Recipe and Look hold, when two of them compare equal, and
// that editing a copy leaves its source alone. The equality cases are data rows: each carries two
// functions that alter a fresh Recipe, plus the expected result. One test body applies them, then
// repeats the comparison with the recipes wrapped in Look objects.
class TestRecipeRecord : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreTheDocumentedOnes();
    void equality_data();
    void equality();
    void copyIsDeep();
};

void TestRecipeRecord::defaultsAreTheDocumentedOnes()
{
    const Recipe r;
    QCOMPARE(r.filmStock, std::string("kodak_portra_400"));
    QCOMPARE(r.printStock, std::string("kodak_portra_endura"));
    QCOMPARE(r.outputColorSpace, std::string("sRGB"));
    QCOMPARE(r.filmFormat, std::string("35 mm"));
    QCOMPARE(r.rawHighlights, std::string("opposed"));
    QCOMPARE(r.grade, 115.0);
    QCOMPARE(r.glareAmount, 0.03);
    QVERIFY(r.autoExposure && r.couplersEnabled && r.grainEnabled && !r.halationEnabled);
    QVERIFY(r.masks.empty() && r.exposureGradients.empty() && r.spots.empty() && r.panelsOff.empty());
    // Negating an optional tests whether it is set, not what it holds, so a cameraSharpness
    // holding false would fail here.
    QVERIFY(!r.lensFilter && !r.cameraSharpness && !r.effects && !r.curves && !r.rawCurves && !r.scanFilm &&
            !r.processingTemperature);
    QCOMPARE(r.channelMixer[0], 100.0);
    QCOMPARE(r.channelMixer[4], 100.0);
    QCOMPARE(r.channelMixer[1], 0.0);
    QCOMPARE(r.digital.whitesRange, 50.0);
    QCOMPARE(r.hdrTone.values.highlightsRange, 50.0);
    QCOMPARE(r.layerPass, 0);
    const Look look;
    QCOMPARE(look.customTemperature, 5500.0);
    QVERIFY(look.otherMode.isEmpty());
}

using Change = void (*)(Recipe &);
// QTest stores column values through Qt's meta-type system, so the function pointer type has to be
// declared to it before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Change)

void TestRecipeRecord::equality_data()
{
    QTest::addColumn<Change>("changeA");
    QTest::addColumn<Change>("changeB");
    QTest::addColumn<bool>("equal");

    const auto none = [](Recipe &) {};
    const auto twoMasks = [](Recipe &r) {
        LocalMask a, b;
        a.id = "A";
        b.id = "B";
        r.masks = {a, b};
    };
    const auto twoMasksSwapped = [](Recipe &r) {
        LocalMask a, b;
        a.id = "A";
        b.id = "B";
        r.masks = {b, a};
    };
    // The explicit Change(...) matters: operator<< takes the column type from its argument, and a
    // bare lambda has its own closure type. Only lambdas without captures convert to a function
    // pointer.
    QTest::newRow("defaults") << Change(none) << Change(none) << true;
    // Both sides get the same NaN, yet the doubles compare unequal. Together with the -0 row,
    // where different bits compare equal, this rules out a bytewise comparison.
    QTest::newRow("NaN is unequal to itself")
        << Change([](Recipe &r) { r.exposureEV = std::numeric_limits<double>::quiet_NaN(); })
        << Change([](Recipe &r) { r.exposureEV = std::numeric_limits<double>::quiet_NaN(); }) << false;
    QTest::newRow("-0 equals 0") << Change([](Recipe &r) { r.exposureEV = -0.0; }) << Change(none) << true;
    QTest::newRow("unset optional bool vs false")
        << Change(none) << Change([](Recipe &r) { r.cameraSharpness = false; }) << false;
    QTest::newRow("unset effects vs default effects")
        << Change(none) << Change([](Recipe &r) { r.effects = GlowLook{}; }) << false;
    QTest::newRow("masks in another order") << Change(twoMasks) << Change(twoMasksSwapped) << false;
    QTest::newRow("text case counts")
        << Change(none) << Change([](Recipe &r) { r.outputColorSpace = "srgb"; }) << false;
    QTest::newRow("derived member counts")
        << Change(none) << Change([](Recipe &r) { r.geometryActive = true; }) << false;
    QTest::newRow("last member counts")
        << Change(none) << Change([](Recipe &r) { r.border.frame = "x"; }) << false;
    QTest::newRow("nested mask look counts") << Change(twoMasks) << Change([](Recipe &r) {
        LocalMask a, b;
        a.id = "A";
        b.id = "B";
        b.look.curves = PrintCurves{};
        r.masks = {a, b};
    }) << false;
    // The recipes differ only in points[2].x, so the comparison has to cover the whole points
    // array and not stop at the number of points in use.
    QTest::newRow("gradient point beyond the count counts")
        << Change([](Recipe &r) { r.exposureGradients.resize(1); }) << Change([](Recipe &r) {
               r.exposureGradients.resize(1);
               r.exposureGradients[0].points[2].x = 0.25;
           })
        << false;
}

void TestRecipeRecord::equality()
{
    QFETCH(Change, changeA);
    QFETCH(Change, changeB);
    QFETCH(bool, equal);
    Recipe a, b;
    changeA(a);
    changeB(b);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    Look la, lb;
    // All other Look members stay at their defaults on both sides, so the row's expected result
    // carries over unchanged.
    la.recipe = a;
    lb.recipe = b;
    QCOMPARE(la == lb, equal);
}

void TestRecipeRecord::copyIsDeep()
{
    Recipe source;
    LocalMask mask;
    mask.name = "Sky";
    mask.points = {{0.1, 0.2}};
    source.masks = {mask};
    Recipe copy = source;
    QVERIFY(copy == source);
    // The edits reach into the mask list and the point list nested in it; storage shared at either
    // level would change the source too.
    copy.masks[0].name = "Ground";
    copy.masks[0].points[0].x = 0.9;
    QCOMPARE(source.masks[0].name, std::string("Sky"));
    QCOMPARE(source.masks[0].points[0].x, 0.1);
    QVERIFY(copy != source);

    Look a;
    a.otherMode = "{}";
    Look b = a;
    QVERIFY(a == b);
    // QByteArray shares its data on copy and detaches on write, so the append must leave a with
    // its two characters.
    b.otherMode.append('x');
    QCOMPARE(a.otherMode, QByteArray("{}"));
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(TestRecipeRecord)
#include "tst_recipe_record.moc"
