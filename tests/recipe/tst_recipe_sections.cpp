// Switching recipe sections off: the table of sections and the effective
// recipe that is rendered.

#include "recipe/RecipeSections.h"

#include <QTest>

namespace {

// Checks what effectiveRecipe() does with the section names in a recipe's panelsOff, and that the
// section table keeps its order and matches names exactly. Most tests start from busyRecipe(), let
// switchedOff() put names on a copy, and compare the result with the source or with
// default-constructed parts. Some sections reset a whole struct, others zero only the amounts and
// keep ranges and radii, while Basic and the print curves pick their target by noFilm.
LocalMask maskWithRole(const char *role)
{
    LocalMask m;
    m.role = role;
    // masks() reads this back to show that a disabled mask keeps its settings.
    m.stops = 1;
    return m;
}

// A recipe with a value away from the default in every section.
Recipe busyRecipe()
{
    Recipe r;
    r.digital.contrast = 10;
    r.filmBasic.whites = 20;
    r.hdrTone.active = true;
    r.hdrTone.values.exposure = 1;
    r.hdrTone.darkBlend = 70;
    r.hdrTone.sources = {"a.dng"};
    r.vibrance = 5;
    r.saturation = 6;
    r.colorContrast = 7;
    r.clarity = 8;
    r.punch = 9;
    r.localContrast.fine = 10;
    r.localContrast.punchRadius = 75;
    r.dynamicRange.amount = 30;
    r.dynamicRange.smartContrast = 12;
    r.dehaze = 11;
    r.highlightRecovery = 12;
    r.filmRecover = 13;
    // Ranges, radii and widths are set as well as amounts so that everythingOff() can tell zeroing
    // from a full reset: it expects this 65 to survive while filmRecover drops to 0.
    r.filmRecoverRange = 65;
    r.shadows = 14;
    r.highlights = 15;
    r.curves = PrintCurves{};
    // The optional has to be given a value first, as on the line above; using -> on an unset one
    // is undefined.
    r.curves->red = {{0, 0.1}, {1, 1}};
    r.rawCurves = PrintCurves{};
    r.parametricCurve.lights = 20;
    r.parametricCurve.split2 = 60;
    r.sharpening.amount = 80;
    r.sharpening.radius = 2;
    r.sharpening.highPass = 30;
    r.sharpening.highPassRadius = 9;
    r.vignette = -20;
    r.vignetteMidpoint = 30;
    r.colorMix.hue[2] = 10;
    r.colorMix.luminance[7] = -10;
    r.colorGrade.highlights.saturation = 40;
    r.colorGrade.blending = 80;
    r.calibration.greenHue = 15;
    r.channelMixer[1] = 25;
    r.infrared = 21;
    r.skinTone.picked = true;
    r.skinTone.range = 60;
    r.defringe.edgeHalo = 40;
    r.defringe.edgeColor = 30;
    r.defringe.edgeWidth = 70;
    // Edge Cleanup must leave this alone: everythingOff() expects 50 here beside a zeroed edgeHalo
    // and edgeColor.
    r.defringe.purpleAmount = 50;
    r.spots.resize(2);
    // The order matters because the tests address the masks by index: Smart Vignette may disable
    // only the second, Dodge & Burn disables both.
    r.masks = {maskWithRole(""), maskWithRole("vignette")};
    r.exposureGradients.resize(1);
    r.effects = GlowLook{};
    r.halationEnabled = true;
    r.glareEnabled = true;
    r.border.style = Recipe::Border::Gallery;
    r.border.color = true;
    r.border.frame = "polaroid";
    r.exposureEV = 0.7; // no section's
    return r;
}

// Compared with the section table element by element, so a section that is added, renamed or moved
// there has to change here too. The list also drives everythingOff(), which should then gain a
// check for the new section.
const std::vector<std::string> allNames{"Basic",
                                        "HDR Tone",
                                        "Presence",
                                        "Effects",
                                        "Dynamic Range",
                                        "Dehaze",
                                        "Highlight Recovery",
                                        "Shadows & Highlights",
                                        "The Print (Curves+)",
                                        "Parametric Curve",
                                        "Sharpening",
                                        "Vignette",
                                        "Color Mixer",
                                        "Color Grading",
                                        "Calibration",
                                        "Channel Mixer",
                                        "Skin Tone",
                                        "Edge Cleanup",
                                        "Spot Removal",
                                        "Dodge & Burn",
                                        "Graduated Exposure",
                                        "Smart Vignette",
                                        "Bloom & Glow",
                                        "Film Character",
                                        "Border"};

// Takes the recipe by value, so callers can pass a const one and compare against it afterwards.
// The names replace any list the recipe already had.
Recipe switchedOff(Recipe r, std::vector<std::string> names)
{
    r.panelsOff = std::move(names);
    return effectiveRecipe(r);
}

} // namespace

class TestRecipeSections : public QObject {
    Q_OBJECT

private slots:
    void table()
    {
        std::vector<std::string> names;
        for (const RecipeSection &section : recipeSections())
            names.push_back(section.name);
        QCOMPARE(names, allNames);
        QCOMPARE(&recipeSections(), &recipeSections()); // built once
    }

    // Only the exact spelling counts. Since effectiveRecipe() skips names it does not know, a near
    // miss would leave its section switched on without any error.
    void isSection_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("section");
        QTest::newRow("Basic") << QByteArray("Basic") << true;
        QTest::newRow("The Print (Curves+)") << QByteArray("The Print (Curves+)") << true;
        QTest::newRow("other case") << QByteArray("basic") << false;
        QTest::newRow("trailing space") << QByteArray("Basic ") << false;
        QTest::newRow("and spelled out") << QByteArray("Dodge and Burn") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("British spelling") << QByteArray("Colour Mixer") << false;
    }

    void isSection()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, section);
        QCOMPARE(isRecipeSection(name.toStdString()), section);
    }

    void nothingOffChangesNothing()
    {
        const Recipe busy = busyRecipe();
        QCOMPARE(effectiveRecipe(busy), busy);
        // Unknown names are skipped, but the list is always emptied.
        Recipe listed = busy;
        // Two of these are near misses of real names. If case or the trailing space were ignored,
        // Basic or Vignette would be reset and the result would no longer equal busy.
        listed.panelsOff = {"basic", "Vignette ", "Nothing"};
        const Recipe result = effectiveRecipe(listed);
        QVERIFY(result.panelsOff.empty());
        QCOMPARE(result, busy);
        QCOMPARE(listed.panelsOff.size(), size_t(3)); // the source is untouched
    }

    void everythingOff()
    {
        Recipe busy = busyRecipe();
        // Sets the edit mode that the checks below depend on: with noFilm false, Basic clears
        // filmBasic and The Print clears curves, while digital and rawCurves keep their values.
        busy.noFilm = false;
        const Recipe r = switchedOff(busy, allNames);
        const Recipe fresh;
        QCOMPARE(r.filmBasic, BasicTone{});
        QCOMPARE(r.digital, busy.digital); // Film Edit: the RAW tone is not this Basic panel
        QCOMPARE(r.hdrTone, HdrTone{});
        // One sum covers five fields because busyRecipe() makes them all positive: 5 + 6 + 7 + 8 +
        // 9 = 35, so a field left behind while the others are cleared keeps the sum above 0.
        QCOMPARE(r.vibrance + r.saturation + r.colorContrast + r.clarity + r.punch, 0.0);
        QCOMPARE(r.localContrast, LocalContrast{});
        QCOMPARE(r.dynamicRange, Recipe::DynamicRange{});
        QCOMPARE(r.dehaze + r.highlightRecovery + r.filmRecover + r.shadows + r.highlights, 0.0);
        QCOMPARE(r.filmRecoverRange, 65.0);
        QVERIFY(!r.curves);
        QVERIFY(r.rawCurves); // Film Edit's print curves only
        QCOMPARE(r.parametricCurve, ParametricCurve{});
        // Sharpening is off, not at its default amount of 40.
        QCOMPARE(r.sharpening.amount, 0.0);
        QCOMPARE(r.sharpening.highPass, 0.0);
        QCOMPARE(r.sharpening.radius, 2.0);
        QCOMPARE(r.sharpening.highPassRadius, 9.0);
        QCOMPARE(r.vignette, 0.0);
        QCOMPARE(r.vignetteMidpoint, 30.0);
        QCOMPARE(r.colorMix, ColorMix{});
        QCOMPARE(r.colorGrade, ColorGrade{});
        QCOMPARE(r.calibration, Calibration{});
        // Neutral is not all zeros here, since entries 0 and 4 default to 100, so the mixer is
        // compared with a fresh recipe's.
        QCOMPARE(r.channelMixer, fresh.channelMixer);
        QCOMPARE(r.infrared, 0);
        QCOMPARE(r.skinTone, Recipe::SkinTone{});
        QCOMPARE(r.defringe.edgeHalo + r.defringe.edgeColor, 0.0);
        QCOMPARE(r.defringe.edgeWidth, 70.0);
        QCOMPARE(r.defringe.purpleAmount, 50.0);
        QVERIFY(r.spots.empty() && r.exposureGradients.empty());
        // Masks are disabled in place, unlike spots and gradients, whose lists are emptied, so
        // both are still there.
        QCOMPARE(r.masks.size(), size_t(2));
        QVERIFY(!r.masks[0].enabled && !r.masks[1].enabled);
        QVERIFY(!r.effects);
        // Film character is off, though grain is on in a new recipe.
        QVERIFY(!r.halationEnabled && !r.grainEnabled && !r.glareEnabled);
        QCOMPARE(r.border, Recipe::Border{});
        QCOMPARE(r.exposureEV, 0.7);
    }

    void basicAndCurvesFollowTheEditMode()
    {
        Recipe raw = busyRecipe();
        raw.noFilm = true;
        Recipe r = switchedOff(raw, {"Basic", "The Print (Curves+)"});
        QCOMPARE(r.digital, BasicTone{});
        // The mode not in use keeps its values: with noFilm true only digital is reset, and
        // filmBasic.whites stays at 20.
        QCOMPARE(r.filmBasic, raw.filmBasic);
        QVERIFY(!r.rawCurves);
        QCOMPARE(r.curves, raw.curves);

        Recipe film = busyRecipe();
        film.noFilm = false;
        // With no print curves to clear, the section must neither create them nor fall back to
        // clearing rawCurves.
        film.curves.reset();
        r = switchedOff(film, {"The Print (Curves+)"});
        QVERIFY(!r.curves); // already absent: stays so
        QCOMPARE(r.rawCurves, film.rawCurves);
    }

    void masks()
    {
        const Recipe busy = busyRecipe();
        Recipe r = switchedOff(busy, {"Smart Vignette"});
        QVERIFY(r.masks[0].enabled);
        QVERIFY(!r.masks[1].enabled);
        QCOMPARE(r.masks[1].stops, 1.0); // kept, only disabled
        r = switchedOff(busy, {"Dodge & Burn"});
        QVERIFY(!r.masks[0].enabled && !r.masks[1].enabled);
    }

    void emptyListsStayEmpty()
    {
        const Recipe plain;
        // The comparison includes panelsOff, so it also shows that the four names are gone from
        // the result.
        QCOMPARE(switchedOff(plain, {"Spot Removal", "Graduated Exposure", "Bloom & Glow", "Dodge & Burn"}),
                 plain);
    }

    void repeatsAndOrderDoNotMatter()
    {
        const Recipe busy = busyRecipe();
        QCOMPARE(switchedOff(busy, {"Vignette", "Vignette"}), switchedOff(busy, {"Vignette"}));
        std::vector<std::string> reversed(allNames.rbegin(), allNames.rend());
        // Order could matter where sections overlap: Smart Vignette and Dodge & Burn both act on
        // the second mask, and either one going first must give the same recipe.
        QCOMPARE(switchedOff(busy, reversed), switchedOff(busy, allNames));
        // The result is rendered as it is: switching off again changes nothing.
        Recipe twice = switchedOff(busy, allNames);
        // The first pass emptied panelsOff, so the names are put on again here. Values already
        // switched off must hold, for instance a sharpening amount of 0 that must not return to
        // its default of 40.
        QCOMPARE(switchedOff(twice, allNames), twice);
    }
};

QTEST_GUILESS_MAIN(TestRecipeSections)
#include "tst_recipe_sections.moc"
