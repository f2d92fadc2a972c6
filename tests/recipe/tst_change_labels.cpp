// Labels of undo-history steps in both control vocabularies.

#include "recipe/ChangeLabels.h"

#include <QTest>

#include "RecipeTestUtil.h"
#include <functional>
#include <limits>

using Edit = std::function<void(Recipe &)>;
using Labels = std::vector<std::string>;
// Checks the names given to an undo step by comparing two recipes or two looks. A table row
// carries an edit; the test applies it to a copy of the starting recipe and compares the label
// list from recipeChanges with the row's list. That list keeps repeats and the order of the
// checks, and the historyLabel test covers how such a list becomes one text. Labels needs its own
// metatype to travel through a data column, while Edit is the same type as RecipeChange, which
// RecipeTestUtil.h has already declared; declaring it twice would not compile.
Q_DECLARE_METATYPE(Labels)

namespace {

// In the gradient rows a shape of 1 is labelled an oval, while 0 and an unset shape are both
// labelled a plain gradient.
ExposureGradient gradient(double ev, std::optional<int> shape = std::nullopt)
{
    ExposureGradient g;
    g.exposureEV = ev;
    g.shape = shape;
    return g;
}

// The order matters to the rows of gradients_data: they erase the first element as the linear
// gradient and take the last, at index 1, as the oval.
Recipe withGradients()
{
    Recipe r;
    r.exposureGradients = {gradient(-1), gradient(0.5, 1)};
    return r;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot such as changes() with the table built
// by changes_data(). Two slots, titleCase and historyLabel, bear the name of the free function
// they test, so inside the class that function has to be called with a leading ::.
class TestChangeLabels : public QObject {
    Q_OBJECT

private slots:
    void changes_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("darkroom");
        QTest::addColumn<bool>("bwFilm");
        QTest::addColumn<Labels>("expected");
        // The arguments come in another order than the columns: the film flag is last so that it
        // can default to colour film, but it is streamed before the expected labels. The streaming
        // order must match the addColumn calls above.
        const auto row = [](const char *name, Edit edit, bool darkroom, Labels expected, bool bw = false) {
            QTest::newRow(name) << edit << darkroom << bw << expected;
        };
        row("nothing", [](Recipe &) {}, false, {});
        // Two changed fields give two entries, and the automatic one takes the plain name once the
        // value has changed too. The repeat stays in the list; historyLabel is what folds it into
        // one.
        row("exposure and auto exposure",
            [](Recipe &r) {
                r.exposureEV = 1;
                r.autoExposure = false;
            },
            false, {"Exposure", "Exposure"});
        row("auto exposure alone", [](Recipe &r) { r.autoExposure = false; }, false, {"Auto Exposure"});
        row("RAW auto exposure alone", [](Recipe &r) { r.rawAutoExposure = true; }, true, {"Auto Exposure"});
        // NaN is unequal to any number, so it must count as a change from the default exposure. A
        // test of the form abs(a - b) > eps would be false here and lose the label.
        row("NaN exposure differs from itself",
            [](Recipe &r) { r.exposureEV = std::numeric_limits<double>::quiet_NaN(); }, false, {"Exposure"});
        // The same edit appears twice in rows like these, once per vocabulary, so that a label
        // taken from the wrong one is caught.
        row("toe, darkroom", [](Recipe &r) { r.toe = 5; }, true, {"Toe"});
        row("toe, photographic", [](Recipe &r) { r.toe = 5; }, false, {"Blacks"});
        row("toe reach, darkroom", [](Recipe &r) { r.toeWidth = 2; }, true, {"Toe Reach"});
        row("toe reach, photographic", [](Recipe &r) { r.toeWidth = 2; }, false, {"Blacks Range"});
        row("brightness, darkroom", [](Recipe &r) { r.brightness = 1; }, true, {"Midtone Density"});
        // The automatic switch keeps its name in the darkroom vocabulary, although brightness
        // itself is called Midtone Density there. Auto grade below behaves alike: Auto Contrast,
        // not Auto Grade.
        row("auto density alone", [](Recipe &r) { r.autoDensity = true; }, true, {"Auto Brightness"});
        row("auto density with brightness",
            [](Recipe &r) {
                r.autoDensity = true;
                r.brightness = 2;
            },
            false, {"Brightness", "Brightness"});
        row("density, photographic", [](Recipe &r) { r.density = 1; }, false, {"Print Exposure"});
        row("grade, darkroom", [](Recipe &r) { r.grade = 100; }, true, {"Grade"});
        row("grade, photographic", [](Recipe &r) { r.grade = 100; }, false, {"Contrast"});
        row("auto grade alone", [](Recipe &r) { r.autoGrade = true; }, true, {"Auto Contrast"});
        row("auto grade with grade",
            [](Recipe &r) {
                r.autoGrade = true;
                r.grade = 90;
            },
            true, {"Grade", "Grade"});
        row("shadow grade", [](Recipe &r) { r.shadowGrade = 1; }, true, {"Shadow Grade"});
        row("highlights, darkroom", [](Recipe &r) { r.highlights = 1; }, true, {"Highlight Density"});
        row("yellow filter, photographic", [](Recipe &r) { r.filterShiftY = 1; }, false, {"Temperature"});
        row("magenta filter, darkroom", [](Recipe &r) { r.filterShiftM = 1; }, true, {"Magenta Filter"});
        row("pre-flash stays one word", [](Recipe &r) { r.preflashY = 1; }, true, {"Pre-flash"});
        row("preflash, photographic", [](Recipe &r) { r.preflashExposure = 1; }, false,
            {"Highlight Protection"});
        row("snap", [](Recipe &r) { r.snap = 1; }, false, {"Midtone Contrast"});
        row("couplers on colour film", [](Recipe &r) { r.couplersAmount = 2; }, false, {"Couplers"});
        // The trailing true selects black-and-white film, which changes the name of this edit from
        // Couplers to Edge Effects.
        row(
            "couplers on black-and-white film", [](Recipe &r) { r.couplersAmount = 2; }, false,
            {"Edge Effects"}, true);
        row(
            "coupler diffusion on black-and-white film", [](Recipe &r) { r.couplersDiffusion = 1; }, false,
            {"Edge Width"}, true);
        row("trims", [](Recipe &r) { r.snapTrim.blue = 1; }, false, {"Color Crossover"});
        row("shadow colour", [](Recipe &r) { r.shadowCMY.cyan = 1; }, false, {"Shadow Color"});
        row("lens filter set", [](Recipe &r) { r.lensFilter = ""; }, false, {"Filter"});
        row("camera sharpness set to false", [](Recipe &r) { r.cameraSharpness = false; }, false,
            {"Sharpness"});
        row("processing temperature", [](Recipe &r) { r.processingTemperature = 21; }, false,
            {"Processing Temperature"});
        // A default PrintCurves is straight, yet assigning it is a change: the row compares stored
        // values, not their effect on the picture.
        row("print curves", [](Recipe &r) { r.rawCurves = PrintCurves{}; }, false, {"Curves"});
        // Moving a split counts as a change even though no amount is set with it.
        row("parametric split", [](Recipe &r) { r.parametricCurve.split1 = 30; }, false,
            {"Parametric Curve"});
        row("colour grade hue", [](Recipe &r) { r.colorGrade.shadows.hue = 30; }, false, {"Color Grading"});
        row("recovery mask", [](Recipe &r) { r.recoveryMask.feather = 10; }, false,
            {"Highlight Recovery Mask"});
        row("flash mask", [](Recipe &r) { r.flashMask.enabled = true; }, false,
            {"Highlight Protection Mask"});
        row("defringe edge width", [](Recipe &r) { r.defringe.edgeWidth = 60; }, false, {"Defringe"});
        row("effects set", [](Recipe &r) { r.effects = GlowLook{}; }, false, {"Bloom & Glow"});
        row("dust seed", [](Recipe &r) { r.dust.seed = 4; }, false, {"Dust"});
        row("scan correction", [](Recipe &r) { r.scanCorrection.yellow = 1; }, false, {"Scan Correction"});
        row("spots", [](Recipe &r) { r.spots.emplace_back(); }, false, {"Spot Removal"});
        // A vignette change yields no label at all, so the list is empty as if nothing had
        // happened; the next row shows that it does not disturb other labels either.
        row("vignette alone", [](Recipe &r) { r.vignette = 10; }, false, {});
        row("vignette with exposure",
            [](Recipe &r) {
                r.vignette = 10;
                r.exposureEV = 1;
            },
            false, {"Exposure"});
        // One row sets all these fields together, so a label produced by any single one of them
        // fails it.
        row("keys that are never compared",
            [](Recipe &r) {
                r.noFilm = true;
                r.digital.contrast = 5;
                r.filmBasic.whites = 5;
                r.labPrinted = true;
                r.grainTone = 1;
                r.halationHue = 1;
                r.vignetteMidpoint = 1;
                r.dynamicRange.amount = 1;
                r.filmRecover = 1;
                r.rawDemosaic = "rcd";
                r.lensProfile = "x";
                r.colorNoise = 1;
                r.hdrTone.active = true;
                r.localContrast.fine = 1;
                r.border.style = 2;
                r.panelsOff = {"Vignette"};
            },
            false, {});
        row("film and paper",
            [](Recipe &r) {
                r.filmStock = "x";
                r.printStock = "y";
            },
            false, {"Film", "Paper"});
        row("grain and its size",
            [](Recipe &r) {
                r.grainEnabled = false;
                r.grainScale = 2;
            },
            false, {"Grain", "Grain Size"});
        // The frame geometry gives one label for several changed fields. A quarter turn hides the
        // crop that changed with it, and so does straightening below.
        row("quarter turn with a crop",
            [](Recipe &r) {
                r.frameGeometry.quarterTurns = 1;
                r.frameGeometry.crop = NormalizedRect{0.1, 0.1, 0.5, 0.5};
            },
            false, {"Turn"});
        row("mirror", [](Recipe &r) { r.frameGeometry.mirrored = true; }, false, {"Mirror"});
        row("straighten with a crop",
            [](Recipe &r) {
                r.frameGeometry.straighten = 2;
                r.frameGeometry.crop = NormalizedRect{0.1, 0.1, 0.5, 0.5};
            },
            false, {"Straighten"});
        // Geometry changes without a label of their own, such as perspective and aspect, are
        // reported as a crop.
        row("perspective alone", [](Recipe &r) { r.frameGeometry.perspectiveVertical = 5; }, false, {"Crop"});
        row("aspect", [](Recipe &r) { r.frameGeometry.aspect = CropAspect::Square; }, false, {"Crop"});
        row("add mask", [](Recipe &r) { r.masks.emplace_back(); }, false, {"Add Mask"});
        // The edit adds the mask first, but Exposure leads the list: the order follows the checks
        // in recipeChanges, not the order of editing.
        row("masks in order of the checks",
            [](Recipe &r) {
                r.masks.emplace_back();
                r.exposureEV = 1;
            },
            false, {"Exposure", "Add Mask"});
    }

    // Both recipes start from the default, so a row shows a label only if its edit stores
    // something different from the default value.
    void changes()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, darkroom);
        QFETCH(bool, bwFilm);
        QFETCH(Labels, expected);
        const Recipe before;
        Recipe after;
        edit(after);
        QCOMPARE(recipeChanges(before, after, darkroom, bwFilm), expected);
    }

    // The number of masks decides first: a shorter list is a deletion, while equal length with
    // different content is a change to a mask.
    void masks()
    {
        Recipe before;
        before.masks.resize(2);
        Recipe after = before;
        after.masks.pop_back();
        QCOMPARE(recipeChanges(before, after, false, false), Labels{"Delete Mask"});
        after = before;
        after.masks[1].stops = 1;
        QCOMPARE(recipeChanges(before, after, false, false), Labels{"Mask"});
        after = before;
        std::swap(after.masks[0].name, after.masks[1].name); // same names, so no change
        QCOMPARE(recipeChanges(before, after, false, false), Labels{});
    }

    void gradients_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("add an oval") << Edit([](Recipe &r) { r.exposureGradients.push_back(gradient(1, 1)); })
                                     << std::string("Add Oval");
        QTest::newRow("add a linear one")
            << Edit([](Recipe &r) { r.exposureGradients.push_back(gradient(1, 0)); })
            << std::string("Add Gradient");
        // What remains is the oval, now at index 0. The label has to name the gradient that went
        // away, so looking at the survivor or at the last position would give the wrong word.
        QTest::newRow("delete the linear one")
            << Edit([](Recipe &r) { r.exposureGradients.erase(r.exposureGradients.begin()); })
            << std::string("Delete Gradient");
        QTest::newRow("delete the oval")
            << Edit([](Recipe &r) { r.exposureGradients.pop_back(); }) << std::string("Delete Oval");
        QTest::newRow("change the oval")
            << Edit([](Recipe &r) { r.exposureGradients[1].exposureEV = 2; }) << std::string("Oval");
        // Nothing is added or removed, so there is no verb. The first position that differs held
        // the linear gradient before, and the label names that one.
        QTest::newRow("reorder") << Edit([](Recipe &r) {
            std::swap(r.exposureGradients[0], r.exposureGradients[1]);
        }) << std::string("Gradient");
        // Two gradients vanish, but one label is expected, named after the first.
        QTest::newRow("delete all") << Edit([](Recipe &r) { r.exposureGradients.clear(); })
                                    << std::string("Delete Gradient");
    }

    // Wrapping the text in a one-element list also checks that a gradient edit gives exactly one
    // label.
    void gradients()
    {
        QFETCH(Edit, edit);
        QFETCH(std::string, expected);
        const Recipe before = withGradients();
        Recipe after = before;
        edit(after);
        QCOMPARE(recipeChanges(before, after, false, false), Labels{expected});
    }

    // Words are split at spaces, and small words stay lower case unless they come first. A hyphen
    // does not begin a new word, which keeps Pre-flash intact.
    void titleCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("small words") << "a grade of the print"
                                     << "A Grade of the Print";
        QTest::newRow("two words") << "Midtone density"
                                   << "Midtone Density";
        QTest::newRow("hyphenated") << "Pre-flash"
                                    << "Pre-flash";
        QTest::newRow("and") << "shadows and highlights"
                             << "Shadows and Highlights";
        // Runs of spaces and trailing spaces must come through unchanged.
        QTest::newRow("double space") << "toe  reach"
                                      << "Toe  Reach";
        QTest::newRow("trailing space") << "toe "
                                        << "Toe ";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("small word first") << "the"
                                          << "The";
        // "And" is not recognised as a small word because of its capital, and it keeps that
        // capital.
        QTest::newRow("small words are case-sensitive") << "rise And fall"
                                                        << "Rise And Fall";
        // Only the first letter is raised; the others are never lowered.
        QTest::newRow("rest of a word kept") << "mIDTONE dENSITY"
                                             << "MIDTONE DENSITY";
        // The first letter takes two bytes in UTF-8, so raising single bytes would leave it small.
        QTest::newRow("not ASCII") << QString::fromUtf8("élan vital") << QString::fromUtf8("Élan Vital");
    }

    // toStdString and fromStdString both use UTF-8, so accented letters survive the way there and
    // back.
    void titleCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(::titleCase(text.toStdString())), expected);
    }

    void historyLabel()
    {
        QCOMPARE(::historyLabel({}), std::string("Changes"));
        QCOMPARE(::historyLabel({"Exposure", "Exposure"}), std::string("Exposure"));
        QCOMPARE(::historyLabel({"Film", "Paper"}), std::string("Changes"));
        // First and last agree here, so comparing just those two would wrongly answer Film.
        QCOMPARE(::historyLabel({"Film", "Paper", "Film"}), std::string("Changes"));
    }

    // A Look adds white balance fields to a recipe. No label, or several different ones, both end
    // as Changes.
    void lookLabel()
    {
        const Look before;
        QCOMPARE(lookChangeLabel(before, before, true, false), std::string("Changes"));
        Look after = before;
        after.recipe.toeWidth = 3;
        QCOMPARE(lookChangeLabel(before, after, true, false), std::string("Toe Reach"));
        after = before;
        after.whiteBalance = 3;
        QCOMPARE(lookChangeLabel(before, after, false, false), std::string("White Balance"));
        after = before;
        after.customTint = 4; // stored whatever the mode, and compared too
        QCOMPARE(lookChangeLabel(before, after, false, false), std::string("White Balance"));
        // The custom tint from above is still set, so this makes two different labels and the
        // general word results.
        after.recipe.exposureEV = 1;
        QCOMPARE(lookChangeLabel(before, after, false, false), std::string("Changes"));
        after = before;
        // The vignette gives no label, so a look that did change still reads Changes.
        after.recipe.vignette = 5;
        QCOMPARE(lookChangeLabel(before, after, false, false), std::string("Changes"));
    }
};

// The tests need no window system, so a core application is enough. The moc file is included
// because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestChangeLabels)
#include "tst_change_labels.moc"
