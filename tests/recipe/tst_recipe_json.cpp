// The recipe's JSON form: the keys always written, the conditions of the
// others, lenient reading with its clamps and older forms, and round trips.
#include "RecipeTestUtil.h"

#include "recipe/CurvesJson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>
#include <limits>

// Checks recipeToJson and recipeFromJson from both ends: fixed key lists, tables of single
// changes, one full recipe taken out and back, and numbers that JSON text can't hold. Qt Test runs
// the private slots in order and calls a slot ending in _data first to fill the table for its
// partner. A RecipeChange in a row is a small edit that recipeWith turns into a whole recipe, so a
// reading row states only what differs from the default and the comparison covers the rest.
// Writing rows check chosen keys instead.
class TestRecipeJson : public QObject {
    Q_OBJECT
private slots:
    void defaultRecipeWritesTheAlwaysKeys();
    void emptyOrForeignObjectReadsAsDefault();
    void reading_data();
    void reading();
    void writing_data();
    void writing();
    void everySectionSurvivesARoundTrip();
    void numbersAreWrittenShortest();
    void nonFiniteNumbersNeverEnterARecipe();
    void newIdIsAnUpperCaseUuid();
    void outOfRangeNumbersClamped_data();
    void outOfRangeNumbersClamped();
};

// Compares the whole key set, so a key that appears or goes missing in the default's JSON fails
// here. A new field must either be left out at its default or be added to this list and its count.
void TestRecipeJson::defaultRecipeWritesTheAlwaysKeys()
{
    const QStringList always{"filmStock",
                             "printStock",
                             "exposureEV",
                             "autoExposure",
                             "rawAutoExposure",
                             "brightness",
                             "density",
                             "autoDensity",
                             "grade",
                             "autoGrade",
                             "shadowGrade",
                             "highlightGrade",
                             "shadows",
                             "highlights",
                             "toe",
                             "shoulder",
                             "toeWidth",
                             "shoulderWidth",
                             "snap",
                             "gradeTrim",
                             "toeTrim",
                             "shoulderTrim",
                             "snapTrim",
                             "filterShiftY",
                             "filterShiftM",
                             "shadowCMY",
                             "highlightCMY",
                             "preflashExposure",
                             "preflashY",
                             "preflashM",
                             "densityCurveGamma",
                             "couplersEnabled",
                             "couplersAmount",
                             "couplersDiffusion",
                             "halationEnabled",
                             "halationAmount",
                             "halationScale",
                             "scatterAmount",
                             "scatterScale",
                             "grainEnabled",
                             "grainAmount",
                             "grainScale",
                             "glareEnabled",
                             "glareAmount",
                             "masks",
                             "normalizeToBase",
                             "outputColorSpace",
                             "gamutCompress",
                             "filmFormat"};
    // Pins the length of the list itself, so that an edit to it has to be made in two places.
    QCOMPARE(always.size(), 49);
    const QJsonObject o = recipeToJson(Recipe{});
    QStringList keys = o.keys();
    QStringList expected = always;
    // QJsonObject returns its keys sorted, so the list, kept in reading order above, is sorted
    // before the comparison.
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(o.value("masks").toArray().size(), 0);
    // The size check alone would pass with the key missing or of another type, because toArray
    // then gives an empty array. This line proves that an empty list is really written.
    QVERIFY(o.value("masks").isArray());
    QCOMPARE(o.value("filmStock").toString(), QString("kodak_portra_400"));
    QCOMPARE(o.value("grade").toDouble(), 115.0);
    // The triples are written whole even at zero, with red, green and blue for trims and cyan,
    // magenta and yellow for filter colours.
    QCOMPARE(o.value("toeTrim").toObject(), jsonObject(R"({"blue": 0, "green": 0, "red": 0})"));
    QCOMPARE(o.value("shadowCMY").toObject(), jsonObject(R"({"cyan": 0, "magenta": 0, "yellow": 0})"));
}

void TestRecipeJson::emptyOrForeignObjectReadsAsDefault()
{
    COMPARE_RECIPES(recipeFromJson(QJsonObject{}), Recipe{});
    // Keys that mean nothing at the top level are passed over without an error. smartContrast
    // counts only inside dynamicRange, and geometryActive is worked out from frameGeometry, so
    // neither may change the recipe here.
    COMPARE_RECIPES(recipeFromJson(jsonObject(R"({"name": "x", "smartContrast": 5, "layerPass": 1,
                                                  "geometryActive": true})")),
                    Recipe{});
    // What the default writes reads back as the default.
    COMPARE_RECIPES(recipeFromJson(recipeToJson(Recipe{})), Recipe{});
}

// Each row gives a JSON object and the change it should make to a default recipe. An empty change,
// {}, says that the input leaves no trace, which is how ignored values are tested.
void TestRecipeJson::reading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<RecipeChange>("expected");

    const auto row = [](const char *name, const char *json, RecipeChange change) {
        // The QByteArray is built explicitly because Qt Test stores a bare const char * as a
        // QString, which wouldn't match the column's type.
        QTest::newRow(name) << QByteArray(json) << change;
    };
    // Typed getters: only a value of the right JSON type is taken.
    row("number as text is ignored", R"({"exposureEV": "1.5"})", {});
    row("whole number is a double", R"({"exposureEV": 1})", [](Recipe &r) { r.exposureEV = 1; });
    row("null is ignored", R"({"exposureEV": null})", {});
    // With a conversion, 0 would turn autoExposure off, and everySection uses off as the value
    // away from the default. The row therefore fails if numbers are ever taken as switches.
    row("number is not a bool", R"({"autoExposure": 0})", {});
    row("number is not a text", R"({"filmStock": 12})", {});
    row("text is not a number", R"({"grade": "120"})", {});
    row("number is not autoGrade", R"({"autoGrade": 1})", {});
    row("text is not noFilm", R"({"noFilm": "true"})", {});
    // One object mixes values beyond both ends with a good one: exposure 12 comes down to 5, grade
    // 20 goes up to 50, and the glare passes unchanged. Clamping one field must not disturb its
    // neighbours.
    row("exposure and paper grade clamped, others kept",
        R"({"exposureEV": 12, "grade": 20, "glareAmount": 0.3})", [](Recipe &r) {
            r.exposureEV = 5;
            r.grade = 50; // the hardest grade printed
            r.glareAmount = 0.3;
        });
    // Stock ids aren't checked against a list while reading, so a recipe naming a film that isn't
    // known keeps its name.
    row("unknown stock id kept", R"({"filmStock": "no_such_film"})",
        [](Recipe &r) { r.filmStock = "no_such_film"; });
    // Triples read member by member.
    row("trim takes its numbers", R"({"gradeTrim": {"red": 0.1, "blue": "x"}})",
        [](Recipe &r) { r.gradeTrim.red = 0.1; });
    // A triple that isn't an object is ignored as a whole. An array isn't read by position, even
    // with three numbers in it.
    row("trim that is a number", R"({"gradeTrim": 5, "toeTrim": [1, 2, 3]})", {});
    row("cmy triple", R"({"highlightCMY": {"yellow": -3}})", [](Recipe &r) { r.highlightCMY.yellow = -3; });
    // Optionals.
    row("cameraSharpness false is set", R"({"cameraSharpness": false})",
        [](Recipe &r) { r.cameraSharpness = false; });
    // False and unset are different states for these fields. The reader must keep an explicit
    // false, just as the writer must put it out.
    row("scanFilm false is set", R"({"scanFilm": false})", [](Recipe &r) { r.scanFilm = false; });
    row("processingTemperature as text", R"({"processingTemperature": "70"})", {});
    row("processingTemperature", R"({"processingTemperature": 21.5})",
        [](Recipe &r) { r.processingTemperature = 21.5; });
    // Empty text counts as a chosen value and isn't folded into unset.
    row("empty lensFilter is set", R"({"lensFilter": ""})", [](Recipe &r) { r.lensFilter = ""; });
    // Clamps.
    row("intensity above", R"({"intensity": 200})", [](Recipe &r) { r.intensity = 150; });
    // Together with the row above this fixes the range at 0 to 150, both ends reached by clamping.
    row("intensity below", R"({"intensity": -5})", [](Recipe &r) { r.intensity = 0; });
    // Only saturation is limited, so 12 becomes 9 while density keeps 30. A shared limit for the
    // whole group would break this row.
    row("scan correction clamps saturation only", R"({"scanCorrection": {"saturation": 12, "density": 30}})",
        [](Recipe &r) {
            r.scanCorrection.saturation = 9;
            r.scanCorrection.density = 30;
        });
    // A fraction is not rounded, and 4e10, too large for a 32-bit integer, is not clamped. Both
    // count as missing and leave the defaults.
    row("scan correction needs whole numbers", R"({"scanCorrection": {"cyan": 2.5, "magenta": 4e10}})", {});
    row("colour noise above", R"({"colorNoise": 150})", [](Recipe &r) { r.colorNoise = 100; });
    row("colour noise below", R"({"colorNoise": -1})", [](Recipe &r) { r.colorNoise = 0; });
    row("luminance noise above", R"({"luminanceNoise": 250})", [](Recipe &r) { r.luminanceNoise = 100; });
    // Too short a list is dropped as a whole, since eight numbers can't fill the mixer's nine
    // places. The colour mixer's bands below are more lenient.
    row("channel mixer of eight", R"({"channelMixer": [1, 2, 3, 4, 5, 6, 7, 8]})", {});
    // Each entry is limited to -200 to 200, so 300 becomes 200 and -250 becomes -200. The text in
    // the eighth place reads as 0 and doesn't spoil the other eight entries.
    row("channel mixer clamps", R"({"channelMixer": [300, 0, 0, 0, 100, 0, 0, "x", -250]})",
        [](Recipe &r) { r.channelMixer = {200, 0, 0, 0, 100, 0, 0, 0, -200}; });
    row("infrared 21", R"({"infrared": 21})", [](Recipe &r) { r.infrared = 21; });
    // The field takes particular whole numbers, not a range: 12 survives in everySection and 21 in
    // the row above, while 20 and 13, lying between them, are dropped and not moved to the nearest
    // accepted one.
    row("infrared 20", R"({"infrared": 20})", {});
    row("infrared 13", R"({"infrared": 13})", {});
    // Rounding down would give 12, which is accepted, so this row shows that a fraction is refused
    // before the value is looked up.
    row("infrared fraction", R"({"infrared": 12.5})", {});
    row("infrared as text", R"({"infrared": "21"})", {});
    row("skin tone empty", R"({"skinTone": {}})", {});
    // The lower limit of range is 5, not 0, so 2 is raised to 5, and lightnessEven is cut from 300
    // to 100.
    row("skin tone range", R"({"skinTone": {"range": 2, "lightnessEven": 300, "picked": true}})",
        [](Recipe &r) {
            r.skinTone.range = 5;
            r.skinTone.lightnessEven = 100;
            r.skinTone.picked = true;
        });
    // The hue is clamped and not wrapped round the circle: 400 becomes 360, where wrapping would
    // give 40. The fractional iteration count is ignored and keeps its default, while the
    // threshold of -2 is within reach and stays.
    row("filmic highlights", R"({"filmicHighlights": {"fillHue": 400, "threshold": -2, "iterations": 2.5}})",
        [](Recipe &r) {
            r.filmicHighlights.fillHue = 360;
            r.filmicHighlights.threshold = -2;
        });
    // A short list fills the bands from the front and leaves the rest at their defaults. Each
    // value is held within -100 to 100.
    row("colour mixer bands", R"({"colorMix": {"hue": [150, -150]}})", [](Recipe &r) {
        r.colorMix.hue[0] = 100;
        r.colorMix.hue[1] = -100;
    });
    // There are eight bands, so the ninth and tenth numbers are dropped and the first eight still
    // count.
    row("colour mixer ten bands", R"({"colorMix": {"luminance": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}})",
        [](Recipe &r) { r.colorMix.luminance = {1, 2, 3, 4, 5, 6, 7, 8}; });
    // Older forms.
    row("dust without hair", R"({"dust": {"amount": 20}})", [](Recipe &r) {
        r.dust.amount = 20;
        // When the hair key is missing, hair takes the amount, here 20, so the older form with a
        // single value keeps its effect.
        r.dust.hair = 20;
    });
    // The test is for the key and not for a usable value: a null hair is present, so the amount
    // isn't copied and hair stays at 0.
    row("dust with null hair", R"({"dust": {"amount": 20, "hair": null}})",
        [](Recipe &r) { r.dust.amount = 20; });
    row("border colour spelling", R"({"border": {"style": "thin", "colour": "black"}})", [](Recipe &r) {
        r.border.style = Recipe::Border::Thin;
        // The colour is held as a flag, with true for black and false for white.
        r.border.color = true;
    });
    // When both spellings are present, color decides. White is the default, so only the style
    // differs; had the older spelling won, the flag would be true.
    row("border color wins", R"({"border": {"style": "square", "color": "white", "colour": "black"}})",
        [](Recipe &r) { r.border.style = Recipe::Border::Square; });
    // Style names match by exact case, and a frame must be text. With both refused, the border is
    // still the default one.
    row("border style case", R"({"border": {"style": "Gallery", "frame": 4}})", {});
    row("curves of RAW Edit",
        R"({"noFilm": true, "curves": {"red": [{"x": 0, "y": 0.1}, {"x": 1, "y": 1}]}})", [](Recipe &r) {
            // With noFilm true and no rawCurves key, the curves belong to the RAW side and land in
            // rawCurves, leaving curves unset. The reader therefore needs noFilm to place them.
            r.noFilm = true;
            r.rawCurves = PrintCurves{};
            r.rawCurves->red = {{0, 0.1}, {1, 1}};
        });
    // Here the film is in use, so the same key stays in curves. An empty object still sets the
    // optional, to curves with default contents.
    row("curves of Film Edit", R"({"noFilm": false, "curves": {}})",
        [](Recipe &r) { r.curves = PrintCurves{}; });
    // A noFilm that isn't a bool is ignored, so the recipe keeps its default of false and the
    // curves go to the film side.
    row("curves with noFilm not a bool", R"({"noFilm": 1, "curves": {}})",
        [](Recipe &r) { r.curves = PrintCurves{}; });
    // Once rawCurves is present, curves is taken at its word even with noFilm true. Without this
    // rule, a recipe holding both sets would lose one on reading.
    row("both curves", R"({"noFilm": true, "curves": {}, "rawCurves": {"luma": [{"x": 0, "y": 1}]}})",
        [](Recipe &r) {
            r.noFilm = true;
            r.curves = PrintCurves{};
            r.rawCurves = PrintCurves{};
            r.rawCurves->luma = {{0, 1}};
        });
    // The object's mere presence switches the tone on when it has no active key. The deghost row
    // below shows that an explicit false is respected.
    row("hdr tone object reads active", R"({"hdrTone": {}})", [](Recipe &r) { r.hdrTone.active = true; });
    // The fraction is ignored, so deghost keeps its default of 2, while the tone is still active
    // because its object is there.
    row("hdr deghost fraction", R"({"hdrTone": {"merge": {"deghost": 1.5}}})",
        [](Recipe &r) { r.hdrTone.active = true; });
    // Settings are read even when the tone is inactive. The source that isn't text becomes an
    // empty string and isn't removed, so the later sources would keep their places.
    row("hdr deghost", R"({"hdrTone": {"active": false, "merge": {"deghost": 3, "sources": ["a", 1]}}})",
        [](Recipe &r) {
            r.hdrTone.deghost = 3;
            r.hdrTone.sources = {"a", ""};
        });
    // A bad member falls back alone: highlightsRange stays at its default of 50 and exposure is
    // still taken.
    row("hdr values fall back", R"({"hdrTone": {"values": {"highlightsRange": "x", "exposure": 1}}})",
        [](Recipe &r) {
            r.hdrTone.active = true;
            r.hdrTone.values.exposure = 1;
        });
    // Effects.
    row("effects empty object", R"({"effects": {}})", [](Recipe &r) { r.effects = GlowLook{}; });
    // Blend names are compared with their case, so Screen isn't screen and the default, lighten,
    // remains. The effects are set nevertheless, since their object is present.
    row("bloom blend mis-cased", R"({"effects": {"bloom": {"blend": "Screen"}}})",
        [](Recipe &r) { r.effects = GlowLook{}; });
    // A blend outside the accepted names is dropped without losing the haze beside it.
    row("bloom blend other mode", R"({"effects": {"bloom": {"blend": "multiply", "haze": 5}}})",
        [](Recipe &r) {
            r.effects = GlowLook{};
            r.effects->bloom.haze = 5;
        });
    // The glow here is a number where an object is expected. It is ignored and the bloom next to
    // it is still read.
    row("bloom blend screen", R"({"effects": {"bloom": {"blend": "screen"}, "glow": 3}})", [](Recipe &r) {
        r.effects = GlowLook{};
        r.effects->bloom.blend = "screen";
    });
    // Unlike the trims, which accept members one at a time, a tint without all three channels is
    // ignored. Mixing 0.5, 0.5 with the default blue would give a colour that nobody chose.
    row("tint taken only whole", R"({"effects": {"halation": {"tint": {"r": 0.5, "g": 0.5}}}})",
        [](Recipe &r) { r.effects = GlowLook{}; });
    row("tint", R"({"effects": {"halation": {"tint": {"r": 0.5, "g": 0.5, "b": 0}, "haloOnly": true}}})",
        [](Recipe &r) {
            r.effects = GlowLook{};
            r.effects->halation.tint = {0.5, 0.5, 0};
            r.effects->halation.haloOnly = true;
        });
    // Tone records.
    row("digital text", R"({"digital": {"contrast": "20"}})", {});
    row("digital keeps vibrance", R"({"digital": {"vibrance": 30}})",
        [](Recipe &r) { r.digital.vibrance = 30; });
    // The film side has no vibrance or saturation in its JSON, so both are passed over, whereas
    // the digital record above keeps its vibrance.
    row("film basic drops vibrance", R"({"filmBasic": {"contrast": 10, "vibrance": 30, "saturation": 5}})",
        [](Recipe &r) { r.filmBasic.contrast = 10; });
    // Detail, grading and geometry.
    row("panels off", R"({"panelsOff": ["Vignette", 3, "Vignette"]})", [](Recipe &r) {
        // The entry that isn't text becomes an empty string, and the repeated name stays. The
        // reader neither filters the list nor removes duplicates.
        r.panelsOff = {"Vignette", "", "Vignette"};
    });
    row("dynamic range fallback", R"({"dynamicRange": {"amount": "x", "smartContrast": 20}})",
        [](Recipe &r) { r.dynamicRange.smartContrast = 20; });
    // A partial object changes only what it names; the radius and masking keep their defaults and
    // don't fall to zero.
    row("sharpening keeps defaults", R"({"sharpening": {"amount": 60}})",
        [](Recipe &r) { r.sharpening.amount = 60; });
    row("grade wheel fallback", R"({"colorGrade": {"shadows": {"hue": "x", "saturation": 10}}})",
        [](Recipe &r) { r.colorGrade.shadows.saturation = 10; });
    row("geometry makes it active", R"({"frameGeometry": {"constrainPerspective": false}})", [](Recipe &r) {
        r.frameGeometry.constrainPerspective = false;
        // Nothing in the JSON says that the geometry is active. The reader concludes it from a
        // geometry that differs from the default.
        r.geometryActive = true;
    });
    // The key is present but its content equals the default, so the geometry isn't counted as
    // active. Presence alone decides for hdrTone, not here.
    row("default geometry is not active", R"({"frameGeometry": {"aspect": "Original"}})", {});
}

// Whole recipes are compared, so a row also fails when reading touches a field that the row
// doesn't name.
void TestRecipeJson::reading()
{
    QFETCH(QByteArray, json);
    QFETCH(RecipeChange, expected);
    COMPARE_RECIPES(recipeFromJson(jsonObject(json)), recipeWith(expected));
}

// Each row lists keys that must have exactly the given values and keys that must not appear. Keys
// in neither list go unchecked, so rows needn't repeat those that are always written.
void TestRecipeJson::writing_data()
{
    QTest::addColumn<RecipeChange>("change");
    QTest::addColumn<QByteArray>("present"); // keys written with these values
    QTest::addColumn<QStringList>("absent");

    const auto row = [](const char *name, RecipeChange change, const char *present, QStringList absent) {
        // The wrapping in QByteArray matches the column's type, as in the reading table.
        QTest::newRow(name) << change << QByteArray(present) << absent;
    };
    row("film switches written when on",
        [](Recipe &r) { r.noFilm = r.labPrinted = r.convertNegative = true; },
        R"({"noFilm": true, "labPrinted": true, "convertNegative": true})", {});
    row("halation saturation 1 is default", [](Recipe &r) { r.halationSaturation = 1.0; }, "{}",
        {"halationSaturation"});
    // A small step from the default is enough for the key to be written, so no tolerance hides it.
    row("halation saturation 0.99", [](Recipe &r) { r.halationSaturation = 0.99; },
        R"({"halationSaturation": 0.99})", {});
    row("camera sharpness false", [](Recipe &r) { r.cameraSharpness = false; },
        R"({"cameraSharpness": false})", {});
    row("intensity 100", [](Recipe &r) { r.intensity = 100; }, "{}", {"intensity"});
    row("dust", [](Recipe &r) { r.dust.amount = r.dust.hair = 20; },
        R"({"dust": {"amount": 20, "hair": 20, "seed": 0}})", {});
    // The seed alone makes the group appear, and the group is then complete, zeros included.
    // Writing hair each time also keeps the reader from filling it with the amount.
    row("dust seed alone", [](Recipe &r) { r.dust.seed = 7; },
        R"({"dust": {"amount": 0, "hair": 0, "seed": 7}})", {});
    row("scan correction", [](Recipe &r) { r.scanCorrection.yellow = -2; },
        R"({"scanCorrection": {"density": 0, "cyan": 0, "magenta": 0, "yellow": -2, "contrast": 0,
            "saturation": 0}})",
        {});
    // Effects that are set but untouched are still written in full, because being set differs from
    // being unset even when the values are the defaults.
    row("effects default", [](Recipe &r) { r.effects = GlowLook{}; },
        R"({"effects": {"bloom": {"enabled": true, "amount": 100, "size": 45, "threshold": 80, "softness": 100,
                                  "blend": "lighten", "haze": 0},
                        "glow": {"enabled": false, "amount": 30, "size": 40, "threshold": 50},
                        "halation": {"enabled": false, "amount": 40, "size": 52, "threshold": 83,
                                     "tint": {"r": 1, "g": 0.3, "b": 0.05}, "haloOnly": false}}})",
        {});
    row("border thin black",
        [](Recipe &r) {
            r.border.style = Recipe::Border::Thin;
            r.border.color = true;
        },
        R"({"border": {"style": "thin", "color": "black"}})", {});
    // A frame is reason enough to write the border, even with the style none. The colour comes
    // along as white.
    row("border frame only", [](Recipe &r) { r.border.frame = "Edge 1"; },
        R"({"border": {"style": "none", "color": "white", "frame": "Edge 1"}})", {});
    // A style number with no name is written as none. The border still appears, because 9 isn't
    // the default style.
    row("border style out of range", [](Recipe &r) { r.border.style = 9; },
        R"({"border": {"style": "none", "color": "white"}})", {});
    // The colour has nothing to act on without a style or a frame, so it isn't written and doesn't
    // survive saving.
    row("border colour alone", [](Recipe &r) { r.border.color = true; }, "{}", {"border"});
    row("film recover range needs recover", [](Recipe &r) { r.filmRecoverRange = 70; }, "{}",
        {"filmRecover", "filmRecoverRange"});
    // The range is left out while it is at its default, even though the recovery it depends on is
    // there.
    row("film recover", [](Recipe &r) { r.filmRecover = -40; }, R"({"filmRecover": -40})",
        {"filmRecoverRange"});
    row("lens filter empty", [](Recipe &r) { r.lensFilter = ""; }, R"({"lensFilter": ""})", {});
    row("scan film false", [](Recipe &r) { r.scanFilm = false; }, R"({"scanFilm": false})", {});
    // The object must match exactly, so this also proves that the record's other members are left
    // out while at their defaults.
    row("digital vibrance", [](Recipe &r) { r.digital.vibrance = 30; },
        R"({"digital": {"contrast": 0, "highlights": 0, "shadows": 0, "whites": 0, "blacks": 0, "vibrance": 30,
                        "saturation": 0}})",
        {});
    row("film basic",
        [](Recipe &r) {
            r.filmBasic.contrast = 10;
            // Set on purpose to show that the writer leaves this member out of the film record, in
            // step with the reader, which ignores it.
            r.filmBasic.vibrance = 30;
        },
        R"({"filmBasic": {"contrast": 10, "highlights": 0, "shadows": 0, "whites": 0, "blacks": 0,
            "whitesRange": 50, "lightness": 0, "blacksRange": 50, "deepness": 0, "highlightsIntensity": 0,
            "highlightsRange": 50, "shadowsRange": 50}})",
        {});
    row("vignette off hides its midpoint", [](Recipe &r) { r.vignetteMidpoint = 30; }, "{}",
        {"vignette", "vignetteMidpoint", "vignetteFeather"});
    // The two dependants differ: the midpoint is written with every vignette, even at its default
    // of 50, while the feather also has to be changed from its own default.
    row("vignette on", [](Recipe &r) { r.vignette = -20; }, R"({"vignette": -20, "vignetteMidpoint": 50})",
        {"vignetteFeather"});
    row("raw highlights opposed", [](Recipe &r) { r.rawHighlights = "opposed"; }, "{}", {"rawHighlights"});
    row("raw highlights classic", [](Recipe &r) { r.rawHighlights = "classic"; },
        R"({"rawHighlights": "classic"})", {});
    // The defaults are opposite, on for the correction and off for the aberration, so each switch
    // is written when turned from its own default.
    row("lens switches",
        [](Recipe &r) {
            r.lensCorrection = false;
            r.removeChromaticAberration = true;
        },
        R"({"lensCorrection": false, "removeChromaticAberration": true})", {});
    // Until a colour has been picked the whole record is withheld, even with other members
    // changed, so the 40 is lost on writing.
    row("skin tone not picked", [](Recipe &r) { r.skinTone.hueUniformity = 40; }, "{}", {"skinTone"});
    row("skin tone picked", [](Recipe &r) { r.skinTone.picked = true; },
        R"({"skinTone": {"picked": true, "hue": 0, "chroma": 0, "lightness": 0, "range": 30, "hueUniformity": 0,
            "saturationUniformity": 0, "lightnessUniformity": 0, "lightnessEven": 0}})",
        {});
    // The two masks are independent: switching one on must not bring the other into the JSON.
    row("flash mask", [](Recipe &r) { r.flashMask.enabled = true; },
        R"({"flashMask": {"enabled": true, "range": 50, "feather": 50, "smoothness": 50}})",
        {"recoveryMask"});
    row("channel mixer", [](Recipe &r) { r.channelMixer[1] = 10; },
        R"({"channelMixer": [100, 10, 0, 0, 100, 0, 0, 0, 100]})", {});
    row("infrared", [](Recipe &r) { r.infrared = 25; }, R"({"infrared": 25})", {});
    // Zero is a set value here and not the default, so leaving it out would bring the default back
    // on reading.
    row("colour noise", [](Recipe &r) { r.colorNoise = 0; }, R"({"colorNoise": 0})", {});
    row("filmic highlights", [](Recipe &r) { r.filmicHighlights.iterations = 3; },
        R"({"filmicHighlights": {"threshold": 0, "transition": 3, "bloomReconstruct": 100, "grayColorful": 100,
            "structureTexture": 0, "noise": 0.2, "iterations": 3, "fillHue": 210, "fillAmount": 0}})",
        {});
    row("smart contrast", [](Recipe &r) { r.dynamicRange.smartContrast = 20; },
        R"({"dynamicRange": {"amount": 0, "highlights": 0, "shadows": 0, "smartContrast": 20}})", {});
    // The high pass keys are absent while they are at their defaults. The next row changes one of
    // them, and then all three are written with the amount at its default of 40.
    row("sharpening amount", [](Recipe &r) { r.sharpening.amount = 60; },
        R"({"sharpening": {"amount": 60, "radius": 1, "masking": 0}})", {});
    row("sharpening high pass", [](Recipe &r) { r.sharpening.highPassSoft = true; },
        R"({"sharpening": {"amount": 40, "radius": 1, "masking": 0, "highPass": 0, "highPassRadius": 4,
            "highPassSoft": true}})",
        {});
    row("local contrast radius", [](Recipe &r) { r.localContrast.clarityRadius = 60; },
        R"({"localContrast": {"shadows": 0, "midtones": 0, "highlights": 0, "fine": 0, "clarityRadius": 60,
            "punchRadius": 50, "shadowsRadius": 50, "midtonesRadius": 50, "highlightsRadius": 50}})",
        {});
    // An inactive tone isn't written, so its changed exposure disappears. Otherwise the reader,
    // which takes an object without an active key as active, would depend on that key being there.
    row("hdr tone inactive", [](Recipe &r) { r.hdrTone.values.exposure = 2; }, "{}", {"hdrTone"});
    // Once active, everything is written, with the automatic values under auto and the merge
    // settings in a nested object.
    row("hdr tone active", [](Recipe &r) { r.hdrTone.active = true; },
        R"({"hdrTone": {"active": true, "automatic": false,
            "values": {"exposure": 0, "contrast": 0, "highlights": 0, "highlightsRange": 50, "shadows": 0,
                       "whites": 0, "midHighlights": 0, "blacks": 0},
            "auto": {"exposure": 0, "contrast": 0, "highlights": 0, "highlightsRange": 50, "shadows": 0,
                     "whites": 0, "midHighlights": 0, "blacks": 0},
            "merge": {"sources": [], "darkBlend": 30, "edges": 50, "shadowNoise": 0.65, "deghost": 2,
                      "align": true, "baked": false}}})",
        {});
    row("defringe edge", [](Recipe &r) { r.defringe.edgeColor = 5; },
        R"({"defringe": {"purpleAmount": 0, "purpleHue": 0, "greenAmount": 0, "greenHue": 0, "edgeColor": 5}})",
        {});
    // A hue without saturation tints nothing, so the grade counts as unchanged. The next row adds
    // saturation, and the hue of 40 is then written with it.
    row("colour grade hue alone", [](Recipe &r) { r.colorGrade.midtones.hue = 40; }, "{}", {"colorGrade"});
    row("colour grade",
        [](Recipe &r) {
            r.colorGrade.midtones.hue = 40;
            r.colorGrade.midtones.saturation = 10;
        },
        R"({"colorGrade": {"shadows": {"hue": 0, "saturation": 0, "luminance": 0},
            "midtones": {"hue": 40, "saturation": 10, "luminance": 0},
            "highlights": {"hue": 0, "saturation": 0, "luminance": 0}, "balance": 0, "blending": 50}})",
        {});
    row("calibration", [](Recipe &r) { r.calibration.shadowsTint = -4; },
        R"({"calibration": {"redHue": 0, "redSaturation": 0, "greenHue": 0, "greenSaturation": 0, "blueHue": 0,
            "blueSaturation": 0, "shadowsTint": -4}})",
        {});
    row("parametric curve", [](Recipe &r) { r.parametricCurve.split2 = 60; },
        R"({"parametricCurve": {"highlights": 0, "lights": 0, "darks": 0, "shadows": 0, "split1": 25,
            "split2": 60, "split3": 75}})",
        {});
    row("panels off",
        [](Recipe &r) {
            r.panelsOff = {"Vignette", "Border"};
        },
        R"({"panelsOff": ["Vignette", "Border"]})", {});
    // The flag has no key of its own. With a default geometry there is nothing to write, and on
    // reading the flag would come back as false.
    row("geometry active alone", [](Recipe &r) { r.geometryActive = true; }, "{}", {"frameGeometry"});
    // The key is always written, but JSON has no form for NaN, so its value becomes null. The
    // reader ignores null and returns to the default.
    row("not a number", [](Recipe &r) { r.exposureEV = std::numeric_limits<double>::quiet_NaN(); },
        R"({"exposureEV": null})", {});
    row("empty lists", {}, "{}",
        {"exposureGradients", "spots", "panelsOff", "curves", "rawCurves", "effects"});
}

void TestRecipeJson::writing()
{
    QFETCH(RecipeChange, change);
    QFETCH(QByteArray, present);
    QFETCH(QStringList, absent);
    const QJsonObject written = recipeToJson(recipeWith(change));
    const QJsonObject expected = jsonObject(present);
    // A missing key gives an undefined value, which equals none of the expected ones, so this loop
    // checks presence as well. With {} it does nothing and only the absent list counts.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // The value found is printed before the comparison, because a failing QCOMPARE leaves the
        // function at once.
        if (written.value(it.key()) != it.value())
            qWarning("%s: %s", qPrintable(it.key()),
                     compact(QJsonObject{{"got", written.value(it.key())}}).constData());
        QCOMPARE(written.value(it.key()), it.value());
    }
    for (const QString &key : absent)
        QVERIFY2(!written.contains(key), qPrintable(key));
}

// A recipe with every section away from its default, with finite numbers
// and with nothing that the writer leaves out while it is switched off.
static Recipe everySection()
{
    // Every value below must be one that the reader accepts unchanged: inside its range, a whole
    // number where needed, and a known name where names are checked. Otherwise the round trip
    // fails through clamping, not through a lost field. The braced lists fill members by position,
    // so a member added or moved in such a type shifts the numbers here.
    Recipe r;
    r.filmStock = "ilford_hp5";
    r.noFilm = true;
    r.digital = {1, 2, 3, 4, 5, 6, 7, 51, 9, 52, 11, 53, 13, 14, 15, 54, 55, 0.5, 19, 20};
    r.printStock = "ilford_mg";
    // A third has no exact decimal form, so it returns unchanged only if the text carries enough
    // digits.
    r.exposureEV = 1.0 / 3;
    r.autoExposure = false;
    r.polarizer = 40;
    r.polarizerHalo = 10;
    r.rawAutoExposure = true;
    r.lensFilter = "orange";
    ExposureGradient g;
    g.id = "G1";
    g.pointCount = 3;
    g.points[2] = {0.1, 0.9};
    g.shape = 1;
    g.feather = 0.25;
    g.inverted = true;
    // The second gradient has only its id set, so the list tests order and a nearly default entry
    // beside a changed one.
    r.exposureGradients = {g, ExposureGradient{}};
    r.exposureGradients[1].id = "G2";
    r.frameGeometry.quarterTurns = 1;
    r.frameGeometry.mirrored = true;
    r.frameGeometry.straighten = -2.5;
    r.frameGeometry.crop = NormalizedRect{0.1, 0.2, 0.5, 0.6};
    r.frameGeometry.aspect = CropAspect::Custom;
    r.frameGeometry.portrait = false;
    r.frameGeometry.customWidth = 7;
    r.frameGeometry.customHeight = 5;
    r.frameGeometry.perspectiveVertical = 12;
    r.frameGeometry.perspectiveHorizontal = -3;
    r.frameGeometry.constrainPerspective = false;
    // Must be true because the reader derives it from the changed geometry above. Left at false,
    // the recipe that comes back would differ.
    r.geometryActive = true;
    r.brightness = 0.1;
    r.density = -0.7;
    r.autoDensity = r.autoGrade = r.labPrinted = r.convertNegative = true;
    r.grade = 100;
    r.exposureCharacter = 1.5;
    r.shadowGrade = -10;
    r.highlightGrade = 10;
    r.shadows = 0.2;
    r.highlights = -0.2;
    r.toe = 0.3;
    r.shoulder = -0.3;
    r.toeWidth = 1.2;
    r.shoulderWidth = 0.8;
    r.snap = 0.1;
    r.gradeTrim = {1, 2, 3};
    r.toeTrim = {0.4, 0.5, 0.6};
    r.shoulderTrim = {0.7, 0.8, 0.9};
    r.snapTrim = {-0.1, -0.2, -0.3};
    r.filterShiftY = 5;
    r.filterShiftM = -5;
    r.shadowCMY = {1, 2, 3};
    r.highlightCMY = {-1, -2, -3};
    r.preflashExposure = 0.1;
    r.preflashY = 2;
    r.preflashM = 3;
    r.densityCurveGamma = 1.3;
    r.couplersEnabled = false;
    r.couplersAmount = 1.5;
    r.couplersDiffusion = 2;
    r.halationEnabled = true;
    r.halationAmount = 2;
    r.halationScale = 3;
    r.scatterAmount = 0.5;
    r.scatterScale = 2;
    r.halationSaturation = 1.5;
    r.halationHue = -30;
    r.cameraSharpness = true;
    r.grainEnabled = false;
    r.grainAmount = 2;
    r.grainScale = 0.5;
    r.grainTone = 40;
    r.glareEnabled = true;
    r.glareAmount = 0.1;
    LocalMask m;
    m.id = "M1";
    m.name = "Sky";
    m.shape = LocalMask::Ai;
    m.aiKind = "object";
    m.points = {{0.1, 0.2}, {0.3, 0.4}};
    m.labels = {1, 0};
    m.strokes = {BrushStroke{{{0.5, 0.5}, {0.6, 0.6}}, 0.05, true, 0.5, 0.25}};
    m.stops = -0.5;
    m.feather = 0.1;
    m.grade = 10;
    m.inverted = true;
    m.enabled = false;
    m.effect = "highlights";
    m.recovery = -50;
    m.role = "vignette";
    m.refineSmooth = 10;
    m.refineContrast = 20;
    m.refineShift = -30;
    m.range = {"brightness", 10, 90, 20, 60, 5, -5, 30, true};
    m.look.clarity = 10;
    m.look.punch = 20;
    m.look.vibrance = 30;
    m.look.saturation = 40;
    m.look.colorMix.saturation[3] = 20;
    m.look.colorGrade.highlights = {200, 30, -10};
    m.look.calibration.blueHue = 5;
    // An optional inside the mask's look, set but with default contents: being set has to survive
    // at this depth too.
    m.look.effects = GlowLook{};
    m.look.basic.contrast = 20;
    m.look.curves = PrintCurves{};
    m.look.curves->luma = {{0, 0.1}, {1, 0.9}};
    m.look.edges.edgeHalo = 10;
    m.look.edges.edgeWidth = 30;
    r.masks = {m};
    Spot s;
    s.x = 0.2;
    s.sx = 0.3;
    s.mode = "clone";
    s.path = {{0.2, 0.5}, {0.25, 0.5}};
    s.on = false;
    r.spots = {s, Spot{}};
    r.effects = GlowLook{};
    r.effects->bloom.blend = "add";
    r.effects->halation.tint = {0.9, 0.2, 0.1};
    r.curves = PrintCurves{};
    r.curves->rgb = {{0, 0}, {0.5, 0.6}, {1, 1}};
    // Both curve sets are needed because noFilm is true above. With only curves set, the reader
    // would take it for the older form and move it to rawCurves.
    r.rawCurves = PrintCurves{};
    r.rawCurves->blue = {{0, 0.05}, {1, 1}};
    r.parametricCurve = {10, -10, 5, -5, 20, 55, 80};
    r.panelsOff = {"Vignette", "Border"};
    r.scanFilm = true;
    r.labScan = "frontier";
    r.scanCorrection = {1, 2, 3, 4, 5, 6};
    r.slideScanner = "coolscan";
    r.aiDenoise = 2;
    r.slideFade = 30;
    r.intensity = 120;
    // Hair differs from the amount, so the trip would fail if hair were refilled from it.
    r.dust = {10, 5, 42};
    r.normalizeToBase = false;
    r.outputColorSpace = "Display P3";
    r.gamutCompress = false;
    r.filmFormat = "120";
    r.processingTemperature = 18;
    // Must not be zero, or the midpoint and feather below would not be written. The film recovery
    // further down leads its range in the same way.
    r.vignette = -30;
    r.vignetteMidpoint = 40;
    r.vignetteFeather = 60;
    r.highlightRecovery = -20;
    r.dehaze = 15;
    r.clarity = 10;
    r.vibrance = 20;
    r.saturation = -10;
    r.punch = 5;
    r.colorContrast = 7;
    r.channelMixer = {90, 10, 0, 0, 100, 0, 5, 5, 90};
    r.infrared = 12;
    // The first member marks the colour as picked; without it the writer leaves the entire record
    // out.
    r.skinTone = {true, -20, 0.05, 0.7, 40, 10, 20, 30, 40};
    r.dynamicRange = {30, -10, 10, 5};
    r.filmRecover = -50;
    r.filmRecoverRange = 70;
    r.rawHighlights = "filmic";
    r.filmicHighlights = {-1, 2, 50, 60, 10, 0.3, 2, 180, 20};
    r.toneMapper = "sigmoid";
    r.rawAutoMatch = false;
    r.rawDemosaic = "rcd";
    r.sharpening = {60, 1.5, 20, 30, 8, true};
    r.flashMask = {true, 60, 40, 30};
    // This mask is off but its range is changed, and the range must still come back. Being
    // switched off doesn't withhold it, unlike the skin tone and the HDR tone.
    r.recoveryMask = {false, 70, 50, 50};
    r.colorMix.hue[7] = -40;
    r.cameraProfile = "Standard matrix";
    r.lensCorrection = false;
    r.removeChromaticAberration = true;
    r.lensVignetting = 100;
    r.lensProfile = "Some lens";
    r.noiseReduction = false;
    r.colorNoise = 40;
    r.luminanceNoise = 20;
    r.defringe = {10, -5, 20, 5, 30, 40, 60};
    // Without this the writer would skip the whole HDR record, and all the settings below would be
    // lost.
    r.hdrTone.active = true;
    r.hdrTone.automatic = true;
    r.hdrTone.values = {1, 2, 3, 40, 5, 6, 7, 8};
    r.hdrTone.autoValues = {-1, -2, -3, 60, -5, -6, -7, -8};
    r.hdrTone.sources = {"/pics/a.cr3", "/pics/b.cr3"};
    r.hdrTone.darkBlend = 40;
    r.hdrTone.edges = 60;
    r.hdrTone.shadowNoise = 0.5;
    r.hdrTone.deghost = 3;
    r.hdrTone.align = false;
    r.hdrTone.baked = true;
    r.localContrast = {1, 2, 3, 4, 60, 40, 30, 20, 70};
    r.colorGrade = {{10, 20, 30}, {40, 50, -60}, {70, 80, 90}, -20, 30};
    r.calibration = {1, 2, 3, 4, 5, 6, 7};
    // The two zeros stand where the digital record has 6 and 7. They are vibrance and saturation,
    // which aren't written for film, so any other value would be lost on the way.
    r.filmBasic = {1, 2, 3, 4, 5, 0, 0, 51, 9, 52, 11, 53, 13, 14, 15, 54, 55, 0.5, 19, 20};
    r.border = {Recipe::Border::Gallery, true, "Film edge"};
    return r;
}

// Goes once through the objects in memory and once through text. The first shows a field that is
// lost or renamed, the second a value that the text can't carry.
void TestRecipeJson::everySectionSurvivesARoundTrip()
{
    const Recipe source = everySection();
    COMPARE_RECIPES(recipeFromJson(recipeToJson(source)), source);
    // Through the indented text too, as the edits file stores it.
    const QByteArray text = QJsonDocument(recipeToJson(source)).toJson(QJsonDocument::Indented);
    COMPARE_RECIPES(recipeFromJson(QJsonDocument::fromJson(text).object()), source);
}

void TestRecipeJson::numbersAreWrittenShortest()
{
    Recipe r;
    r.exposureEV = 0.1 + 0.2; // not 0.3: the text must keep every bit
    const QByteArray text = compact(recipeToJson(r));
    // The comma after the number is part of the check: it shows that the digits end there, so
    // 115.0 or 0.030000000000000001 would not match.
    QVERIFY(text.contains("\"grade\":115,"));
    QVERIFY(text.contains("\"glareAmount\":0.03,"));
    QCOMPARE(recipeFromJson(QJsonDocument::fromJson(text).object()).exposureEV, 0.1 + 0.2);
}

// Infinity must act as a missing value and not as a very large one. Clamping it would give a
// limit, such as 5 for the exposure, where the default is expected.
void TestRecipeJson::nonFiniteNumbersNeverEnterARecipe()
{
    // Objects built in memory (a history being applied, a script) can hold
    // infinities that text never does; they read like missing values.
    const double inf = std::numeric_limits<double>::infinity();
    const QJsonObject o{{"exposureEV", inf},
                        {"intensity", -inf},
                        {"processingTemperature", inf},
                        {"channelMixer", QJsonArray{inf, 0, 0, 0, 1, 0, 0, 0, 1}},
                        {"dust", QJsonObject{{"amount", inf}, {"seed", inf}}},
                        {"skinTone", QJsonObject{{"range", inf}}}};
    const Recipe r = recipeFromJson(o);
    QCOMPARE(r.exposureEV, 0.0);
    // Minus infinity gives the default of 100, not the lower limit of 0 that -5 gets in the
    // reading table.
    QCOMPARE(r.intensity, 100.0);
    QVERIFY(!r.processingTemperature);
    // A bad mixer entry becomes 0, not the default of 100 for this place.
    QCOMPARE(r.channelMixer[0], 0.0);
    QCOMPARE(r.dust.amount, 0.0);
    // Hair has no key here and so follows the amount, which itself fell back to 0.
    QCOMPARE(r.dust.hair, 0.0);
    QCOMPARE(r.skinTone.range, 30.0);
    QVERIFY(recipeToJson(Recipe{}).value("exposureEV").isDouble());
    Recipe infinite;
    infinite.grade = inf;
    // The writer meets the same rule from the other side: the infinite grade leaves as null, and
    // reading that null restores 115.
    QVERIFY(recipeToJson(infinite).value("grade").isNull());
    QCOMPARE(recipeFromJson(recipeToJson(infinite)).grade, 115.0);
}

// Pins the exact form: 32 hexadecimal digits and four hyphens make 36 characters, with no braces
// and no lower case. Two calls in a row must also give different ids.
void TestRecipeJson::newIdIsAnUpperCaseUuid()
{
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    const std::string a = newId();
    const std::string b = newId();
    QVERIFY(a != b);
    QCOMPARE(a.size(), size_t(36));
    QVERIFY(form.match(QString::fromStdString(a)).hasMatch());
    QVERIFY(form.match(QString::fromStdString(b)).hasMatch());
}

// Numbers beyond a control's reach are brought back to its range when read.
void TestRecipeJson::outOfRangeNumbersClamped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // 1e308 is close to the largest double but finite, so it is clamped and not treated as missing
    // like infinity.
    QTest::newRow("exposure far up") << "exposureEV" << 1e308 << 5.0;
    QTest::newRow("exposure far down") << "exposureEV" << -1e308 << -5.0;
    // The control case: a value inside the range must pass unchanged.
    QTest::newRow("exposure in range") << "exposureEV" << -2.5 << -2.5;
    QTest::newRow("under/over exposed") << "exposureCharacter" << 9.0 << 3.0;
    QTest::newRow("brightness") << "brightness" << 1e308 << 0.2;
    QTest::newRow("print exposure, turned scale") << "density" << -1e308 << -3.0;
    // The lower limit is above zero, so a width of 0 is raised to 0.1.
    QTest::newRow("blacks range") << "toeWidth" << 0.0 << 0.1;
    QTest::newRow("whites range") << "shoulderWidth" << 1e308 << 3.0;
    QTest::newRow("shadow grade") << "shadowGrade" << 1e308 << 40.0;
}

// Reads one key and writes the recipe again, so the field is reached by its JSON name and a new
// row needs no code of its own.
void TestRecipeJson::outOfRangeNumbersClamped()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(double, expected);
    const QJsonObject read = recipeToJson(recipeFromJson(QJsonObject{{key, value}}));
    // A key left out by the writer would give 0, which no row expects, so a missing field can't
    // pass as a clamped one.
    QCOMPARE(read.value(key).toDouble(0.0), expected);
}

// The guiless main starts a QCoreApplication, so the tests run without a display. The moc output
// is included below it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRecipeJson)
#include "tst_recipe_json.moc"
