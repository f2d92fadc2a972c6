// The recipe's field table: the JSON it writes stays byte for byte what the
// program wrote before, and the panel resets restore their sections only.

#include "recipe/RecipeFields.h"
#include "recipe/RecipeJson.h"

#include <QTest>

#include "EveryFieldChanged.h"
#include "RecipeJsonAsWritten.h"
#include "RecipeTestUtil.h"

Q_DECLARE_METATYPE(recipefields::Section)

class TestRecipeFields : public QObject {
    Q_OBJECT

private slots:
    void writtenAsBefore_data()
    {
        QTest::addColumn<RecipeChange>("change");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("default") << RecipeChange{} << QByteArray(defaultRecipeJson).mid(1);
        QTest::newRow("every field changed") << RecipeChange([](Recipe &r) { r = everyFieldChanged(); })
                                             << QByteArray(everyFieldChangedJson).mid(1);
    }

    void writtenAsBefore()
    {
        QFETCH(RecipeChange, change);
        QFETCH(QByteArray, written);
        const Recipe recipe = recipeWith(change);
        QCOMPARE(QJsonDocument(recipeToJson(recipe)).toJson(QJsonDocument::Indented), written);
        // And the text reads back as the same recipe.
        COMPARE_RECIPES(recipeFromJson(jsonObject(written)), recipe);
    }

    // A field written only with another: the vignette's shape only with a
    // vignette, the film recovery's range only with a recovery.
    void writtenWithItsLeader()
    {
        Recipe r;
        r.vignetteMidpoint = 20;
        r.vignetteFeather = 30;
        r.filmRecoverRange = 40;
        QCOMPARE(recipeToJson(r), recipeToJson(Recipe{}));
        r.vignette = -10;
        r.filmRecover = 5;
        const QJsonObject o = recipeToJson(r);
        QCOMPARE(o.value("vignetteMidpoint").toDouble(), 20.0);
        QCOMPARE(o.value("vignetteFeather").toDouble(), 30.0);
        QCOMPARE(o.value("filmRecoverRange").toDouble(), 40.0);
    }

    // Each reset restores its own fields and leaves every other one as it was.
    void resetSection_data()
    {
        using recipefields::Section;
        QTest::addColumn<Section>("section");
        QTest::addColumn<RecipeChange>("restored");
        const Recipe d;
        QTest::newRow("exposure") << Section::Exposure << RecipeChange([d](Recipe &r) {
            r.exposureEV = d.exposureEV;
            r.autoExposure = d.autoExposure;
            r.rawAutoExposure = d.rawAutoExposure;
        });
        QTest::newRow("print tone") << Section::PrintTone << RecipeChange([d](Recipe &r) {
            r.brightness = d.brightness;
            r.density = d.density;
            r.autoDensity = d.autoDensity;
            r.grade = d.grade;
            r.autoGrade = d.autoGrade;
            r.shadowGrade = d.shadowGrade;
            r.highlightGrade = d.highlightGrade;
            r.shadows = d.shadows;
            r.highlights = d.highlights;
            r.toe = d.toe;
            r.shoulder = d.shoulder;
            r.toeWidth = d.toeWidth;
            r.shoulderWidth = d.shoulderWidth;
            r.snap = d.snap;
            r.gradeTrim = r.toeTrim = r.shoulderTrim = r.snapTrim = {};
        });
        QTest::newRow("print colour") << Section::PrintColour << RecipeChange([d](Recipe &r) {
            r.filterShiftY = d.filterShiftY;
            r.filterShiftM = d.filterShiftM;
            r.preflashExposure = d.preflashExposure;
            r.preflashY = d.preflashY;
            r.preflashM = d.preflashM;
            r.shadowCMY = r.highlightCMY = {};
        });
        // Halation colour and grain by tone are not the reset's.
        QTest::newRow("film character") << Section::FilmCharacter << RecipeChange([d](Recipe &r) {
            r.densityCurveGamma = d.densityCurveGamma;
            r.couplersEnabled = d.couplersEnabled;
            r.couplersAmount = d.couplersAmount;
            r.couplersDiffusion = d.couplersDiffusion;
            r.halationEnabled = d.halationEnabled;
            r.halationAmount = d.halationAmount;
            r.halationScale = d.halationScale;
            r.scatterAmount = d.scatterAmount;
            r.scatterScale = d.scatterScale;
            r.cameraSharpness.reset();
            r.grainEnabled = d.grainEnabled;
            r.grainAmount = d.grainAmount;
            r.grainScale = d.grainScale;
            r.glareEnabled = d.glareEnabled;
            r.glareAmount = d.glareAmount;
        });
    }

    void resetSection()
    {
        QFETCH(recipefields::Section, section);
        QFETCH(RecipeChange, restored);
        Recipe reset = everyFieldChanged();
        recipefields::resetSection(reset, section);
        Recipe expected = everyFieldChanged();
        restored(expected);
        COMPARE_RECIPES(reset, expected);
    }

    // Keys are unique, so that no field hides another in the JSON form.
    void keysAreUnique()
    {
        std::set<std::string> keys;
        for (const recipefields::Field &field : recipefields::fields())
            QVERIFY2(keys.insert(field.key).second, field.key);
    }
};

QTEST_GUILESS_MAIN(TestRecipeFields)
#include "tst_recipe_fields.moc"
