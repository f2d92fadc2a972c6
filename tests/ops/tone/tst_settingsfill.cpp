// The dynamic-range settings a render makes from a recipe.
#include "ops/tone/SettingsFill.h"
#include "recipe/Recipe.h"

#include <QTest>

using namespace dynrange;

// Checks how a recipe becomes dynamic-range settings in its two kinds of edit, with film and
// without. mainSettings fills the main step, and filmRecoverSettings gives a second set of
// settings or nothing. Slider values outside their range are held to it, and some are turned from
// percent into fractions. The same recipe is changed and asked again within a test, so the order
// of the lines matters.
class TestSettingsFill : public QObject {
    Q_OBJECT

private slots:
    void filmEditIsGlobal()
    {
        Recipe r;
        r.dynamicRange.amount = 40;
        r.digital.highlights = -50; // RAW Edit only
        r.exposureEV = 1;
        const dynrange::Settings s = mainSettings(r);
        QCOMPARE(s.amount, 40.0);
        QCOMPARE(s.mode, std::uint8_t(0));
        // Both values were set in the recipe above, yet a film edit leaves them at 0 here.
        QCOMPARE(s.digitalHighlights, 0.0);
        QCOMPARE(s.exposureEV, 0.0);
        QCOMPARE(s.curvePower, 1.35);
        QVERIFY(!filmRecoverSettings(r));
    }

    void rawEditIsLocal()
    {
        Recipe r;
        r.noFilm = true;
        r.digital.highlights = -50;
        r.digital.highlightsIntensity = 150;
        r.digital.highlightsRange = 30;
        r.toneMapper = "pure";
        r.exposureEV = 0.5;
        const dynrange::Settings s = mainSettings(r);
        QCOMPARE(s.mode, std::uint8_t(1));
        QCOMPARE(s.digitalHighlights, -50.0);
        // 150 is held to 100 % and becomes 1.0, while the range of 30 becomes 0.3. The highlights
        // amount itself keeps its slider scale.
        QCOMPARE(s.highlightIntensity, 1.0);
        QCOMPARE(s.highlightRange, 0.3);
        QVERIFY(s.pure);
        QCOMPARE(s.exposureEV, 0.5);
        QVERIFY(wantsMatchedCurve(s, r));
        // s is not made again after this change, so the answer has to come from the recipe itself.
        r.rawAutoMatch = false;
        QVERIFY(!wantsMatchedCurve(s, r));
        // Nothing to do: the global mode even in RAW Edit.
        QCOMPARE(mainSettings(Recipe{}).mode, std::uint8_t(0));
    }

    void filmRecover()
    {
        Recipe r;
        r.filmRecover = 150;
        r.filmRecoverRange = 120;
        r.exposureEV = -1;
        const auto s = filmRecoverSettings(r);
        QVERIFY(s);
        QCOMPARE(s->mode, std::uint8_t(1));
        QVERIFY(s->pure);
        // 150 is held to 100 and stays on the slider scale, while the range of 120 is held to 100
        // % and becomes 1.0.
        QCOMPARE(s->digitalHighlights, 100.0);
        QCOMPARE(s->highlightRange, 1.0);
        QCOMPARE(s->exposureEV, -1.0);
        // The recovery amount is still set; leaving the film out is enough to drop this step.
        r.noFilm = true;
        QVERIFY(!filmRecoverSettings(r));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFill)
#include "tst_settingsfill.moc"
