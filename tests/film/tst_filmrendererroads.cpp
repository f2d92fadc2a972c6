// The renderer end to end through the passes of this branch: the digital
// road with its print and a tone drag, and the film road with scatter,
// halation, couplers and the effects chain on the print.
#include "FilmTestData.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "shaders/graph/CpuExecutor.h"

#include <QtTest>

#include "FilmSetupFor.h"
#include <cmath>
#include <memory>
#include <span>

namespace {

// Inherits the renderer's constructors and opens its step bookkeeping, which shows where a run
// started and not just what it printed.
class RoadProbe : public FilmRenderer {
public:
    using FilmRenderer::FilmRenderer;
    using FilmRenderer::lastStartStep;
    using FilmRenderer::negativeEnd;
    using FilmRenderer::steps;
};

// Makes a grey ramp over eight stops from left to right, 0.01 to 2.56 at scale 1. Of every three
// rows the first has more red, the second more blue and the third is neutral. The width must be at
// least 2, since width - 1 is a divisor.
std::vector<float> roadScene(int width, int height, float scale = 1)
{
    std::vector<float> rgba(std::size_t(width) * height * 4, 1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float *p = &rgba[(std::size_t(y) * width + x) * 4];
            const float grey = 0.01f * std::pow(2.0f, 8.0f * float(x) / float(width - 1)) * scale;
            p[0] = grey * (y % 3 == 0 ? 1.5f : 1.0f);
            p[1] = grey;
            p[2] = grey * (y % 3 == 1 ? 1.5f : 1.0f);
        }
    return rgba;
}

// Averages the colour values and leaves alpha out: eight floats are two pixels, so the sum is
// divided by six. The span must not be empty, or the division is 0 / 0.
double meanOf(std::span<const float> floats)
{
    double sum = 0;
    for (std::size_t i = 0; i < floats.size(); i += 4)
        sum += floats[i] + floats[i + 1] + floats[i + 2];
    return sum / double(floats.size() / 4 * 3);
}

bool allFinite(std::span<const float> floats)
{
    return std::all_of(floats.begin(), floats.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

// The device and the film pack are made once for all tests, and each test builds its own renderer
// on them.
class FilmRendererRoadsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }
    void cleanupTestCase()
    {
        // Released in the reverse order of their creation, the pack before the device.
        pack.reset();
        rhi.reset();
    }
    void digitalRoadAndToneDrag();
    void filmRoadSpreadsLightAndAddsEffects();
    void displayRowsComeInOrderAsTheWholeDisplay_data();
    void displayRowsComeInOrderAsTheWholeDisplay();

private:
    compute::RhiPtr rhi;
    std::unique_ptr<FilmPack> pack;
};

// Follows one renderer through a full run, a repeated run, a tone drag and a new picture, checking
// after the repeat and after the drag at which step the run began.
void FilmRendererRoadsTest::digitalRoadAndToneDrag()
{
    const int w = 40, h = 24;
    Recipe recipe;
    recipe.noFilm = true;
    const FilmSetup s = filmtest::setupFor(*pack, recipe, w, h, "IMG_0002.dng", false);
    QVERIFY(s.digital);
    RoadProbe renderer(rhi.get(), 0);
    // Allows a later run to start behind the steps whose results are still valid, which the checks
    // of lastStartStep below rely on.
    renderer.allowResume = true;
    const std::vector<float> picture = roadScene(w, h);
    renderer.setPicture(picture.data(), w, h, 0);
    renderer.prepare(s);
    std::vector<std::uint8_t> display;
    unset::Buffer<float> before, after;
    renderer.run(&display, &before, nullptr);
    QCOMPARE(display.size(), std::size_t(w * h * 4));
    QVERIFY(allFinite(before));
    // The ramp prints brighter to the right.
    QVERIFY(before[std::size_t((5 * w + w - 2) * 4 + 1)] > before[std::size_t((5 * w + 1) * 4 + 1)] + 0.1f);
    // Nothing has changed since the first run, so this one begins at the end of the negative and
    // repeats only the steps after it.
    renderer.run(&display, &after, nullptr);
    QCOMPARE(renderer.lastStartStep, renderer.negativeEnd);

    // A drag of one stop everywhere: the picture is rewritten and the next
    // run starts from the exposure again.
    std::vector<float> aux(std::size_t(w) * h * 4, 0.0f);
    for (std::size_t i = 1; i < aux.size(); i += 4)
        aux[i] = 1.0f;
    renderer.setToneDragSources(picture.data(), aux.data(), w, h);
    const float grid[4] = {0.0f, 1.0f, -4.0f, 4.0f};
    QVERIFY(renderer.dragTone(grid, 1, 1, 0.0f));
    renderer.run(&display, &after, nullptr);
    // The drag changed the exposure itself, so no kept negative may be used and the run has to
    // begin at step 0.
    QCOMPARE(renderer.lastStartStep, std::size_t(0));
    // One stop doubles the light but need not double the print, so the check asks only for a mean
    // more than a tenth higher.
    QVERIFY2(meanOf(after) > meanOf(before) * 1.1,
             qPrintable(QStringLiteral("%1 vs %2").arg(meanOf(after)).arg(meanOf(before))));

    // Rendering the doubled picture directly prints the same.
    const std::vector<float> doubled = roadScene(w, h, 2.0f);
    // Replaces the dragged picture under the same prepared setup. A stop is a factor of two, hence
    // the scale of 2, and both ways must agree within 1e-4.
    renderer.setPicture(doubled.data(), w, h, 0);
    unset::Buffer<float> direct;
    renderer.run(&display, &direct, nullptr);
    // The sizes are compared first because the loop reads both buffers with one index.
    QCOMPARE(direct.size(), after.size());
    for (std::size_t i = 0; i < direct.size(); ++i)
        QVERIFY2(std::abs(direct[i] - after[i]) < 1e-4f, qPrintable(QString::number(i)));
}

// Renders a bare film setup, one that spreads light and one with effects, and compares both the
// prints and the number of steps with the bare one.
void FilmRendererRoadsTest::filmRoadSpreadsLightAndAddsEffects()
{
    const int w = 40, h = 24;
    Recipe recipe;
    FilmSetup plain = filmtest::setupFor(*pack, recipe, w, h, "IMG_0002.dng", false);
    plain.grainOn = false; // keep the comparison free of grain
    const std::vector<float> picture = roadScene(w, h);
    // Each setup gets a fresh renderer, so no step or texture of an earlier render can enter the
    // count or the picture. The count is read after the run.
    auto render = [&](const FilmSetup &s, std::size_t *stepCount) {
        RoadProbe renderer(rhi.get(), 0);
        renderer.setPicture(picture.data(), w, h, 0);
        renderer.prepare(s);
        unset::Buffer<float> floats;
        renderer.run(nullptr, &floats, nullptr);
        *stepCount = renderer.stepCount();
        return floats;
    };

    FilmSetup bare = plain;
    // Turns off everything the two variants switch on, so that their extra steps can be counted
    // from this base.
    bare.halationOn = bare.couplersOn = false;
    std::size_t bareSteps = 0, spreadSteps = 0, effectSteps = 0;
    const auto base = render(bare, &bareSteps);
    QVERIFY(allFinite(base));

    // Scatter, halation and couplers: more passes and another negative.
    FilmSetup spread = bare;
    spread.halationOn = true;
    spread.halation.active = true;
    // Sizes in pixels at the setup's pitch (a tiny picture has a coarse pitch).
    const float px = spread.pixelPitchUm;
    spread.halation.scatterCoreUm = {0.8f * px, 0.8f * px, 0.8f * px};
    spread.halation.scatterTailUm = {2 * px, 2 * px, 2 * px};
    spread.halation.scatterTailWeight = {0.2f, 0.2f, 0.2f};
    spread.halation.halationStrength = {0.3f, 0.05f, 0.01f};
    spread.halation.halationFirstSigmaUm = {3 * px, 3 * px, 3 * px};
    // Two bounces make two rings here, and the count below allows three steps for each.
    spread.halation.halationNBounces = 2;
    spread.halation.halationBounceDecay = 0.5f;
    spread.couplersOn = true;
    spread.couplers.matrix0 = {0.2f, 0.03f, 0.02f, 0};
    spread.couplers.matrix1 = {0.03f, 0.2f, 0.03f, 0};
    spread.couplers.matrix2 = {0.02f, 0.03f, 0.2f, 0};
    // With the factor of 1 below this is a sigma of 1.5 pixels, well above the 0.4 pixels up to
    // which diffusion is left out.
    spread.couplerDiffusionUm = 1.5f * px;
    spread.couplersDiffusion = 1.0;
    // Camera sharpness would drop both the scatter and the coupler diffusion, and the step count
    // below would no longer hold.
    spread.cameraSharpness = false;
    const auto spreadOut = render(spread, &spreadSteps);
    QVERIFY(allFinite(spreadOut));
    // scatter 5, two rings 6, halation 1, couplers 1, diffusion 2, second development 1
    QCOMPARE(spreadSteps, bareSteps + 16);
    // Only a difference is asked for: halation adds light while couplers change the density, so
    // the sign of the change is not fixed.
    QVERIFY(spreadOut != base);

    // The effects on the print.
    FilmSetup effects = bare;
    // Starts from the bare setup and not from the spread one, so the additional steps belong to
    // the effects alone.
    effects.effects.bloomOn = true;
    effects.effects.bloomStrength = 0.6f;
    effects.effects.bloomSigma = 2;
    effects.effects.bloomLow = 0.1f;
    effects.effects.bloomHigh = 0.5f;
    effects.effects.glowOn = true;
    effects.effects.glowStrength = 0.5f;
    effects.effects.glowSigma = 3;
    effects.effects.glowThreshold = 0.2f;
    const auto effectOut = render(effects, &effectSteps);
    QVERIFY(allFinite(effectOut));
    // bloom: select, two blur passes, composite; glow: select, two blur passes; the combine
    QCOMPARE(effectSteps, bareSteps + 8);
    // Bloom and glow put light on top of the print, so its mean has to rise.
    QVERIFY(meanOf(effectOut) > meanOf(base));
}

QTEST_MAIN(FilmRendererRoadsTest)
void FilmRendererRoadsTest::displayRowsComeInOrderAsTheWholeDisplay_data()
{
    QTest::addColumn<int>("road"); // 0: the device; else the CPU in bands of this many rows, -1 whole
    QTest::addColumn<bool>("film");
    // The rows cover the device, a CPU run split into bands and a CPU run in one piece. Bands of 5
    // do not divide the 24 rows evenly, so the last band is a short one.
    QTest::newRow("device, digital") << 0 << false;
    QTest::newRow("CPU in bands of 5 rows, digital") << 5 << false;
    QTest::newRow("CPU in bands of 5 rows, film") << 5 << true;
    QTest::newRow("CPU whole, digital") << -1 << false;
}

void FilmRendererRoadsTest::displayRowsComeInOrderAsTheWholeDisplay()
{
    // The display handed in rows, on every road: each row once, in order,
    // byte for byte what a whole run reads back.
    QFETCH(int, road);
    QFETCH(bool, film);
    const int w = 40, h = 24;
    Recipe recipe;
    recipe.noFilm = !film;
    FilmSetup s = filmtest::setupFor(*pack, recipe, w, h, "IMG_0002.dng", false);
    s.grainOn = false;
    // Road 0 takes the device; the other values go to the CPU executor as its band height.
    auto renderer = road == 0 ? std::make_unique<FilmRenderer>(rhi.get(), 0)
                              : std::make_unique<FilmRenderer>(compute::makeCpuExecutor(0, road));
    const std::vector<float> picture = roadScene(w, h);
    renderer->setPicture(picture.data(), w, h, 0);
    renderer->prepare(s);
    std::vector<std::uint8_t> whole;
    // The reference comes from the same renderer and the same setup, so the rows can be compared
    // byte for byte without a tolerance.
    renderer->run(&whole, nullptr, nullptr);
    QCOMPARE(whole.size(), std::size_t(w * h * 4));

    std::vector<std::uint8_t> handed;
    std::vector<std::pair<int, int>> calls;
    // The end row is exclusive: a call for rows 5 to 10 appends 5 * 40 * 4 = 800 bytes. The bytes
    // are copied within the call, in the order the calls arrive.
    renderer->runDisplayInRows([&](const std::uint8_t *rgba, int first, int end) {
        calls.emplace_back(first, end);
        handed.insert(handed.end(), rgba, rgba + std::size_t(end - first) * w * 4);
    });
    // Must come before the next checks, since front and back need at least one call.
    QVERIFY(!calls.empty());
    QCOMPARE(calls.front().first, 0);
    QCOMPARE(calls.back().second, h);
    // Starting at 0, ending at h and each call beginning where the last one ended together rule
    // out gaps, repeats and swapped bands.
    for (std::size_t i = 1; i < calls.size(); ++i)
        QCOMPARE(calls[i].first, calls[i - 1].second);
    // Only the banded run must hand over several pieces; the device and the whole CPU run may
    // deliver everything in one call.
    if (road > 0)
        QVERIFY2(calls.size() > 1, "a banded run hands its rows band by band");
    QVERIFY(handed == whole);
}

#include "tst_filmrendererroads.moc"
