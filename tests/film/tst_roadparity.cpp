// The whole film render of the default recipe on both executors: the QRhi
// executor (lavapipe here) and the CPU executor must give the same display
// image within one level, on the film road (grain on: same seeds, same hash)
// and on the digital road; and the CPU road must not depend on its worker count
// nor on running in row bands.
#include "FilmTestData.h"
#include "RenderSetup.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "shaders/graph/CpuExecutor.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Renders one synthetic scene through pairs of differently configured renderers and compares what
// comes back. parityScene makes the input, render drives a FilmRenderer through a whole run, and
// each test builds one setup for both of its renders, so a difference can only come from the
// executor, the worker count, the bands or the export mode. Device against CPU may differ by one
// display level; CPU against CPU must match bit for bit. The compute device and the film pack are
// made once and shared by the tests.
constexpr int kRoadWidth = 157, kRoadHeight = 93; // not a multiple of any band or work group

// A scene with a grey ramp over eight stops, saturated bands, deep shadows
// and a clipped highlight.
std::vector<float> parityScene()
{
    // Filling with 1 sets alpha for good, because the loops below write only the first three
    // channels.
    std::vector<float> rgba(std::size_t(kRoadWidth) * kRoadHeight * 4, 1.0f);
    for (int y = 0; y < kRoadHeight; ++y)
        for (int x = 0; x < kRoadWidth; ++x) {
            float *p = &rgba[(std::size_t(y) * kRoadWidth + std::size_t(x)) * 4];
            // The exponent runs from -5 to 3: column 0 is 0.18 / 32, about 0.0056, and the last
            // column is 0.18 * 8 = 1.44.
            const float level = 0.18f * std::exp2(8.0f * float(x) / float(kRoadWidth - 1) - 5.0f);
            // Integer division cuts the 93 rows into six bands: rows 0 to 15 give 0, row 16 gives
            // 96 / 93 = 1 and row 92 gives 552 / 93 = 5. The index therefore never leaves the hue
            // table.
            const int band = y * 6 / kRoadHeight;
            const float hue[6][3] = {{1, 1, 1},       {1, 0.1f, 0.1f}, {0.1f, 1, 0.2f},
                                     {0.1f, 0.2f, 1}, {1, 0.9f, 0.1f}, {0.2f, 0.9f, 1}};
            for (int c = 0; c < 3; ++c)
                p[c] = level * hue[band][c];
            // Covers columns 150 to 156 of the top eight rows, inside the neutral band, and
            // overwrites the ramp written just before.
            if (x > kRoadWidth - 8 && y < 8)
                p[0] = p[1] = p[2] = 40.0f; // far past white
        }
    return rgba;
}

// What one run hands back. A member that was not asked for stays empty, so tests check sizes or
// emptiness before they trust an equality.
struct Render {
    std::vector<std::uint8_t> display;
    unset::Buffer<float> floats;
    std::vector<std::uint8_t> histogram;
};

// An export's run reads back only the floats, and is the recording's last.
Render render(std::unique_ptr<FilmRenderer> renderer, const FilmSetup &setup, bool floats = true,
              bool exportRun = false)
{
    // The picture is a local that outlives the run, so the pointer given to setPicture stays valid
    // throughout. Picture and flags are set before prepare, and prepare comes before run.
    const std::vector<float> picture = parityScene();
    renderer->setPicture(picture.data(), kRoadWidth, kRoadHeight, 0);
    renderer->collectHistograms = !exportRun;
    renderer->releaseMemoryAfterRun = exportRun;
    renderer->prepare(setup);
    Render r;
    FilmRenderer::Histograms histograms;
    // A null pointer means that output is not wanted. An export run passes null for display and
    // histograms, so those members of the result stay empty.
    renderer->run(exportRun ? nullptr : &r.display, floats ? &r.floats : nullptr,
                  exportRun ? nullptr : &histograms);
    // Only the first histogram of the pair is kept for comparison.
    r.histogram = histograms.first;
    return r;
}

// Bloom, haze, glow and halation at small radii, so bands see their edges.
EffectsParams allEffects()
{
    // Haze has no switch among these fields, only an amount and a sigma; the other three are
    // turned on explicitly. The tint weights red far above blue, so a mix-up of channels in the
    // halation would show.
    EffectsParams p;
    p.bloomOn = true;
    p.bloomStrength = 0.4f;
    p.bloomSigma = 3.0f;
    p.bloomLow = 0.5f;
    p.bloomHigh = 0.9f;
    p.hazeAmount = 0.1f;
    p.hazeSigma = 5.0f;
    p.glowOn = true;
    p.glowStrength = 0.3f;
    p.glowSigma = 2.5f;
    p.glowThreshold = 0.6f;
    p.halationOn = true;
    p.halationStrength = 0.5f;
    p.halationSigma = 4.0f;
    p.halationLow = 0.6f;
    p.halationHigh = 0.95f;
    p.halationTint = {1.0f, 0.3f, 0.1f};
    return p;
}

} // namespace

// Holds the device and the pack for all the tests. Renderers get only a raw pointer to the device,
// and each is destroyed by the time its render has finished, so none outlives the device.
class RoadParityTest : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;
    std::unique_ptr<FilmPack> pack;

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }
    // Releases the device at the end of the run, while the application object still exists,
    // without waiting for the test object's destructor.
    void cleanupTestCase() { rhi.reset(); }

    void bothExecutors_data()
    {
        QTest::addColumn<bool>("digital");
        QTest::newRow("film road, default film and paper, grain on") << false;
        QTest::newRow("digital road") << true;
    }
    void bothExecutors()
    {
        QFETCH(bool, digital);
        Recipe recipe;
        recipe.noFilm = digital;
        const FilmSetup setup =
            filmtest::renderSetup(*pack, recipe, kRoadWidth, kRoadHeight, "ROADPARITY.dng");
        // Guards the test itself: were the setup to ignore noFilm, both rows would take the same
        // road and still pass.
        QCOMPARE(setup.digital, digital);
        // Without grain the film row would say nothing about seeds and hashes agreeing between the
        // executors.
        if (!digital)
            QVERIFY(recipe.grainEnabled && recipe.grainAmount > 0);

        const Render device = render(std::make_unique<FilmRenderer>(rhi.get(), 0), setup);
        const Render cpu = render(std::make_unique<FilmRenderer>(compute::makeCpuExecutor()), setup);
        QCOMPARE(cpu.display.size(), std::size_t(kRoadWidth) * kRoadHeight * 4);
        // Has to come before the loop, which indexes the device image by the CPU image's size.
        QCOMPARE(device.display.size(), cpu.display.size());
        int worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < cpu.display.size(); ++i) {
            const int d = std::abs(int(cpu.display[i]) - int(device.display[i]));
            // The strict comparison keeps the first pixel with the largest difference, so the
            // failure message names a single repeatable place.
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        // Turns the byte index back into a position: index 1000 is pixel number 250, hence x = 250
        // % 157 = 93, y = 250 / 157 = 1 and channel 0.
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("pixel (%1, %2) channel %3: device %4, cpu %5")
                                            .arg(worstAt / 4 % kRoadWidth)
                                            .arg(worstAt / 4 / kRoadWidth)
                                            .arg(worstAt % 4)
                                            .arg(device.display[worstAt])
                                            .arg(cpu.display[worstAt])));
    }

    // Borrows the column and the two rows of the parity test, so a road added there is covered
    // here too.
    void workerCountChangesNothing_data() { bothExecutors_data(); }
    void workerCountChangesNothing()
    {
        QFETCH(bool, digital);
        Recipe recipe;
        recipe.noFilm = digital;
        const FilmSetup setup =
            filmtest::renderSetup(*pack, recipe, kRoadWidth, kRoadHeight, "ROADPARITY.dng");
        const Render one = render(std::make_unique<FilmRenderer>(compute::makeCpuExecutor(1)), setup);
        const Render eight = render(std::make_unique<FilmRenderer>(compute::makeCpuExecutor(8)), setup);
        QVERIFY(one.display == eight.display);
        QCOMPARE(one.floats.size(), eight.floats.size());
        // Compares the bytes, so even a last-bit rounding difference fails. The sizes are checked
        // first because memcmp reads the same length from both buffers.
        QVERIFY(std::memcmp(one.floats.data(), eight.floats.data(), one.floats.size() * sizeof(float)) == 0);
    }

    void bandsChangeNothing_data()
    {
        // Rows vary the road, the effects, the outputs and the band height. 93 rows do not divide
        // evenly by 7, 16 or 2: bands of 7 leave 2 rows over, bands of 16 leave 13 and bands of 2
        // leave 1, so a short last band is covered as well.
        QTest::addColumn<bool>("digital");
        QTest::addColumn<bool>("effects");
        QTest::addColumn<bool>("floats");
        QTest::addColumn<int>("bandRows");
        QTest::addColumn<bool>("exportRun");
        QTest::addColumn<bool>("polariser");
        QTest::newRow("film road, bands of 7 rows") << false << false << true << 7 << false << false;
        QTest::newRow("film road, effects, bands of 7 rows") << false << true << true << 7 << false << false;
        QTest::newRow("film road, effects, display only, bands of 16 rows")
            << false << true << false << 16 << false << false;
        QTest::newRow("film road, bands of 1 row") << false << false << false << 1 << false << false;
        QTest::newRow("digital road, effects, bands of 7 rows")
            << true << true << true << 7 << false << false;
        // Rows of the picture given back as the bands pass, the print copied out
        // as its memory goes back, the display never encoded.
        QTest::newRow("export run, film road, effects, bands of 7 rows")
            << false << true << true << 7 << true << false;
        QTest::newRow("export run, digital road, bands of 16 rows")
            << true << false << true << 16 << true << false;
        // The polariser's sky halo reads rows around each pixel.
        QTest::newRow("film road, polariser with halo, bands of 2 rows")
            << false << false << true << 2 << false << true;
        QTest::newRow("export run, digital road, polariser with halo, bands of 7 rows")
            << true << false << true << 7 << true << true;
    }
    void bandsChangeNothing()
    {
        QFETCH(bool, digital);
        QFETCH(bool, effects);
        QFETCH(bool, floats);
        QFETCH(int, bandRows);
        QFETCH(bool, exportRun);
        QFETCH(bool, polariser);
        Recipe recipe;
        recipe.noFilm = digital;
        if (polariser) {
            recipe.polarizer = 80;
            recipe.polarizerHalo = 100;
        }
        FilmSetup setup = filmtest::renderSetup(*pack, recipe, kRoadWidth, kRoadHeight, "ROADPARITY.dng");
        // Replaces the effects after the setup is built, so these values are used as given and do
        // not come from the recipe.
        if (effects)
            setup.effects = allEffects();
        // The reference uses one worker, passes -1 where the other run passes its band height, and
        // is never an export run. The second render changes workers, bands and possibly export
        // mode together.
        const Render whole =
            render(std::make_unique<FilmRenderer>(compute::makeCpuExecutor(1, -1)), setup, floats);
        const Render banded = render(std::make_unique<FilmRenderer>(compute::makeCpuExecutor(8, bandRows)),
                                     setup, floats, exportRun);
        // When floats were not asked for, both buffers are empty and this comparison says nothing;
        // the display and histogram checks below then carry the row.
        QCOMPARE(banded.floats.size(), whole.floats.size());
        QVERIFY(std::memcmp(banded.floats.data(), whole.floats.data(), whole.floats.size() * sizeof(float)) ==
                0);
        // An export run returns neither display nor histogram, so there is nothing more to
        // compare.
        if (exportRun)
            return;
        QCOMPARE(banded.display.size(), std::size_t(kRoadWidth) * kRoadHeight * 4);
        QVERIFY(banded.display == whole.display);
        // Two empty histograms would compare equal, so this makes sure that one was really
        // collected.
        QVERIFY(!banded.histogram.empty());
        QVERIFY(banded.histogram == whole.histogram);
    }
};

// QRhi belongs to Qt Gui, so this test uses the macro that can create a GUI application, where the
// others make do with a core one.
QTEST_MAIN(RoadParityTest)
#include "tst_roadparity.moc"
