// The interactive render on the compute device: clipping marks on clipped
// patches, the tints of the mask views, the half-resolution road while
// dragging, the look amount and switched-off sections as composed renders.
#include "../EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "engine/render/Composition.h"
#include "engine/render/WhiteBridge.h"
#include "raw/ColourTemperature.h"
#include "raw/WhiteBalance.h"
#include "recipe/RecipeSections.h"
#include "shaders/blocks/MatrixColumn.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace enginetest;

namespace {

// Three upright bands: far above white, black, and mid grey.
DecodedPicture bandsPicture(int w, int h)
{
    // For w = 90 the bands run 0 to 29, 30 to 59 and 60 to 89, so columns 15, 45 and 75 sit
    // mid-band, far from any edge. Rows don't matter, so the row index is ignored.
    return pictureOf(w, h, [w](int x, int) {
        if (x < w / 3)
            return std::array<float, 3>{40.0f, 40.0f, 40.0f};
        if (x < 2 * w / 3)
            return std::array<float, 3>{0.0f, 0.0f, 0.0f};
        return std::array<float, 3>{0.18f, 0.18f, 0.18f};
    });
}

// The common starting point: a default recipe with only noFilm set. Tests change fields on their
// own copy, so a difference between two renders comes from the field a test touched.
Recipe rawEdit()
{
    Recipe r;
    r.noFilm = true;
    return r;
}

// Fills in the arguments most tests leave alone: no optional value, no layer name. The result is
// empty when the number isn't that of the loaded picture, which wrongPictureGivesNothing relies
// on. The overlay test calls engine.render itself because it needs a layer name.
std::optional<RenderResult> renderOf(RenderEngine &engine, int number, const Recipe &recipe,
                                     bool clipping = false, int maskView = 0)
{
    return engine.render(recipe, number, false, std::nullopt, maskView, QByteArray(), clipping);
}

// Red less blue, averaged over the middle half of a shown picture.
double warmthOf(const QImage &image)
{
    double sum = 0;
    int n = 0;
    // Skips the outer quarter on each side so edge effects don't weigh in. A 64 by 48 picture is
    // sampled over columns 16 to 47 and rows 12 to 35, 768 pixels. n is stepped along with x, so
    // it ends as the number of samples.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x, ++n)
            sum += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
    // The floor of 1 keeps a picture too small to give a sample from dividing by zero; it then
    // counts as 0, neutral.
    return sum / std::max(1, n);
}

// The render a recipe settles on, after the renders it asks to follow.
std::optional<RenderResult> settled(RenderEngine &engine, int number, const Recipe &recipe)
{
    std::optional<RenderResult> result = renderOf(engine, number, recipe);
    // Repeats the same request while the result asks for another, up to 8 more times. The bound
    // keeps a result that never stops asking from hanging the test; the last one is then returned
    // as it stands. An empty result ends the loop at once.
    for (int i = 0; i < 8 && result && result->again; ++i)
        result = renderOf(engine, number, recipe);
    return result;
}

} // namespace

// Each test builds its own engine, so no picture, view state or drag flag passes from one test to
// the next. They share only the temporary folder and what initTestCase prepares.
class RenderInteractiveTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The pixels come from the picture handed in; the name only forms a path inside the temporary
    // folder. The returned number must accompany later render requests, and a new load gives the
    // number to use from then on.
    int load(RenderEngine &engine, DecodedPicture picture, const char *name)
    {
        return engine.load(picture, m_dir.filePath(QString::fromLatin1(name))).number;
    }

private slots:
    void initTestCase()
    {
        // Checked first because the next step uses the folder's path. A failure here makes Qt Test
        // skip the test functions.
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        compute::prepare();
    }

    void clippedPatchesShowTheMarks()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine, bandsPicture(90, 40), "bands.png");
        const std::optional<RenderResult> plain = renderOf(engine, number, rawEdit());
        // Differs from the plain request only in the clipping flag, so any changed pixel is the
        // work of the marks.
        const std::optional<RenderResult> marked = renderOf(engine, number, rawEdit(), true);
        QVERIFY(plain && marked);
        QCOMPARE(marked->image.size(), QSize(90, 40));
        QCOMPARE(marked->image.format(), QImage::Format_RGB32);
        QCOMPARE(marked->histograms.print.size(), qsizetype(768));
        // The bands' middles: red over the clipped highlights, blue over the
        // crushed shadows, the grey as rendered.
        QCOMPARE(marked->image.pixel(15, 20), QRgb(0xFFFF0000));
        QCOMPARE(marked->image.pixel(45, 20), QRgb(0xFF005AFF));
        // Compared with the plain render rather than a fixed colour, so the check holds whatever
        // tone the grey is rendered to.
        QCOMPARE(marked->image.pixel(75, 20), plain->image.pixel(75, 20));
        // Guards the check on the red mark: had the plain render been that red already, the mark
        // would prove nothing.
        QVERIFY(plain->image.pixel(15, 20) != QRgb(0xFFFF0000));
        QVERIFY2(marked->timing.startsWith(QStringLiteral("resolve ")), qPrintable(marked->timing));
    }

    void maskViewsTint()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine, rampPicture(64, 32), "ramp.png");
        const QImage plain = renderOf(engine, number, rawEdit())->image;
        // The flash mask is off: nothing to tint.
        QCOMPARE(renderOf(engine, number, rawEdit(), false, 1)->image, plain);
        // The recovery view always tints, towards red.
        const QImage recovery = renderOf(engine, number, rawEdit(), false, 2)->image;
        // Some pixel has to change, while along the middle row red may not drop by more than one
        // level, which leaves room for rounding.
        QVERIFY(recovery != plain);
        for (int x = 0; x < 64; ++x)
            QVERIFY(qRed(recovery.pixel(x, 16)) >= qRed(plain.pixel(x, 16)) - 1);
    }

    void layersWithTheirOwnLookAndTheOverlay()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine,
                                pictureOf(64, 32,
                                          [](int x, int) {
                                              // v climbs from 0.05 to 0.68 across the width while
                                              // the channels keep the ratio 1 : 0.4 : 0.2, so
                                              // every column has colour to lose. Column 10 holds
                                              // 0.15, 0.06, 0.03.
                                              const float v = 0.05f + 0.01f * float(x);
                                              return std::array<float, 3>{v, v * 0.4f, v * 0.2f};
                                          }),
                                "layers.png");
        Recipe plain = rawEdit();
        LocalMask left;
        left.id = "left";
        // Corners are fractions of the picture, here its left half: columns 0 to 31 of 64. Column
        // 10 is well inside and column 60 well outside, and the tiny feather keeps the soft edge
        // away from both.
        left.points = {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}};
        left.feather = 0.001;
        left.look.saturation = -100;
        Recipe layered = plain;
        layered.masks = {left};
        const QImage base = renderOf(engine, number, plain)->image;
        const std::optional<RenderResult> shown = renderOf(engine, number, layered);
        QVERIFY(shown);
        QCOMPARE(shown->recipe.layerPass, 0);
        // Largest channel less the smallest: 0 for a grey, 120 for (200, 120, 80). The check below
        // wants the layer to cut it to under a third, which also fails if the base had no colour
        // there at all, since 0 is not less than 0.
        auto spread = [](QRgb p) {
            return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
        };
        // Inside the layer the colour is gone; outside the picture is as without it.
        QVERIFY2(spread(shown->image.pixel(10, 16)) * 3 < spread(base.pixel(10, 16)),
                 qPrintable(QStringLiteral("%1 against %2")
                                .arg(spread(shown->image.pixel(10, 16)))
                                .arg(spread(base.pixel(10, 16)))));
        QCOMPARE(shown->image.pixel(60, 16), base.pixel(60, 16));

        // The overlay tints the layer's area towards the overlay colour only.
        RenderEngineProbe::printer(engine).overlayColor = qRgb(0, 0, 255);
        // The name matches the id of the mask set above; that is how the layer to tint is picked.
        // The recipe is unchanged, so the tint is the only difference from the shown picture.
        const QImage tinted =
            engine.render(layered, number, false, std::nullopt, 0, QByteArray("left"), false)->image;
        QVERIFY(qBlue(tinted.pixel(10, 16)) > qBlue(shown->image.pixel(10, 16)) + 40);
        QCOMPARE(tinted.pixel(60, 16), shown->image.pixel(60, 16));
        // A name of no layer tints nothing.
        QCOMPARE(engine.render(layered, number, false, std::nullopt, 0, QByteArray("none"), false)->image,
                 shown->image);
    }

    void wrongPictureGivesNothing()
    {
        RenderEngine engine(shippedFolders());
        // Asked before anything is loaded, so 0 must not pass as a picture.
        QVERIFY(!renderOf(engine, 0, rawEdit()));
        const int number = load(engine, greyPicture(16, 16, 0.2f), "grey.png");
        QVERIFY(!renderOf(engine, number + 1, rawEdit()));
        // The refused requests must leave the engine able to serve the right number.
        QVERIFY(renderOf(engine, number, rawEdit()));
    }

    void halfResolutionWhileDragging()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine, rampPicture(1201, 601), "wide.png");
        // Stays set for the rest of the test, so the full-size results further down come from the
        // turn and the width, not from the drag having ended.
        RenderEngineProbe::printer(engine).dragging = true;
        const std::optional<RenderResult> half = renderOf(engine, number, rawEdit());
        QVERIFY(half);
        // Halving rounds down: 1201 by 601 gives 600 by 300, the odd last column and row having no
        // pixel of their own.
        QCOMPARE(half->image.size(), QSize(600, 300));
        // Kept only to compare addresses after the second render; it is never read through.
        const float *copy = RenderEngineProbe::printer(engine).halfPicture.image.pixels.data();
        QCOMPARE(renderOf(engine, number, rawEdit())->image.size(), QSize(600, 300));
        QCOMPARE(RenderEngineProbe::printer(engine).halfPicture.image.pixels.data(),
                 copy);                                                  // made once, reused
        QCOMPARE(RenderEngineProbe::picture(engine).source.width, 1201); // swapped back
        QVERIFY(!RenderEngineProbe::printer(engine).halfRenderActive);
        // A turn moves pixels: the full picture.
        Recipe turned = rawEdit();
        // A quarter turn swaps the sides, so the full 1201 by 601 picture comes out as 601 by
        // 1201.
        turned.frameGeometry.quarterTurns = 1;
        QCOMPARE(renderOf(engine, number, turned)->image.size(), QSize(601, 1201));
        // Too narrow for the road.
        const int narrow = load(engine, rampPicture(1199, 700), "narrow.png");
        // At 1199 by 700 this picture has more pixels than the 1201 by 601 one, yet it is rendered
        // in full: its width decides, not its area or height.
        QCOMPARE(renderOf(engine, narrow, rawEdit())->image.size(), QSize(1199, 700));
    }

    // The film setup is kept while only the scene's effects move: every
    // step shows what a fresh engine shows for its recipe, whether the step
    // may keep the setup (clarity, punch, local contrast) or must build it
    // again (exposure, tone, mode, another size).
    void effectStepsShowWhatAFreshEngineShows()
    {
        // The edits are applied in turn to one recipe and never undone, so each step also carries
        // those before it. Reordering the table changes what every later step tests.
        struct Step {
            const char *what;
            std::function<void(Recipe &)> edit;
            bool otherSize = false;
        };
        const Step steps[] = {
            {"clarity", [](Recipe &r) { r.clarity = 40; }},
            {"punch", [](Recipe &r) { r.punch = 25; }},
            {"exposure", [](Recipe &r) { r.exposureEV = 0.7; }},
            {"local contrast", [](Recipe &r) { r.localContrast.midtones = 30; }},
            {"tone", [](Recipe &r) { r.digital.contrast = 20; }},
            {"clarity after the tone", [](Recipe &r) { r.clarity = -20; }},
            {"film", [](Recipe &r) { r.noFilm = false; }},
            {"clarity on film", [](Recipe &r) { r.clarity = 30; }},
            {"another size", [](Recipe &r) { r.clarity = 35; }, true},
        };
        RenderEngine engine(shippedFolders());
        int number = load(engine, rampPicture(96, 64), "steps.png");
        Recipe r = rawEdit();
        // Keeps grain out of the pixel comparison between two separate engines.
        r.grainEnabled = false;
        // Outlives the step that sets it, so a step added after the change of size would still
        // load the same smaller picture into its fresh engine.
        bool otherSize = false;
        for (const Step &step : steps) {
            step.edit(r);
            if (step.otherSize) {
                number = load(engine, rampPicture(80, 60), "other.png");
                otherSize = true;
            }
            // Both sides are compared once settled, since an early render that asks for another
            // need not be the final picture.
            const std::optional<RenderResult> kept = settled(engine, number, r);
            // Built anew for each step, so it cannot hold a setup left from an earlier recipe.
            RenderEngine fresh(shippedFolders());
            const int freshNumber = otherSize ? load(fresh, rampPicture(80, 60), "other.png")
                                              : load(fresh, rampPicture(96, 64), "steps.png");
            const std::optional<RenderResult> made = settled(fresh, freshNumber, r);
            QVERIFY2(kept && made, step.what);
            QVERIFY2(kept->image == made->image, step.what);
        }
    }

    void lookAmountAndSections()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine, rampPicture(48, 32), "look.png");
        Recipe film;
        film.grainEnabled = false;
        film.intensity = 0;
        const std::optional<RenderResult> none = renderOf(engine, number, film);
        const std::optional<RenderResult> neutral =
            renderOf(engine, number, composition::neutralRecipeFor(film));
        QVERIFY(none && neutral);
        QCOMPARE(none->image, neutral->image);
        // The result must report the amount that was asked for, even though its pixels equal those
        // of the neutral recipe.
        QCOMPARE(none->recipe.intensity, 0.0);
        film.intensity = 100;
        const QImage full = renderOf(engine, number, film)->image;
        // Without a visible look at 100, the blend at 60 would match whatever amount was used.
        QVERIFY(full != neutral->image);
        film.intensity = 60;
        QCOMPARE(renderOf(engine, number, film)->image,
                 composition::blendLookAmount(full, neutral->image, 0.6));

        Recipe off = rawEdit();
        off.exposureEV = 1;
        // Takes the name from the section list itself, so the test keeps working if the sections
        // are renamed or reordered.
        off.panelsOff = {recipeSections().front().name};
        QCOMPARE(renderOf(engine, number, off)->image, renderOf(engine, number, effectiveRecipe(off))->image);
    }

    // Each channel of the print reaches its own channel of the shown
    // picture, opaque.
    void shownPictureKeepsEachChannel()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine,
                                pictureOf(60, 20,
                                          [](int x, int) {
                                              // The bright channel's index equals the patch's: red
                                              // in columns 0 to 19, green in 20 to 39, blue in 40
                                              // to 59. A swap of two channels on the way to the
                                              // screen would therefore show up in two patches.
                                              return x < 20   ? std::array<float, 3>{0.5f, 0.02f, 0.02f}
                                                     : x < 40 ? std::array<float, 3>{0.02f, 0.5f, 0.02f}
                                                              : std::array<float, 3>{0.02f, 0.02f, 0.5f};
                                          }),
                                "channels.png");
        const QImage shown = renderOf(engine, number, rawEdit())->image;
        QCOMPARE(shown.format(), QImage::Format_RGB32);
        for (int patch = 0; patch < 3; ++patch) {
            // Samples the patch centres, columns 10, 30 and 50.
            const QRgb p = shown.pixel(10 + 20 * patch, 10);
            const int levels[3] = {qRed(p), qGreen(p), qBlue(p)};
            QCOMPARE(qAlpha(p), 255);
            for (int c = 0; c < 3; ++c)
                if (c != patch)
                    QVERIFY2(levels[patch] > levels[c] + 60, qPrintable(QString::number(p, 16)));
        }
    }

    // A bridge to a decode balanced for bluer light warms the grey on
    // either road, and only in the render it was given for: the next
    // request without one shows the picture as loaded.
    void whiteBalanceBridgeWarmsTheGrey_data()
    {
        QTest::addColumn<bool>("film");
        QTest::newRow("digital road") << false;
        QTest::newRow("film road") << true;
    }

    void whiteBalanceBridgeWarmsTheGrey()
    {
        // The name and type must match the column added in the data function, or Qt Test aborts
        // the test.
        QFETCH(bool, film);
        RenderEngine engine(shippedFolders());
        const int number = load(engine, greyPicture(64, 48, 0.18f), "grey.png");
        Recipe r;
        r.noFilm = !film;
        r.grainEnabled = false;
        // The same colour goes into every setViewState call, so only the bridge changes between
        // renders.
        const QRgb overlay = qRgb(255, 48, 48);
        engine.setViewState(std::nullopt, overlay, false);
        const QImage plain = renderOf(engine, number, r)->image;
        const Matrix3 warmer = whiteShiftMatrix(xyFromTemperature(5000, 0), xyFromTemperature(7500, 0));
        engine.setViewState(warmer, overlay, false);
        const QImage warm = renderOf(engine, number, r)->image;
        QVERIFY2(warmthOf(warm) > warmthOf(plain) + 12,
                 qPrintable(QStringLiteral("%1 against %2").arg(warmthOf(warm)).arg(warmthOf(plain))));
        engine.setViewState(std::nullopt, overlay, false);
        QCOMPARE(renderOf(engine, number, r)->image, plain);
        // An identity bridge has to give exactly the pixels of no bridge at all.
        engine.setViewState(identityMatrix(), overlay, false);
        QCOMPARE(renderOf(engine, number, r)->image, plain);
    }

    // With the matched fit's refinement the bridge acts first: the fit was
    // made for the decode the bridge stands in for.
    void bridgeComesBeforeTheRefinement()
    {
        FilmSetup setup;
        setup.digital = true;
        DigitalUniforms &d = setup.digitalUniforms;
        // Each row sums to 1 (1.3 - 0.15 - 0.15), so equal channels stay equal. The off-diagonal
        // terms make the order of multiplication visible, which two diagonal matrices could not.
        const Matrix3 refinement = matrixFromRows<float>({1.3, -0.15, -0.15, -0.15, 1.3, -0.15, 0, 0, 1});
        d.balance0 = matrixColumn(refinement, 0);
        d.balance1 = matrixColumn(refinement, 1);
        d.balance2 = matrixColumn(refinement, 2);
        const Matrix3 bridge = diagonalMatrix(1.2f, 1.0f, 0.7f);
        // Reads the three columns back one after another, so the comparisons rely on Matrix3
        // listing its elements column by column.
        const auto balanceOf = [](const DigitalUniforms &u) {
            return Matrix3{u.balance0.x, u.balance0.y, u.balance0.z, u.balance1.x, u.balance1.y,
                           u.balance1.z, u.balance2.x, u.balance2.y, u.balance2.z};
        };
        // fold writes into the setup it is given, so each case works on its own copy and both
        // start from the same refinement.
        FilmSetup refined = setup;
        whitebridge::fold(refined, bridge, true);
        // The right-hand factor acts first on a colour. In row 0, column 1 this order gives -0.15
        // × 1.0 = -0.15, while the reverse would give 1.2 × -0.15 = -0.18.
        QCOMPARE(balanceOf(refined.digitalUniforms), refinement * bridge);
        FilmSetup plain = setup;
        whitebridge::fold(plain, bridge, false);
        // Without the flag the balance already in the setup is replaced, not multiplied: the copy
        // still held the refinement, and only the bridge is left.
        QCOMPARE(balanceOf(plain.digitalUniforms), bridge);
    }

    void wideOutputSpaceIsShownInSrgb()
    {
        RenderEngine engine(shippedFolders());
        const int number = load(engine, rampPicture(32, 16), "p3.png");
        Recipe r = rawEdit();
        r.outputColorSpace = "Display P3";
        const QImage shown = renderOf(engine, number, r)->image;
        // The recipe's output space must not reach the shown picture, which stays tagged sRGB.
        QCOMPARE(shown.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
};

// Supplies main and the application object. The moc include has to come after the class, since it
// holds the meta-object code for a Q_OBJECT class declared in a source file.
QTEST_MAIN(RenderInteractiveTest)
#include "tst_renderinteractive.moc"
