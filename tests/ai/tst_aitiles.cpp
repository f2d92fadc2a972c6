// The tiled networks on stand-in models: identity noise removal keeps its
// input, the nearest-upscale network gives a seamless nearest upscale, and
// the tile geometry matches the stated tables.

#include "ai/Denoise.h"
#include "ai/Runtime.h"
#include "ai/Session.h"
#include "ai/SuperScale.h"
#include "ai/Tiling.h"

#include <QTest>

#include "ai/TestModels.h"
#include <cmath>

using namespace aitools;

namespace {

// A smooth picture with some values at and beyond white, and varied alpha.
std::vector<float> picture(int w, int h, int channels)
{
    // Sine times cosine stays within -1 and 1, so the values lie between 0.05 and 1.15. The
    // channel number shifts the wave, which makes swapped channels visible.
    std::vector<float> values(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                values[(size_t(y) * w + x) * channels + c] =
                    0.6f +
                    0.55f * std::sin(0.013f * x + 0.021f * y + c) * std::cos(0.007f * x - 0.004f * y * c);
    return values;
}

// Compares value by value and stops at the first difference, describing it in where, which must
// not be null and is written only on failure.
bool near(const std::vector<float> &a, const std::vector<float> &b, float tolerance, QString *where)
{
    // Checked first because the loop below indexes both lists by the length of a.
    if (a.size() != b.size()) {
        *where = QString("sizes %1 and %2").arg(a.size()).arg(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Written as a negated "within tolerance" so that a NaN, for which each comparison is
        // false, counts as a difference.
        if (!(std::abs(a[i] - b[i]) <= tolerance)) {
            *where = QString("value %1: %2 against %3").arg(i).arg(a[i]).arg(b[i]);
            return false;
        }
    }
    return true;
}

} // namespace

// The slots run in the order of their declaration, and that order matters:
// failedRunRestartsWithSmallTiles leaves linear tiles at 512 for the rest of the process. The
// identity test stands before it, so that it still runs with large tiles.
class TestAiTiles : public QObject {
    Q_OBJECT

private slots:
    void tileGeometry_data();
    void tileGeometry();
    void reflectionMirrorsBetweenPixels();
    void identityDenoiseKeepsItsInput_data();
    void identityDenoiseKeepsItsInput();
    void denoiseFailuresLeaveInputAlone_data();
    void denoiseFailuresLeaveInputAlone();
    void failedRunRestartsWithSmallTiles();
    void bayerPlanesLandInPlace_data();
    void bayerPlanesLandInPlace();
    void superScaleIsSeamlessNearestUpscale();
    void superScaleRefusals();
};

// With more than one tile on an axis, the last origin is the side less the tile: 3000 - 1024 =
// 1976 and 2000 - 1024 = 976. A single tile starts one margin before the picture instead.
void TestAiTiles::tileGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("across");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("lastX");
    QTest::addColumn<int>("lastY");
    // Linear: T 1024, m 64, step 896.
    QTest::newRow("linear 3000x2000") << "linear" << 3000 << 2000 << 4 << 3 << 1976 << 976;
    // T 960, m 32: one tile each way, starting m before the picture.
    QTest::newRow("linear 900x600") << "linear" << 900 << 600 << 1 << 1 << -32 << -32;
    // At most 64 pixels: a tile of 128 keeps a positive step.
    QTest::newRow("linear 64x40") << "linear" << 64 << 40 << 1 << 1 << -32 << -32;
    // Tile 512 and margin 48 leave a step of 416. (1000 + 319) / 416 gives 3 tiles across and (700
    // + 319) / 416 gives 2 down; the last origins are 1000 - 512 = 488 and 700 - 512 = 188.
    QTest::newRow("bayer 1000x700") << "bayer" << 1000 << 700 << 3 << 2 << 488 << 188;
    // (1 + 319) / 416 is 0 in whole numbers, and the lower limit of 1 still gives one tile.
    QTest::newRow("bayer 1x1") << "bayer" << 1 << 1 << 1 << 1 << -48 << -48;
    // Margin 32 leaves a step of 448. 6000 / 448 is about 13.4 and 4000 / 448 about 8.9, so 14 by
    // 9 tiles are needed.
    QTest::newRow("super scale 6000x4000") << "superscale" << 6000 << 4000 << 14 << 9 << 5488 << 3488;
    QTest::newRow("super scale 100x80") << "superscale" << 100 << 80 << 1 << 1 << -32 << -32;
}

void TestAiTiles::tileGeometry()
{
    QFETCH(QString, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, across);
    QFETCH(int, down);
    QFETCH(int, lastX);
    QFETCH(int, lastY);
    // 512 stands for the Bayer and super scale kinds; the linear kind works out its own side.
    int tile = 512, margin = 0;
    std::function<int(int)> count;
    if (kind == "linear") {
        // The longer side decides, with 1024 as the upper limit, so both axes share one square
        // tile. The margin follows from the side that came out.
        tile = linearTileSide(std::max(width, height), 1024);
        margin = tile >= 1024 ? 64 : 32;
        // The lambda captures margin and tile by reference, so both must have their final values
        // before count is called below.
        count = [&](int n) { return linearTileCount(n, margin, tile - 2 * margin); };
    } else if (kind == "bayer") {
        margin = 48;
        count = [](int n) { return std::max(1, (n + 319) / 416); };
    } else {
        margin = 32;
        count = [&](int n) { return superScaleTileCount(n, tile - 2 * margin); };
    }
    // A step of zero or less would never advance over the picture, so this has to hold before any
    // axis is built.
    QVERIFY(tile - 2 * margin > 0);
    const TileAxis x = tileAxis(width, tile, margin, count(width));
    const TileAxis y = tileAxis(height, tile, margin, count(height));
    QCOMPARE(x.count, across);
    QCOMPARE(y.count, down);
    QCOMPARE(x.origins.back(), lastX);
    QCOMPARE(y.origins.back(), lastY);
    // The first tile starts one margin before the picture, so the picture's first pixel lies just
    // inside the margin.
    QCOMPARE(x.origins.front(), -margin);
    if (kind == "linear" && width == 900)
        QCOMPARE(tile, 960);
}

// The edge pixel is repeated, which makes the pattern repeat after twice the length. For length 5,
// index -3 gives 2, 5 gives 4, and 23 is 3 after two periods of 10. With one pixel, any index must
// give 0, which a mirror without the repeated edge could not do.
void TestAiTiles::reflectionMirrorsBetweenPixels()
{
    const std::vector<std::pair<int, int>> cases{{-1, 0}, {-3, 2},  {5, 4}, {9, 0},
                                                 {10, 0}, {-11, 0}, {23, 3}};
    for (const auto &[j, expected] : cases)
        QCOMPARE(reflect(j, 5), expected);
    QCOMPARE(reflect(-7, 1), 0);
    QCOMPARE(reflect(1000, 1), 0);
}

// 1100 is wider than the largest tile of 1024, so a seam falls inside the picture. The other two
// rows are smaller than the margins, where the padding must reflect more than once.
void TestAiTiles::identityDenoiseKeepsItsInput_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("two tiles with a seam") << 1100 << 300;
    QTest::newRow("one pixel high") << 200 << 1;
    QTest::newRow("tiny") << 5 << 3;
}

void TestAiTiles::identityDenoiseKeepsItsInput()
{
    QFETCH(int, width);
    QFETCH(int, height);
    setModelsFolder(testModels());
    const std::vector<float> input = picture(width, height, 4);
    // The denoiser works in place, so the input is kept apart for the comparison, which covers
    // alpha as well.
    std::vector<float> rgba = input;
    QList<double> steps;
    std::string error;
    QVERIFY2(denoiseLinear(
                 rgba, width, height, [&](double f) { steps << f; }, nullptr, &error),
             error.c_str());
    QString where;
    QVERIFY2(near(rgba, input, 2e-6f, &where), qPrintable(where));
    // Progress must end at exactly 1; last() also needs at least one report to have been made.
    QCOMPARE(steps.last(), 1.0);
}

void TestAiTiles::denoiseFailuresLeaveInputAlone_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("error");
    // Cancelling returns false with an empty text, which is how a caller tells it from a failure.
    QTest::newRow("cancelled") << "" << true << "";
    QTest::newRow("wrong output size") << "wrong_size" << false << "the denoiser gave 12 values";
    QTest::newRow("no model")
        << "no_such_folder" << false
        << "the model rawdenoise-nind/model_linear.onnx has not been downloaded: put the "
           "file rawdenoise-nind/model_linear.onnx (31,053,823 bytes, model \"denoise\") in "
           "the AI models folder " +
               QString::fromStdString(testModels("no_such_folder"));
}

void TestAiTiles::denoiseFailuresLeaveInputAlone()
{
    QFETCH(QString, variant);
    QFETCH(bool, cancelled);
    QFETCH(QString, error);
    // The temporary byte array lives until the whole statement ends, so the pointer stays valid
    // while testModels uses it.
    setModelsFolder(testModels(variant.toLatin1().constData()));
    const std::vector<float> input = picture(40, 30, 4);
    std::vector<float> rgba = input;
    std::atomic<bool> cancel{cancelled};
    std::string text;
    QVERIFY(!denoiseLinear(rgba, 40, 30, {}, &cancel, &text));
    QCOMPARE(QString::fromStdString(text), error);
    // Compared exactly: a refused or cancelled call may not change a single value.
    QVERIFY(rgba == input);
    // One odd value marks the result, so a call that cleared or resized it before failing would be
    // noticed. The text of the Bayer call is not compared, as the expected texts were written for
    // the linear model.
    std::vector<float> result{1.0f};
    const std::vector<float> planes(4 * 20 * 15, 0.5f);
    QVERIFY(!denoiseBayer(planes, 20, 15, result, {}, &cancel, &text));
    QVERIFY(result == std::vector<float>{1.0f});
}

void TestAiTiles::failedRunRestartsWithSmallTiles()
{
    // Fails on tiles above 512: the first attempt at 1024 throws, the whole
    // picture is done again with tiles of 512, and succeeds.
    setModelsFolder(testModels("fails_above_512"));
    const std::vector<float> input = picture(1100, 300, 4);
    std::vector<float> rgba = input;
    QList<double> steps;
    std::string error;
    QVERIFY2(denoiseLinear(
                 rgba, 1100, 300, [&](double f) { steps << f; }, nullptr, &error),
             error.c_str());
    // Matching the input also shows that nothing from the abandoned first attempt was left in the
    // picture or denoised twice.
    QString where;
    QVERIFY2(near(rgba, input, 2e-6f, &where), qPrintable(where));
    // Tiles of 512 stay for the process: a model that fails on every tile
    // now reports the runtime's text at once.
    setModelsFolder(testModels("always_fails"));
    const std::vector<float> denoised = rgba;
    QVERIFY(!denoiseLinear(rgba, 1100, 300, {}, nullptr, &error));
    // The denoiser's own message about a wrong size contains its name, so the absence of that word
    // shows that the text came from the runtime.
    QVERIFY2(!error.empty() && error.find("denoiser") == std::string::npos, error.c_str());
    QVERIFY(rgba == denoised);
}

// (600 + 319) / 416 gives two tiles across, and (450 + 319) / 416 gives one down.
void TestAiTiles::bayerPlanesLandInPlace_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("two tiles across") << 600 << 450;
    QTest::newRow("1x1") << 1 << 1;
}

void TestAiTiles::bayerPlanesLandInPlace()
{
    QFETCH(int, w);
    QFETCH(int, h);
    setModelsFolder(testModels());
    // Plane values that tell every photosite apart.
    std::vector<float> planes(size_t(4) * w * h);
    const size_t n = size_t(w) * h;
    // The planes follow one another as red, two greens and blue. Each repeats after a different
    // prime number of sites, so a swapped plane or a shifted tile gives wrong values.
    for (size_t i = 0; i < n; ++i) {
        planes[i] = 0.1f + 0.5f * float(i % 97) / 97.0f;
        planes[n + i] = 0.2f + 0.3f * float(i % 13) / 13.0f;
        planes[2 * n + i] = 0.2f + 0.3f * float(i % 7) / 7.0f;
        planes[3 * n + i] = 0.05f + 0.9f * float(i % 31) / 31.0f;
    }
    std::vector<float> result;
    std::string error;
    QVERIFY2(denoiseBayer(planes, w, h, result, {}, nullptr, &error), error.c_str());
    QCOMPARE(result.size(), size_t(4) * n * 3);
    // The stand-in network is a nearest 2x of (red, mean green, blue): the
    // channel gains are 1 and each photosite covers its 2 x 2 block.
    for (int y = 0; y < 2 * h; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            // Whole-number halving finds the photosite of an output pixel: pixel 5,3 belongs to
            // site 2,1, which is index 1 * w + 2.
            const size_t site = size_t(y / 2) * w + x / 2;
            const float *px = &result[(size_t(y) * 2 * w + x) * 3];
            const float expected[3] = {planes[site], 0.5f * (planes[n + site] + planes[2 * n + site]),
                                       planes[3 * n + site]};
            for (int c = 0; c < 3; ++c)
                if (std::abs(px[c] - expected[c]) > 2e-5f)
                    QFAIL(qPrintable(QString("pixel %1,%2 channel %3: %4 against %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c)
                                         .arg(px[c])
                                         .arg(expected[c])));
        }
    }
}

void TestAiTiles::superScaleIsSeamlessNearestUpscale()
{
    setModelsFolder(testModels());
    // 700 is more than one tile of 512, so a seam lies inside the compared area.
    const int w = 700, h = 450;
    std::vector<float> rgb = picture(w, h, 3); // some values above 1 and below 0.1
    std::vector<float> result;
    std::string error;
    QVERIFY2(
        superScale("upscale-realplksr/model_x2.onnx", 512, 2, 32, rgb, w, h, result, {}, nullptr, &error),
        error.c_str());
    QCOMPARE(result.size(), size_t(4) * w * h * 3);
    for (int y = 0; y < 2 * h; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The network's picture is expected within 0 and 1, so the values of picture()
                // above white, up to 1.15, must come back as 1.
                const float expected = std::clamp(rgb[(size_t(y / 2) * w + x / 2) * 3 + c], 0.0f, 1.0f);
                const float got = result[(size_t(y) * 2 * w + x) * 3 + c];
                if (std::abs(got - expected) > 1e-6f)
                    QFAIL(qPrintable(
                        QString("pixel %1,%2: %3 against %4").arg(x).arg(y).arg(got).arg(expected)));
            }
        }
    }
}

// Three refusals in a row share one marked result, which must still hold its single value at the
// end.
void TestAiTiles::superScaleRefusals()
{
    const std::vector<float> rgb(30 * 20 * 3, 0.5f);
    std::vector<float> result{7.0f};
    std::string error;
    setModelsFolder(testModels("wrong_size"));
    QVERIFY(
        !superScale("upscale-realplksr/model_x2.onnx", 64, 2, 8, rgb, 30, 20, result, {}, nullptr, &error));
    QCOMPARE(QString::fromStdString(error), "the network gave 12 values");
    // A margin of 32 on both sides uses up the whole tile of 64 and leaves no step, whereas the
    // margin of 8 used in the other calls leaves 48.
    setModelsFolder(testModels());
    QVERIFY(
        !superScale("upscale-realplksr/model_x2.onnx", 64, 2, 32, rgb, 30, 20, result, {}, nullptr, &error));
    QVERIFY(error.find("too small") != std::string::npos);
    std::atomic<bool> cancel{true};
    // The text of the refusal before must go first, so that an empty text afterwards shows that
    // cancelling reports none.
    error.clear();
    QVERIFY(
        !superScale("upscale-realplksr/model_x2.onnx", 64, 2, 8, rgb, 30, 20, result, {}, &cancel, &error));
    QVERIFY(error.empty());
    QCOMPARE(result, std::vector<float>{7.0f});
}

QTEST_GUILESS_MAIN(TestAiTiles)
#include "tst_aitiles.moc"
