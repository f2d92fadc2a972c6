// The engine's copy of a recipe holds no NaN and no infinity: each such
// number takes its default, and finite numbers are left alone.

#include "engine/FiniteRecipe.h"

#include <QTest>

#include "recipe/EveryFieldChanged.h"
#include "recipe/RecipeTestUtil.h"

#include <limits>

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
}

// Checks withFiniteValues from both sides: finite numbers pass through unchanged, and NaN or
// either infinity gives way to the field's default. Qt Test calls nonFiniteTakesTheDefault once
// for each row its _data partner adds, and each row carries a function that spoils a recipe. Lists
// and the crop have their own test, since their expected result is not simply a default recipe.
class TestFiniteRecipe : public QObject {
    Q_OBJECT

private slots:
    void finiteValuesKept()
    {
        // The input has to differ from the defaults: with a plain Recipe{}, a function that reset
        // everything would pass too.
        const Recipe r = everyFieldChanged();
        COMPARE_RECIPES(withFiniteValues(r), r);
    }

    void nonFiniteTakesTheDefault_data()
    {
        QTest::addColumn<RecipeChange>("spoil");
        // The RecipeChange parameter converts each lambda to the column's type; streaming a bare
        // lambda would not match that type.
        const auto row = [](const char *name, RecipeChange spoil) { QTest::newRow(name) << spoil; };
        row("exposure", [](Recipe &r) { r.exposureEV = notANumber; });
        row("print control", [](Recipe &r) { r.brightness = infinity; });
        row("paper grade", [](Recipe &r) { r.grade = -infinity; });
        row("film character", [](Recipe &r) { r.grainScale = notANumber; });
        row("written with another", [](Recipe &r) { r.vignetteFeather = infinity; });
        row("push and pull, never stored", [](Recipe &r) { r.negativeExposureOffset = notANumber; });
        row("basic tone", [](Recipe &r) { r.digital.whitesRange = notANumber; });
        row("film basic tone", [](Recipe &r) { r.filmBasic.wideExposure = infinity; });
        row("dye layer trim", [](Recipe &r) { r.snapTrim.blue = notANumber; });
        row("filter colour", [](Recipe &r) { r.highlightCMY.magenta = infinity; });
        // An element past the first, so checking only the front of the array is not enough.
        row("channel mixer", [](Recipe &r) { r.channelMixer[4] = notANumber; });
        row("colour mixer band", [](Recipe &r) { r.colorMix.luminance[7] = infinity; });
        row("skin tone", [](Recipe &r) { r.skinTone.range = notANumber; });
        row("dynamic range", [](Recipe &r) { r.dynamicRange.smartContrast = infinity; });
        row("sharpening", [](Recipe &r) { r.sharpening.radius = notANumber; });
        row("light masks", [](Recipe &r) {
            r.flashMask.range = notANumber;
            r.recoveryMask.smoothness = infinity;
        });
        row("defringe", [](Recipe &r) {
            r.defringe.greenHue = notANumber;
            r.defringe.edgeWidth = infinity;
        });
        row("local contrast", [](Recipe &r) { r.localContrast.punchRadius = notANumber; });
        row("HDR tone", [](Recipe &r) { r.hdrTone.values.highlightsRange = infinity; });
        row("geometry", [](Recipe &r) { r.frameGeometry.customWidth = notANumber; });
    }

    void nonFiniteTakesTheDefault()
    {
        // The name must match the "spoil" column, as QFETCH looks it up by that text.
        QFETCH(RecipeChange, spoil);
        // Comparing whole recipes also catches a change to a field the row left alone.
        COMPARE_RECIPES(withFiniteValues(recipeWith(spoil)), Recipe{});
    }

    void listsAndCrop()
    {
        Recipe r;
        r.masks.emplace_back();
        r.masks[0].feather = notANumber;
        r.masks[0].stops = infinity;
        r.exposureGradients.emplace_back();
        r.exposureGradients[0].exposureEV = -infinity;
        // One bad coordinate costs the whole crop: 0.1, 0.5 and 0.5 are finite, yet the expected
        // recipe keeps its default crop.
        r.frameGeometry.crop = NormalizedRect{0.1, notANumber, 0.5, 0.5};
        Recipe expected;
        // The spoiled entries stay in their lists with default values; dropping them would fail
        // here.
        expected.masks.emplace_back();
        expected.exposureGradients.emplace_back();
        COMPARE_RECIPES(withFiniteValues(r), expected);
    }
};

QTEST_GUILESS_MAIN(TestFiniteRecipe)
#include "tst_finite_recipe.moc"
