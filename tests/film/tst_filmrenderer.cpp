// The film renderer end to end on the shipped pack: a synthetic linear
// picture through the default recipe's film and paper into a display image,
// a float image and histograms; a grey card stays neutral; resuming at the
// print stage, the working format, geometry and the refusals.
#include "FilmTestData.h"
#include "GraphHarness.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/GrainBlocks.h"
#include "shaders/graph/QRhiExecutor.h"

#include <QFile>
#include <QtTest>

#include "FilmSetupFor.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

// Lifts members of the renderer to public so that tests can see the chosen working format and the
// step a run began at. It adds no behaviour, so what holds for a Probe holds for the renderer.
class Probe : public FilmRenderer {
public:
    using FilmRenderer::FilmRenderer;
    using FilmRenderer::lastStartStep;
    using FilmRenderer::negativeEnd;
    using FilmRenderer::steps;
    using FilmRenderer::workFormat;
};

// What the engine's look preparation adds to the builder's setup.
// A linear scene: a grey ramp across, colour patches below, a bright corner.
std::vector<float> scene(int width, int height)
{
    // Filling with 1 sets the alpha for good; the loops below write just the three colours.
    std::vector<float> rgba(std::size_t(width) * height * 4, 1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float *p = &rgba[(std::size_t(y) * width + x) * 4];
            // Nine stops from edge to edge: 0.005 at x = 0 and 0.005 * 512 = 2.56 in the last
            // column. The width must be more than 1, or the division is by zero.
            const float grey = 0.005f * std::pow(2.0f, 9.0f * float(x) / float(width - 1));
            if (y < height / 2) {
                p[0] = p[1] = p[2] = grey;
            } else {
                // Stripes eight pixels wide that repeat every 24: columns 0 to 7 are red, 8 to 15
                // green, 16 to 23 blue. The two channels not chosen stay at 0.05 rather than zero.
                p[0] = (x / 8) % 3 == 0 ? 0.5f : 0.05f;
                p[1] = (x / 8) % 3 == 1 ? 0.4f : 0.05f;
                p[2] = (x / 8) % 3 == 2 ? 0.3f : 0.05f;
            }
        }
    return rgba;
}

// A flat card: the value goes into each float first, then each fourth one is put back to an opaque
// alpha of 1.
std::vector<float> uniform(int width, int height, float value)
{
    std::vector<float> rgba(std::size_t(width) * height * 4, value);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 1.0f;
    return rgba;
}

// Averages red, green and blue over the picture on the display's 0 to 255 scale, leaving alpha
// out. The buffer must hold at least one pixel, as the pixel count is the divisor.
std::array<double, 3> meanOf(const std::vector<std::uint8_t> &display)
{
    std::array<double, 3> sum{};
    for (std::size_t i = 0; i < display.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum[std::size_t(c)] += display[i + std::size_t(c)];
    for (double &s : sum)
        s /= double(display.size() / 4);
    return sum;
}

} // namespace

// The device and the pack are made once and shared, while each test builds its own setup and
// renderer. Those renderers are locals, so they are gone before cleanupTestCase releases the
// device they point to.
class FilmRendererTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this once before the first test function, so a failure here keeps the tests from
    // running without a device or pack.
    void initTestCase()
    {
        failOnHazardWarnings();
        compute::prepare();
        rhi = compute::requireComputeRhi();
        pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }
    // Releases in the reverse order of creation, the device last, while the application object
    // still exists.
    void cleanupTestCase()
    {
        pack.reset();
        rhi.reset();
    }
    void rendersDefaultRecipe_data();
    void rendersDefaultRecipe();
    void greyCardStaysNeutral_data();
    void greyCardStaysNeutral();
    void resumesAtThePrintStage();
    void grainKeepsThePrintsMean();
    void appliesGeometry();
    void wrongDodgeBurnMapIsNone();
    void dustMarksThePrint();
    void recoversFromAFailedRecording();
    void refusals_data();
    void refusals();
    void kernelsMatchTheirRecords_data();
    void kernelsMatchTheirRecords();

private:
    // Renderers receive the bare pointer from get(), so this must outlive each of them.
    compute::RhiPtr rhi;
    std::unique_ptr<FilmPack> pack;
};

// The pixel count that decides the format is passed apart from the picture's size, so both sides
// of the limit can be tried with a picture of 64 x 40 = 2560 pixels.
void FilmRendererTest::rendersDefaultRecipe_data()
{
    QTest::addColumn<qint64>("formatPixels");
    QTest::addColumn<bool>("half");
    QTest::newRow("RGBA32F up to 12,000,000 pixels") << qint64(12000000) << false;
    QTest::newRow("RGBA16F above") << qint64(12000001) << true;
}

void FilmRendererTest::rendersDefaultRecipe()
{
    QFETCH(qint64, formatPixels);
    QFETCH(bool, half);
    const int w = 64, h = 40;
    const Recipe recipe;
    const FilmSetup s = filmtest::setupFor(*pack, recipe, w, h, "IMG_0001.dng");
    // Guards the test's premise: the default recipe has to take the film road with grain, or the
    // checks below would cover other passes.
    QVERIFY(s.grainOn && !s.digital);
    Probe renderer(rhi.get(), 0);
    renderer.collectHistograms = true;
    // The scene is a temporary that dies at the end of this statement, so the renderer must be
    // done with the caller's pixels when setPicture returns.
    renderer.setPicture(scene(w, h).data(), w, h, formatPixels);
    // Read before prepare, since the format is settled as soon as the picture is set.
    QCOMPARE(renderer.workFormat, half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F);
    renderer.prepare(s);
    std::vector<std::uint8_t> display;
    unset::Buffer<float> floats;
    FilmRenderer::Histograms histograms;
    // Asks for the three outputs in one run; other tests pass null for those they do not want.
    const double seconds = renderer.run(&display, &floats, &histograms);
    QVERIFY(seconds > 0);
    QCOMPARE(renderer.outputSize(), QSize(w, h));
    QCOMPARE(display.size(), std::size_t(w * h * 4));
    QCOMPARE(floats.size(), std::size_t(w * h * 4));
    QCOMPARE(histograms.first.size(), std::size_t(3072));
    QVERIFY(histograms.second.empty()); // no curves in the default recipe
    // Each channel must account for 2560 pixels, so none is dropped or counted twice.
    for (int c = 0; c < 3; ++c)
        QCOMPARE(countOf(histograms.first, c), quint64(w * h));
    for (float v : floats)
        QVERIFY(std::isfinite(v));
    // The ramp darkens to the left and lightens to the right, like a print of it.
    auto lumaAt = [&](int x, int y) {
        // Rec. 709 luma weights, applied straight to the display bytes; good enough for telling
        // dark from light.
        const std::uint8_t *p = &display[(std::size_t(y) * w + x) * 4];
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    };
    // Row 5 lies in the upper half, where the ramp is, not the patches. Column 2 holds about 0.006
    // and column 61 about 2.1, so a print in the right sense is far more than 60 steps apart or at
    // least that much.
    QVERIFY2(lumaAt(2, 5) + 60 < lumaAt(w - 3, 5),
             qPrintable(QStringLiteral("%1 vs %2").arg(lumaAt(2, 5)).arg(lumaAt(w - 3, 5))));
    for (std::size_t i = 3; i < display.size(); i += 4)
        QCOMPARE(display[i], std::uint8_t(255));
}

// Each row after the first switches on one thing, so a colour cast can be put down to the effects
// chain or to the digital road.
void FilmRendererTest::greyCardStaysNeutral_data()
{
    QTest::addColumn<bool>("glow");
    QTest::addColumn<bool>("digital");
    QTest::newRow("film and paper") << false << false;
    QTest::newRow("with the effects chain") << true << false;
    QTest::newRow("RAW Edit's digital road") << false << true;
}

void FilmRendererTest::greyCardStaysNeutral()
{
    const int w = 48, h = 32;
    QFETCH(bool, glow);
    QFETCH(bool, digital);
    Recipe recipe;
    recipe.noFilm = digital;
    if (glow)
        recipe.effects = GlowLook{}; // bloom on, as a new effects section starts
    const FilmSetup s = filmtest::setupFor(*pack, recipe, w, h, "IMG_0001.dng");
    // Confirms that the recipe's switches reached the setup; otherwise the rows could pass while
    // rendering the same road.
    QCOMPARE(s.effects.bloomOn, glow);
    QCOMPARE(s.digital, digital);
    FilmRenderer renderer(rhi.get(), 0);
    renderer.setPicture(uniform(w, h, 0.18f).data(), w, h, 0);
    renderer.prepare(s);
    std::vector<std::uint8_t> display;
    unset::Buffer<float> floats;
    renderer.run(&display, &floats, nullptr);
    const auto mean = meanOf(display);
    // A black or blown-out card would have equal channels too and pass the next check, so the mean
    // has to lie well inside the range first.
    QVERIFY2(mean[1] > 40 && mean[1] < 220, qPrintable(QString::number(mean[1])));
    // Red and blue may each differ from green by less than 4 of the display's 255 steps.
    QVERIFY2(std::fabs(mean[0] - mean[1]) < 4 && std::fabs(mean[2] - mean[1]) < 4,
             qPrintable(QStringLiteral("%1 %2 %3").arg(mean[0]).arg(mean[1]).arg(mean[2])));
}

// Follows lastStartStep through a chain of runs on one renderer: 0 means the negative was made
// anew, negativeEnd that the kept one was printed. The steps build on each other, so their order
// matters.
void FilmRendererTest::resumesAtThePrintStage()
{
    const int w = 32, h = 24;
    FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    Probe renderer(rhi.get(), 0);
    renderer.allowResume = true;
    // Kept in a variable because the same pixels are set again later, to show that setting a
    // picture drops the kept negative even if nothing in it changed.
    const std::vector<float> picture = scene(w, h);
    renderer.setPicture(picture.data(), w, h, 0);
    std::vector<std::uint8_t> first, again;
    renderer.prepare(s);
    renderer.run(&first, nullptr, nullptr);
    QCOMPARE(renderer.lastStartStep, std::size_t(0));
    // The boundary must lie strictly inside the list of steps; at either end, a resumed run could
    // not be told from a full or an empty one.
    QVERIFY(renderer.negativeEnd > 0 && renderer.negativeEnd < renderer.stepCount());
    // Run again, with histograms: each run counts the picture once.
    renderer.collectHistograms = true;
    renderer.prepare(s);
    FilmRenderer::Histograms histograms;
    // Both runs use a single recording. If the counts were not cleared in between, the second
    // would report 1536 instead of 32 * 24 = 768.
    for (int run = 0; run < 2; ++run) {
        renderer.run(&again, nullptr, &histograms);
        QCOMPARE(renderer.lastStartStep, renderer.negativeEnd);
        QCOMPARE(again, first); // the kept negative prints the same
        QCOMPARE(countOf(histograms.first, 0), quint64(w * h));
    }

    // A print setting keeps the negative; a negative setting does not.
    s.print.exposure.x *= 1.5f;
    renderer.prepare(s);
    renderer.run(&again, nullptr, nullptr);
    QCOMPARE(renderer.lastStartStep, renderer.negativeEnd);
    // The start step alone could hide a stale print, so the picture must also have changed with
    // the exposure.
    QVERIFY(again != first);
    s.grainAmount *= 2;
    renderer.prepare(s);
    renderer.run(&again, nullptr, nullptr);
    QCOMPARE(renderer.lastStartStep, std::size_t(0));
    // Runs the same recording again: the full run just before has left a negative made with the
    // new grain, and this one may resume from it.
    renderer.run(&again, nullptr, nullptr);
    QCOMPARE(renderer.lastStartStep, renderer.negativeEnd);
    // There is no new prepare after this: the recording stays usable, but its next run has to
    // start from the first pass.
    renderer.setPicture(picture.data(), w, h, 0);
    renderer.run(&again, nullptr, nullptr);
    QCOMPARE(renderer.lastStartStep, std::size_t(0));

    // Without permission every run starts from the first pass.
    renderer.allowResume = false;
    // The run before was a full one that left a negative behind, so it is the missing permission
    // that sends this run back to step 0.
    renderer.run(&again, nullptr, nullptr);
    QCOMPARE(renderer.lastStartStep, std::size_t(0));
}

// Grain shows, and the print stage gives the grainy print the grain-free
// print's local mean; with no grain at all the restore changes nothing.
void FilmRendererTest::grainKeepsThePrintsMean()
{
    const int w = 96, h = 64;
    FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    QVERIFY(s.grainOn);
    // A tiny frame, so that each pixel is a few micrometres of film and grain is seen.
    s.frameLongMm = 0.96;
    s.frameShortMm = 0.64;
    // The pitch has to follow the frame, as prepare refuses a setup whose two disagree. Here 0.96
    // mm over 96 pixels gives 10 micrometres.
    s.pixelPitchUm = pixelPitchUm(w, h, s.frameLongMm, s.frameShortMm);
    const std::vector<float> grey = uniform(w, h, 0.18f);
    // A new renderer for each setup, so that no kept negative or earlier upload can pass from one
    // render to the next.
    auto render = [&](const FilmSetup &setup) {
        FilmRenderer renderer(rhi.get(), 0);
        renderer.setPicture(grey.data(), w, h, 0);
        renderer.prepare(setup);
        unset::Buffer<float> floats;
        renderer.run(nullptr, &floats, nullptr);
        return floats;
    };
    // Two ways to have no grain: here the switch is off, while the other setup below leaves it on
    // with an amount of zero. The second still has to equal the first exactly, float for float.
    FilmSetup clean = s;
    clean.grainOn = false;
    FilmSetup none = s;
    none.grainAmount = 0;
    const unset::Buffer<float> reference = render(clean);
    QCOMPARE(render(none), reference);
    const unset::Buffer<float> grainy = render(s);
    // Taken channel by channel: starting at c and stepping by 4 stays within one colour. The
    // spread is the standard deviation around the grainy print's own mean.
    for (int c = 0; c < 3; ++c) {
        double mean = 0, spread = 0;
        for (std::size_t i = std::size_t(c); i < grainy.size(); i += 4)
            mean += grainy[i];
        mean /= w * h;
        for (std::size_t i = std::size_t(c); i < grainy.size(); i += 4)
            spread += (grainy[i] - mean) * (grainy[i] - mean);
        spread = std::sqrt(spread / (w * h));
        // The card is uniform and this print has no grain, so its first pixel stands for the whole
        // reference.
        const double flat = reference[std::size_t(c)];
        // Both limits scale with the reference: for a flat value of 0.2 the spread must exceed
        // 0.002 and the mean lie between 0.196 and 0.204. The first proves that grain is there,
        // without which the second would mean little.
        QVERIFY2(spread > flat * 0.01, qPrintable(QStringLiteral("%1 %2").arg(spread).arg(flat)));
        QVERIFY2(std::fabs(mean - flat) < flat * 0.02,
                 qPrintable(QStringLiteral("%1 %2").arg(mean).arg(flat)));
    }
}

void FilmRendererTest::appliesGeometry()
{
    const int w = 40, h = 30;
    FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    // Half the picture's size, the source read at twice the step.
    s.shape.columns = {2, 0, 0, 2};
    // No offset, followed by the size of the source, which stays 40 x 30 although the output is
    // smaller.
    s.shape.offsetSize = {0, 0, float(w), float(h)};
    s.shape.shaped = {1, 0, 0, 0};
    // The output size is given apart from the matrix and has to fit it: 40 / 2 = 20 columns and 30
    // / 2 = 15 rows.
    s.geometryWidth = w / 2;
    s.geometryHeight = h / 2;
    FilmRenderer renderer(rhi.get(), 0);
    renderer.collectHistograms = true;
    renderer.setPicture(scene(w, h).data(), w, h, 0);
    renderer.prepare(s);
    std::vector<std::uint8_t> display;
    FilmRenderer::Histograms histograms;
    renderer.run(&display, nullptr, &histograms);
    QCOMPARE(renderer.outputSize(), QSize(w / 2, h / 2));
    QCOMPARE(display.size(), std::size_t(w / 2 * h / 2 * 4));
    // The histogram counts pixels of the shaped output: 20 * 15 = 300, not the 1200 of the source.
    QCOMPARE(countOf(histograms.first, 1), quint64(w / 2 * h / 2));
}

void FilmRendererTest::wrongDodgeBurnMapIsNone()
{
    const int w = 24, h = 16;
    const FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    FilmRenderer renderer(rhi.get(), 0);
    renderer.setPicture(scene(w, h).data(), w, h, 0);
    renderer.prepare(s);
    std::vector<std::uint8_t> plain, mapped;
    renderer.run(&plain, nullptr, nullptr);
    // A 4 x 4 map takes four floats a cell, 64 in all; this one has 63.
    std::vector<float> map(4 * 4 * 4 - 1, 3.0f); // one float short
    renderer.setDodgeBurnMap(std::move(map), 4, 4);
    // The renderer takes the vector over even when its size is wrong, so the caller is left with
    // an empty one.
    QVERIFY(map.empty());
    renderer.prepare(s);
    renderer.run(&mapped, nullptr, nullptr);
    // Compared byte for byte, so the refused map may leave no trace in the print.
    QCOMPARE(mapped, plain);
}

// Dust specks on the negative hold back the enlarger's light: lighter marks on
// the print, the same ones in every render of the same dust.
void FilmRendererTest::dustMarksThePrint()
{
    const int w = 60, h = 40;
    FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    // With grain off, dust is the one thing that differs between the clean and the dusty print.
    s.grainOn = false;
    FilmRenderer renderer(rhi.get(), 0);
    renderer.setPicture(uniform(w, h, 0.1f).data(), w, h, 0);
    std::vector<std::uint8_t> clean, dusty, again;
    renderer.prepare(s);
    renderer.run(&clean, nullptr, nullptr);
    s.dustAmount = 100;
    s.dustHair = 100;
    s.dustSeed = 77;
    // The print stage has its own flag, set by hand here next to the dust amounts because the
    // setup was built without dust.
    s.print.flags2.y = 1;
    renderer.prepare(s);
    renderer.run(&dusty, nullptr, nullptr);
    // Recorded anew from the same setup, so equal prints show that the marks follow from the seed
    // and not from the recording.
    renderer.prepare(s);
    renderer.run(&again, nullptr, nullptr);
    QCOMPARE(again, dusty);
    int lighter = 0, darker = 0;
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        // Compares green with a margin of 2 steps, so a mark counts from a difference of 3. The
        // bytes are promoted to int before the addition, so 254 + 2 does not wrap.
        lighter += dusty[i + 1] > clean[i + 1] + 2;
        darker += dusty[i + 1] + 2 < clean[i + 1];
    }
    QVERIFY2(lighter > 0 && darker == 0, qPrintable(QStringLiteral("%1 %2").arg(lighter).arg(darker)));
}

// Uploads queued for a recording that never ran are dropped with a later
// failed one; the next good recording must upload them again.
void FilmRendererTest::recoversFromAFailedRecording()
{
    const int w = 24, h = 16;
    FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    s.print.flags.y = 1; // the dodge & burn map is read
    FilmSetup broken = s;
    // Flipping the lowest bit is sure to give a different seed, which prepare refuses.
    broken.grainSeed ^= 1;
    const std::vector<float> picture = scene(w, h);
    auto burn = [] {
        // Four floats a cell, of which the first carries the stops; the others stay zero.
        std::vector<float> map(8 * 8 * 4, 0.0f);
        for (std::size_t i = 0; i < map.size(); i += 4)
            map[i] = -1.5f; // a stop and a half less light everywhere
        return map;
    };
    std::vector<std::uint8_t> expected, got, plain;
    {
        // The reference comes from a renderer of its own that never saw a failure, printed first
        // without the map and then with it.
        FilmRenderer renderer(rhi.get(), 0);
        renderer.setPicture(picture.data(), w, h, 0);
        renderer.prepare(s);
        renderer.run(&plain, nullptr, nullptr);
        renderer.setDodgeBurnMap(burn(), 8, 8);
        renderer.prepare(s);
        renderer.run(&expected, nullptr, nullptr);
    }
    // The map must visibly change the print, or losing its upload further down would go unnoticed.
    QVERIFY(expected != plain);
    FilmRenderer renderer(rhi.get(), 0);
    renderer.setPicture(picture.data(), w, h, 0);
    renderer.setDodgeBurnMap(burn(), 8, 8);
    renderer.prepare(s); // never run
    // This refusal comes while the uploads of the recording above are still waiting, which is the
    // state under test.
    QCOMPARE(filmtest::errorOf([&] { renderer.prepare(broken); }),
             QStringLiteral("the grain seed is not the setup's"));
    renderer.prepare(s);
    renderer.run(&got, nullptr, nullptr);
    // Equality with the undisturbed renderer shows that the picture, the tables and the map all
    // reached the GPU in the end.
    QCOMPARE(got, expected);
}

// The message column holds the full text expected. It is empty for the oversized picture, since
// that text contains a limit that depends on the device.
void FilmRendererTest::refusals_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("size") << "size"
                          << "the setup is not for the picture set";
    QTest::newRow("pitch") << "pitch"
                           << "pixel pitch 4.5 um, the setup's 4.6";
    QTest::newRow("grain seed") << "seed"
                                << "the grain seed is not the setup's";
    // Changing the name alone brings the same refusal as changing the seed alone: the seed is
    // checked against the name.
    QTest::newRow("stock named otherwise") << "name"
                                           << "the grain seed is not the setup's";
    QTest::newRow("short table") << "table"
                                 << "the film setup's tcLut table has the wrong size";
    QTest::newRow("run before prepare") << "run"
                                        << "nothing is recorded to run";
    QTest::newRow("picture beyond the GPU") << "huge"
                                            << "";
}

// Starts from a valid setup and a picture already accepted, then spoils one thing for the row. The
// "run" row spoils nothing and leaves out prepare instead.
void FilmRendererTest::refusals()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    const int w = 16, h = 16;
    FilmSetup s = filmtest::setupFor(*pack, Recipe{}, w, h, "IMG_0001.dng");
    FilmRenderer renderer(rhi.get(), 0);
    const std::vector<float> picture = uniform(w, h, 0.2f);
    renderer.setPicture(picture.data(), w, h, 0);
    if (fault == "size")
        s.width += 1;
    if (fault == "pitch") {
        // A frame of 72 x 72 mm over 16 pixels is 4.5 um per pixel; the setup claims 4.6.
        s.frameLongMm = s.frameShortMm = 0.072;
        // The stated pitch is set against the one worked out from the frame: 0.072 mm / 16 =
        // 0.0045 mm, or 4.5 micrometres.
        s.pixelPitchUm = 4.6f;
    }
    if (fault == "seed")
        s.grainSeed ^= 1;
    if (fault == "name")
        s.name += QStringLiteral("_other");
    if (fault == "table")
        s.tcLut.data.pop_back();
    if (fault == "huge") {
        const int limit = compute::textureSizeMax(rhi.get());
        // One pixel wider than the device allows. The buffer holds just 16 * 16 = 256 pixels, so
        // the size has to be refused before any pixel is read.
        const QString text = filmtest::errorOf([&] { renderer.setPicture(picture.data(), limit + 1, 1, 0); });
        QVERIFY2(text.contains(QString::number(limit)), qPrintable(text));
        return;
    }
    // One capture serves both kinds of row: a spoiled setup fails in prepare and never gets to
    // run, while the "run" row goes straight to run with nothing recorded.
    const QString text = filmtest::errorOf([&] {
        if (fault != "run")
            renderer.prepare(s);
        std::vector<std::uint8_t> display;
        renderer.run(&display, nullptr, nullptr);
    });
    QCOMPARE(text, message);
    // A refused recording is never run afterwards as if it were complete.
    if (fault != "run")
        QCOMPARE(filmtest::errorOf([&] { renderer.run(nullptr, nullptr, nullptr); }),
                 QStringLiteral("nothing is recorded to run"));
}

// The baked kernels' reflection: one uniform block of the record's size at
// its binding, and a written storage image of the texture's format.
void FilmRendererTest::kernelsMatchTheirRecords_data()
{
    QTest::addColumn<QString>("kernel");
    // Pairs in one flat list: {5, print, 7, shape} asks for a block of the print record's size at
    // binding 5 and one of the shape's size at 7.
    QTest::addColumn<QList<int>>("blocks"); // binding, bytes, binding, bytes...
    QTest::addColumn<int>("format");
    const int f32 = int(compute::PixelFormat::RGBA32F);
    const int f16 = int(compute::PixelFormat::RGBA16F);
    const int film = int(sizeof(FilmUniforms)), layer = int(sizeof(GrainLayerBlock));
    const int convolve = int(sizeof(ConvolveBlock)), print = int(sizeof(PrintUniforms)),
              shape = int(sizeof(Shape));
    // Pins the C++ records to fixed sizes, so that a record and its shader block cannot change
    // together unnoticed. A mismatch returns before any row is added.
    QCOMPARE(film, 80);
    QCOMPARE(layer, 64);
    QCOMPARE(convolve, 16);
    QCOMPARE(print, 336);
    // Adds the same rows for both builds: film_expose must write RGBA32F and film_expose_f16
    // RGBA16F, with equal blocks.
    for (const auto &[suffix, format] : {std::pair<QString, int>{"", f32}, {"_f16", f16}}) {
        auto row = [&](const char *name, QList<int> blocks) {
            const QString kernel = QLatin1String(name) + suffix;
            QTest::newRow(qPrintable(kernel)) << kernel << blocks << format;
        };
        row("film_expose", {3, film});
        row("digital_expose", {2, film});
        row("film_grain_layer", {2, layer});
        row("grain_convolve", {3, convolve});
        row("grain_convolve_add", {4, convolve});
        row("print_and_scan", {5, print, 7, shape});
        // An empty list means that the kernel may declare no uniform block.
        row("grain_mirror", {});
        row("grain_even_mean", {});
    }
    // Outside the loop because this kernel is checked in its full-float build alone.
    QTest::newRow("grain_restore_mean") << "grain_restore_mean" << QList<int>{} << f32;
}

void FilmRendererTest::kernelsMatchTheirRecords()
{
    QFETCH(QString, kernel);
    QFETCH(QList<int>, blocks);
    QFETCH(int, format);
    const compute::KernelLayout layout = compute::kernelLayout(kernel.toUtf8());
    QVERIFY(layout.found);
    QCOMPARE(layout.localSize, (std::array<int, 3>{16, 16, 1}));
    // Checked before the loop, which looks up just the blocks the shader declares; with the counts
    // equal, a missing block is caught as well as an extra one.
    QCOMPARE(layout.uniformBlocks.size(), std::size_t(blocks.size() / 2));
    for (const auto &[binding, bytes] : layout.uniformBlocks) {
        // Bindings stand at even places and sizes at odd ones, so a hit at an odd place is a size
        // that happens to equal the binding. In {5, 336, 7, ...} binding 7 is found at 2 and its
        // size read at 3.
        const int at = int(blocks.indexOf(binding));
        QVERIFY2(at >= 0 && at % 2 == 0, qPrintable(QString::number(binding)));
        QCOMPARE(bytes, blocks[at + 1]);
    }
    QCOMPARE(layout.storageImages.size(), std::size_t(1));
    // The format is optional and must be present before it is dereferenced on the next line.
    QVERIFY(layout.storageImages[0].format);
    QCOMPARE(int(*layout.storageImages[0].format), format);
}

QTEST_MAIN(FilmRendererTest)
#include "tst_filmrenderer.moc"
