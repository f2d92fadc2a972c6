// The map between a source picture and the framed output, and resampling
// pictures through it.

#include "recipe/GeometryMap.h"
#include "recipe/ParallelRanges.h"

#include <QTest>

#include "RecipeTestUtil.h"
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

namespace {

// The default tolerance suits pixel coordinates; the round trip through normalised ones passes a
// tighter 1e-12.
bool nearPoint(PointD a, PointD b, double eps = 1e-9)
{
    return near(a.x, b.x, eps) && near(a.y, b.y, eps);
}

// An RGBA picture whose pixel (x, y) holds (x, y, 100 x + y, 1).
std::vector<float> coordinatePicture(int w, int h)
{
    // Widening to size_t first keeps the product from overflowing int. The values are whole
    // numbers small enough for a float to hold exactly, so tests may compare them with ==. The
    // third channel alone identifies a pixel as long as y stays below 100.
    std::vector<float> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *p = rgba.data() + (size_t(y) * w + x) * 4;
            p[0] = float(x);
            p[1] = float(y);
            p[2] = float(100 * x + y);
            p[3] = 1;
        }
    return rgba;
}

// Points into the caller's buffer without a range check, so x and y must lie inside the picture
// and the buffer must outlive the pointer.
const float *pixel(std::span<const float> rgba, int w, int x, int y)
{
    return rgba.data() + (size_t(y) * w + x) * 4;
}

} // namespace

// First checks the numbers a map is built from, then its two directions against each other, then
// pictures drawn through it. The last tests feed it absurd geometries and cover the two helpers
// for parallel work and for size limits. Sources made by coordinatePicture carry their own
// coordinates, so an output pixel tells where it was sampled.
class TestGeometryMap : public QObject {
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<FrameGeometry>("geometry");
        QTest::addColumn<bool>("uncropped");
        QTest::addColumn<PointD>("origin");
        QTest::addColumn<PointD>("output");
        QTest::addColumn<bool>("identity");
        QTest::newRow("default") << FrameGeometry{} << false << PointD{0, 0} << PointD{400, 300} << true;
        FrameGeometry g;
        g.straighten = 10;
        // The exact crop starts at (35.57, 26.68) and measures 328.86 x 246.64. In whole pixels it
        // ends at 36 + 328 = 364 and 27 + 246 = 273, still within the exact ends of 364.43 and
        // 273.32.
        QTest::newRow("straightened, original aspect")
            << g << false << PointD{36, 27} << PointD{328, 246} << false;
        QTest::newRow("straightened, uncropped") << g << true << PointD{0, 0} << PointD{400, 300} << false;
        g = FrameGeometry{};
        g.crop = NormalizedRect{0.1, 0.2, 0.5, 0.6};
        // The stored 200 x 180 does not have the picture's 4:3, so the width stays and the height
        // becomes 150. About the same centre, y 150, the top moves from 60 to 75.
        QTest::newRow("stored crop snaps to the aspect")
            << g << false << PointD{40, 75} << PointD{200, 150} << false;
        g.aspect = CropAspect::Free;
        QTest::newRow("stored crop, free") << g << false << PointD{40, 60} << PointD{200, 180} << false;
        // Leaving the crop out removes the only change this geometry makes, so the map is the
        // identity again.
        QTest::newRow("stored crop, uncropped") << g << true << PointD{0, 0} << PointD{400, 300} << true;
        g = FrameGeometry{};
        g.aspect = CropAspect::Square;
        QTest::newRow("1:1 without a crop") << g << false << PointD{50, 0} << PointD{300, 300} << false;
        g = FrameGeometry{};
        g.quarterTurns = 1;
        QTest::newRow("turned once") << g << false << PointD{0, 0} << PointD{300, 400} << false;
        g = FrameGeometry{};
        g.crop = NormalizedRect{0.5, 0.5, 0, 0};
        g.aspect = CropAspect::Free;
        // No width to keep: the fallback crop of ratio 0 is a one-pixel column.
        QTest::newRow("empty crop keeps at least a pixel")
            << g << false << PointD{200, 0} << PointD{1, 300} << false;
        g = FrameGeometry{};
        g.crop = NormalizedRect{0.1, 0.1, 1e300, 1e-300};
        QTest::newRow("absurd crop frames the whole picture")
            << g << false << PointD{0, 0} << PointD{400, 300} << true;
    }

    void framing()
    {
        QFETCH(FrameGeometry, geometry);
        QFETCH(bool, uncropped);
        QFETCH(PointD, origin);
        QFETCH(PointD, output);
        QFETCH(bool, identity);
        const GeometryMap map(geometry, 400, 300, uncropped);
        QCOMPARE((PointD{map.cropX, map.cropY}), origin);
        QCOMPARE((PointD{map.outputWidth, map.outputHeight}), output);
        QCOMPARE(map.identity, identity);
    }

    void turnedOnce()
    {
        FrameGeometry g;
        g.quarterTurns = 1;
        const GeometryMap map(g, 400, 300, false);
        QCOMPARE((PointD{map.turnedWidth, map.turnedHeight}), (PointD{300, 400}));
        // Read by columns, the matrix and offset send (X, Y) to (300 - Y, X): the far corner (400,
        // 300) lands at (0, 400), as checked below.
        QCOMPARE(map.forward.matrix, (std::array<double, 4>{0, 1, -1, 0}));
        QCOMPARE(map.forward.offset, (std::array<double, 2>{300, 0}));
        QVERIFY(nearPoint(map.toOutput({0, 0}), {300, 0})); // top-left lands top-right
        QVERIFY(nearPoint(map.toOutput({1, 1}), {0, 400}));
    }

    void mirroredAndTurned()
    {
        FrameGeometry g;
        g.quarterTurns = 1;
        g.mirrored = true;
        const GeometryMap map(g, 400, 300, false);
        // (X, Y) goes to (H - Y, W - X).
        for (const PointD p : {PointD{0, 0}, PointD{100, 50}, PointD{400, 300}}) {
            // toOutput takes fractions of the source and returns output pixels, hence the
            // divisions. The mirroring comes before the turn: X becomes 400 - X, then the turn
            // gives (300 - Y, 400 - X).
            const PointD out = map.toOutput({p.x / 400, p.y / 300});
            QVERIFY(nearPoint(out, {300 - p.y, 400 - p.x}));
        }
    }

    void toSourceInvertsToOutput()
    {
        FrameGeometry g;
        g.quarterTurns = 3;
        g.mirrored = true;
        g.straighten = -7.5;
        g.crop = NormalizedRect{0.2, 0.1, 0.6, 0.7};
        // Turn, mirroring, angle and an off-centre crop are all combined, so a step undone in the
        // wrong order would show in the round trip.
        const GeometryMap map(g, 640, 480, false);
        for (const PointD p : {PointD{0.5, 0.5}, PointD{0.3, 0.8}, PointD{0.9, 0.05}})
            QVERIFY(nearPoint(map.toSource(map.toOutput(p)), p, 1e-12));
        // The centre of a straightened, uncropped picture stays the centre.
        FrameGeometry level;
        level.straighten = 20;
        const GeometryMap whole(level, 640, 480, true);
        QVERIFY(nearPoint(whole.toOutput({0.5, 0.5}), {320, 240}, 1e-9));
    }

    void resampleScalesDown()
    {
        const std::vector<float> src = coordinatePicture(4000, 40);
        const GeometryMap map(FrameGeometry{}, 4000, 40, false);
        int w = 0, h = 0;
        // The limit applies to the long side: 4000 shrinks to 1000, a factor of 4, which takes the
        // height from 40 to 10.
        const unset::Buffer<float> out = resampleThroughGeometry(map, src, 1000, w, h);
        QCOMPARE(w, 1000);
        QCOMPARE(h, 10);
        QCOMPARE(out.size(), size_t(1000 * 10 * 4));
        // Output pixel j samples the source at 4 j + 1.5: halfway between two.
        QCOMPARE(pixel(out, w, 10, 0)[0], 41.5f);
        QCOMPARE(pixel(out, w, 0, 3)[1], 13.5f);
    }

    void resampleCopiesWholePixelCrops()
    {
        const std::vector<float> src = coordinatePicture(8, 8);
        FrameGeometry g;
        g.aspect = CropAspect::Free;
        // A quarter of 8 is pixel 2, so the crop begins on a whole pixel and nothing is
        // interpolated: output (0, 0) must hold exactly 202. The limit of 100 does not enlarge the
        // 4 x 4 result.
        g.crop = NormalizedRect{0.25, 0.25, 0.5, 0.5};
        const GeometryMap map(g, 8, 8, false);
        int w = 0, h = 0;
        const unset::Buffer<float> out = resampleThroughGeometry(map, src, 100, w, h);
        QCOMPARE(w, 4);
        QCOMPARE(h, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(pixel(out, w, x, y)[2], float(100 * (x + 2) + y + 2));
    }

    void resampleTurnsPixels()
    {
        const std::vector<float> src = coordinatePicture(3, 2);
        FrameGeometry g;
        g.quarterTurns = 1;
        const GeometryMap map(g, 3, 2, false);
        int w = 0, h = 0;
        const unset::Buffer<float> out = resampleThroughGeometry(map, src, 100, w, h);
        QCOMPARE(w, 2);
        QCOMPARE(h, 3);
        // Turned clockwise: output (j, i) shows source (i, H - 1 - j).
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) {
                QCOMPARE(pixel(out, w, j, i)[0], float(i));
                QCOMPARE(pixel(out, w, j, i)[1], float(1 - j));
            }
    }

    void resampleRefusesShortSource()
    {
        const GeometryMap map(FrameGeometry{}, 16, 16, false);
        int w = 0, h = 0;
        // One float short of a full picture. The size must be checked before sampling, or the last
        // pixel would be read past the end of the buffer.
        const std::vector<float> shortSource(16 * 16 * 4 - 1, 0.5f);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, resampleThroughGeometry(map, shortSource, 100, w, h));
        // A long side below one pixel still gives a one-pixel picture.
        const unset::Buffer<float> out = resampleThroughGeometry(map, coordinatePicture(16, 16), 0, w, h);
        QCOMPARE(w, 1);
        QCOMPARE(h, 1);
        QCOMPARE(out.size(), size_t(4));
    }

    // Geometries come from edits files: absurd values must give a usable map.
    void hostileGeometry_data()
    {
        QTest::addColumn<FrameGeometry>("geometry");
        FrameGeometry g;
        g.straighten = 1e308;
        QTest::newRow("straighten 1e308") << g;
        g.straighten = -1e300;
        g.crop = NormalizedRect{-5, 7, 1e300, -3};
        QTest::newRow("straighten and crop absurd") << g;
        g = FrameGeometry{};
        g.aspect = CropAspect::Custom;
        g.customWidth = -3;
        QTest::newRow("negative custom ratio") << g;
        g.customWidth = 3;
        g.customHeight = 1e-300;
        QTest::newRow("custom ratio beyond range") << g;
        g = FrameGeometry{};
        g.crop = NormalizedRect{std::numeric_limits<double>::quiet_NaN(), 0, 0.5, 0.5};
        QTest::newRow("NaN crop") << g;
        g = FrameGeometry{};
        // Set directly on the struct, so the value has not been through the masking that the JSON
        // reader does.
        g.quarterTurns = -5;
        g.mirrored = true;
        QTest::newRow("negative quarter turns") << g;
    }

    void hostileGeometry()
    {
        QFETCH(FrameGeometry, geometry);
        // The last size has no pixels at all, so its source buffer is empty, and the map must
        // still give an output of at least one pixel.
        for (const auto &[w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{0, 0}}) {
            const GeometryMap map(geometry, w, h, false);
            // A NaN size fails here, since comparing it with 1 is false; an infinite one passes
            // and is caught by the next check.
            QVERIFY(map.outputWidth >= 1 && map.outputHeight >= 1);
            QVERIFY(std::isfinite(map.outputWidth) && std::isfinite(map.outputHeight));
            int outW = 0, outH = 0;
            const unset::Buffer<float> out =
                resampleThroughGeometry(map, coordinatePicture(w, h), 64, outW, outH);
            QCOMPARE(out.size(), size_t(outW) * outH * 4);
            QVERIFY(outW >= 1 && outW <= 64 && outH >= 1 && outH <= 64);
        }
    }

    void workerFailureReachesCaller()
    {
        // A failing range must not end the process; the others still finish.
        std::vector<int> done(64, 0);
        // Ranges write to separate elements of a vector of int, so they need no lock. A vector of
        // bool would pack neighbours into shared words.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallel::ranges(64, 8, [&done](int begin, int end) {
                                     for (int i = begin; i < end; ++i)
                                         done[size_t(i)] = 1;
                                     // Only the range that starts at 0 fails, and only after
                                     // marking its items. The count of 64 below thus holds if the
                                     // exception reaches the caller after the other ranges are
                                     // done.
                                     if (begin == 0)
                                         throw std::runtime_error("out of memory");
                                 }));
        QCOMPARE(std::count(done.begin(), done.end(), 1), 64);
    }

    void fitWithin1024_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fitWidth");
        QTest::addColumn<int>("fitHeight");
        QTest::newRow("4000 x 3000") << 4000 << 3000 << 1024 << 768;
        QTest::newRow("1000 x 10 unchanged") << 1000 << 10 << 1000 << 10;
        // Scaling gives 2 x 1024 / 5000, about 0.41, which is raised to 1 so that no side
        // vanishes.
        QTest::newRow("5000 x 2") << 5000 << 2 << 1024 << 1;
        QTest::newRow("tall") << 3000 << 4000 << 768 << 1024;
        QTest::newRow("truncated") << 1025 << 1023 << 1024 << 1022;
        QTest::newRow("zero") << 0 << 0 << 1 << 1;
    }

    void fitWithin1024()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fitWidth);
        QFETCH(int, fitHeight);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::fitWithin1024(width, height), std::make_pair(fitWidth, fitHeight));
    }
};

QTEST_GUILESS_MAIN(TestGeometryMap)
#include "tst_geometry_map.moc"
