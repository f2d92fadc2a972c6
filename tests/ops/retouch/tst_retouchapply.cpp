// Retouch spots applied to synthetic RGBA pictures: no-op cases, the feather
// band, edges, "remove" squares, windows against the whole picture, and spots
// from hostile edits files.

#include "RetouchFixtures.h"
#include "ops/hdr/PlaneHelpers.h"
#include "ops/retouch/Retouch.h"
#include "ops/retouch/SpotMask.h"
#include "tests/raw/AllocationProbe.h"

#include <QtTest>

#include <cstring>
#include <limits>

using retouchfixtures::Picture;

Q_DECLARE_METATYPE(std::vector<Spot>)

namespace {

Spot spot(double x, double y, double radius, double sx, double sy, const char *mode = "heal",
          double feather = 0.4)
{
    Spot s;
    s.x = x;
    s.y = y;
    s.radius = radius;
    s.sx = sx;
    s.sy = sy;
    s.mode = mode;
    s.feather = feather;
    return s;
}

Spot stroke(std::vector<PointD> path, double radius, double ox, double oy, const char *mode = "heal")
{
    Spot s = spot(path[0].x, path[0].y, radius, path[0].x + ox, path[0].y + oy, mode);
    s.path = std::move(path);
    return s;
}

// The whole picture in place: the fetcher reads the buffer being written.
retouch::RetouchReport retouchInPlace(Picture &p, const std::vector<Spot> &spots,
                                      const retouch::Inpainter &inpaint = {})
{
    return retouch::applyRetouch(spots, p.width, p.height, retouch::arrayFetcher(p.v.data(), p.width),
                                 p.v.data(), 0, 0, p.width, p.height, inpaint);
}

bool bitIdentical(const Picture &a, const Picture &b)
{
    return a.v.size() == b.v.size() && std::memcmp(a.v.data(), b.v.data(), a.v.size() * sizeof(float)) == 0;
}

// Fills the hole with a colour of its own and writes junk into alpha, which
// the blend must not take over.
bool fillGrey(const float *region, int w, int h, const float *hole, std::vector<float> &out, std::string *)
{
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c)
            out[std::size_t(i) * 4 + std::size_t(c)] =
                hole[i] > 0.5f ? 0.9f : region[std::size_t(i) * 4 + std::size_t(c)];
        out[std::size_t(i) * 4 + 3] = 99.0f;
    }
    return true;
}

// Left half black, right half white: a clone from the right onto the left
// shows the soft mask itself.
Picture halves(int w, int h)
{
    Picture p{w, h, std::vector<float>(std::size_t(w) * std::size_t(h) * 4, 0.0f)};
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            p.at(x, y)[0] = p.at(x, y)[1] = p.at(x, y)[2] = 1.0f;
    return p;
}

} // namespace

class RetouchApplyTest : public QObject {
    Q_OBJECT
private slots:
    void noOpsAreBitIdentical_data()
    {
        QTest::addColumn<std::vector<Spot>>("spots");
        Spot off = spot(0.5, 0.5, 0.05, 0.8, 0.2);
        off.on = false;
        Spot offRemove = spot(0.5, 0.5, 0.05, 0.5, 0.5, "remove");
        offRemove.on = false;
        QTest::newRow("empty list") << std::vector<Spot>{};
        QTest::newRow("spots off") << std::vector<Spot>{off, offRemove};
        QTest::newRow("heal from itself") << std::vector<Spot>{spot(0.4, 0.6, 0.05, 0.4, 0.6)};
        QTest::newRow("clone from itself") << std::vector<Spot>{spot(0.02, 0.5, 0.05, 0.02, 0.5, "clone")};
        QTest::newRow("stroke healed from itself")
            << std::vector<Spot>{stroke({{0.2, 0.2}, {0.6, 0.7}}, 0.03, 0, 0)};
        QTest::newRow("non-finite spot") << std::vector<Spot>{
            spot(std::numeric_limits<double>::quiet_NaN(), 0.5, 0.05, 0.2, 0.2),
            spot(0.5, 0.5, std::numeric_limits<double>::infinity(), 0.2, 0.2),
            stroke({{0.2, 0.2}, {std::numeric_limits<double>::quiet_NaN(), 0.7}}, 0.03, 0.1, 0)};
    }
    void noOpsAreBitIdentical()
    {
        QFETCH(std::vector<Spot>, spots);
        Picture p = retouchfixtures::textured(120, 90);
        const Picture before = p;
        QVERIFY(retouchInPlace(p, spots).complete());
        QVERIFY(bitIdentical(p, before));
    }

    void alphaNeverChanges()
    {
        Picture p = retouchfixtures::textured(120, 90);
        const Picture before = p;
        const std::vector<Spot> spots{spot(0.3, 0.3, 0.05, 0.7, 0.6), spot(0.6, 0.4, 0.05, 0.2, 0.8, "clone"),
                                      spot(0.5, 0.7, 0.06, 0.5, 0.7, "remove"),
                                      stroke({{0.1, 0.9}, {0.4, 0.8}, {0.5, 0.95}}, 0.02, 0.3, -0.4)};
        QVERIFY(retouchInPlace(p, spots, fillGrey).complete());
        int changed = 0;
        for (std::size_t i = 0; i < p.v.size(); ++i) {
            if (i % 4 == 3)
                QCOMPARE(p.v[i], before.v[i]);
            else if (p.v[i] != before.v[i])
                ++changed;
        }
        QVERIFY(changed > 1000);
    }

    // Rendered in windows, with the same fetched pixels, a picture comes out
    // exactly as rendered whole, spots straddling the windows included.
    void windowsMatchTheWholePicture()
    {
        const Picture source = retouchfixtures::textured(150, 110, 11);
        const std::vector<Spot> spots{
            spot(0.02, 0.03, 0.04, 0.5, 0.5),               // at a corner
            spot(0.34, 0.45, 0.06, 0.8, 0.2, "clone", 1.0), // across window borders
            spot(0.7, 0.5, 0.05, 0.75, 0.55, "xyz", 0.0),   // heals
            spot(0.9, 0.9, 0.2, 0.9, 0.9, "remove"),        // a square moved inside
            stroke({{0.1, 0.8}, {0.5, 0.66}, {0.95, 0.99}}, 0.02, -0.05, -0.3),
            stroke({{-3, 0.4}, {0.3, 0.42}}, 0.03, 0.2, 0.3), // reaching far outside
        };
        const retouch::PixelFetcher fetch = retouch::arrayFetcher(source.v.data(), source.width);
        Picture whole = source;
        retouch::applyRetouch(spots, source.width, source.height, fetch, whole.v.data(), 0, 0, source.width,
                              source.height, fillGrey);
        Picture tiled = source;
        const int xs[] = {0, 37, 80, 150}, ys[] = {0, 50, 51, 110};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const int tx = xs[i], ty = ys[j], tw = xs[i + 1] - tx, th = ys[j + 1] - ty;
                std::vector<float> window(std::size_t(tw) * std::size_t(th) * 4);
                for (int y = 0; y < th; ++y)
                    std::memcpy(window.data() + std::size_t(y) * std::size_t(tw) * 4, source.at(tx, ty + y),
                                std::size_t(tw) * 4 * sizeof(float));
                retouch::applyRetouch(spots, source.width, source.height, fetch, window.data(), tx, ty, tw,
                                      th, fillGrey);
                for (int y = 0; y < th; ++y)
                    std::memcpy(tiled.at(tx, ty + y), window.data() + std::size_t(y) * std::size_t(tw) * 4,
                                std::size_t(tw) * 4 * sizeof(float));
            }
        QVERIFY(!bitIdentical(whole, source));
        QVERIFY(bitIdentical(tiled, whole));
    }

    // Clone of white onto black: the result is the soft mask. Radius 5 pixels
    // at (30, 50); pixel x has its centre at distance hypot(x + 0.5 - 30, 0.5).
    void featherBand()
    {
        auto maskRow = [](double feather) {
            Picture p = halves(100, 100);
            retouchInPlace(p, {spot(0.3, 0.5, 0.05, 0.7, 0.5, "clone", feather)});
            std::vector<float> m;
            for (int x = 0; x < 50; ++x)
                m.push_back(p.at(x, 50)[1]);
            return m;
        };
        const std::vector<float> hard = maskRow(0.0); // band of half a pixel: 4.5 to 5
        QCOMPARE(hard[33], 1.0f);
        QVERIFY(hard[34] > 0 && hard[34] < 1);
        QCOMPARE(hard[35], 0.0f);
        const std::vector<float> soft = maskRow(1.0); // outer radius 10, full inside 5
        QCOMPARE(soft[34], 1.0f);
        QVERIFY(soft[37] > 0 && soft[37] < 1);
        QVERIFY(soft[39] > 0 && soft[39] < soft[37]);
        QCOMPARE(soft[40], 0.0f);
        QCOMPARE(soft[19], 0.0f);
        QVERIFY(maskRow(3.0) == soft);
        QVERIFY(maskRow(-0.4) == hard);
    }

    void equivalentSpots_data()
    {
        QTest::addColumn<Spot>("given");
        QTest::addColumn<Spot>("same");
        Spot onePoint = spot(0.5, 0.4, 0.04, 0.2, 0.3);
        onePoint.path = {{0.9, 0.9}};
        QTest::newRow("radius below a pixel acts as one pixel")
            << spot(0.5, 0.4, 1e-6, 0.3, 0.3) << spot(0.5, 0.4, 0.5 / 120, 0.3, 0.3);
        QTest::newRow("a one-point path is a round spot at x, y")
            << onePoint << spot(0.5, 0.4, 0.04, 0.2, 0.3);
        QTest::newRow("an empty mode heals")
            << spot(0.5, 0.4, 0.04, 0.2, 0.3, "") << spot(0.5, 0.4, 0.04, 0.2, 0.3, "heal");
        QTest::newRow("an unknown mode heals")
            << spot(0.5, 0.4, 0.04, 0.2, 0.3, "Clone") << spot(0.5, 0.4, 0.04, 0.2, 0.3, "heal");
        QTest::newRow("radii beyond the editor's are bounded")
            << spot(0.5, 0.4, 50.0, 0.2, 0.3) << spot(0.5, 0.4, 0.15, 0.2, 0.3);
    }
    void equivalentSpots()
    {
        QFETCH(Spot, given);
        QFETCH(Spot, same);
        Picture a = retouchfixtures::textured(120, 90), b = a;
        const Picture before = a;
        retouchInPlace(a, {given});
        retouchInPlace(b, {same});
        QVERIFY(!bitIdentical(a, before));
        QVERIFY(bitIdentical(a, b));
    }

    // A source beyond the left edge reads copies of the edge column.
    void sourceOutsideReadsTheEdge()
    {
        Picture p = retouchfixtures::textured(100, 100);
        const Picture before = p;
        retouchInPlace(p, {spot(0.5, 0.5, 0.05, -0.3, 0.5, "clone", 0.0)});
        for (const auto &[x, y] : {std::pair{50, 50}, {52, 47}, {48, 53}})
            for (int c = 0; c < 3; ++c)
                QVERIFY(std::fabs(p.at(x, y)[c] - before.at(0, y)[c]) < 1e-6f);
    }

    void removeSquareStaysInside()
    {
        Picture p = retouchfixtures::textured(40, 30);
        const Picture before = p;
        int calls = 0, side = 0;
        bool regionMatches = true;
        auto record = [&](const float *region, int w, int h, const float *hole, std::vector<float> &out,
                          std::string *error) {
            ++calls;
            side = w == h ? w : -1;
            // Spot at (36, 15), square of 47 cut to 30 and moved to x0 10, y0 0.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    regionMatches = regionMatches && std::memcmp(region + std::size_t(y * w + x) * 4,
                                                                 before.at(x + 10, y), 16) == 0;
            return fillGrey(region, w, h, hole, out, error);
        };
        QVERIFY(retouchInPlace(p, {spot(0.9, 0.5, 0.15, 0.9, 0.5, "remove")}, record).complete());
        QCOMPARE(calls, 1);
        QCOMPARE(side, 30);
        QVERIFY(regionMatches);
        QVERIFY(std::fabs(p.at(36, 15)[0] - 0.9f) < 1e-6f);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(std::memcmp(p.at(x, y), before.at(x, y), 16), 0);
    }

    // An unfilled "remove" spot leaves its area as it was, the later spots
    // still apply, and the caller learns of it.
    void unfilledRemovalIsReported()
    {
        const Picture source = retouchfixtures::textured(120, 90);
        const Spot remove = spot(0.25, 0.5, 0.05, 0.25, 0.5, "remove");
        const Spot clone = spot(0.75, 0.5, 0.05, 0.75, 0.1, "clone");

        Picture cloneOnly = source;
        retouchInPlace(cloneOnly, {clone});

        Picture missing = source;
        const retouch::RetouchReport none = retouchInPlace(missing, {remove, clone});
        QCOMPARE(none.unfilledRemovals, 1);
        QCOMPARE(none.reason, std::string(retouch::inpaintingMissing));
        QVERIFY(bitIdentical(missing, cloneOnly));

        Picture failed = source;
        auto failing = [](const float *, int, int, const float *, std::vector<float> &out,
                          std::string *error) {
            std::fill(out.begin(), out.end(), 5.0f); // half-written junk must not show
            if (error)
                *error = "the inpainting model is missing";
            return false;
        };
        const retouch::RetouchReport report = retouchInPlace(failed, {remove, clone, remove}, failing);
        QCOMPARE(report.unfilledRemovals, 2);
        QCOMPARE(report.reason, std::string("the inpainting model is missing"));
        QVERIFY(bitIdentical(failed, cloneOnly));
    }

    // Spots from an edits file may be far outside or huge: none works on much
    // more than the picture.
    void hostileSpotsStayBounded()
    {
        Picture p = retouchfixtures::textured(200, 150);
        const std::size_t pictureBytes = p.v.size() * sizeof(float);
        const std::vector<Spot> spots{spot(0.5, 0.5, 1e6, 0.1, 0.1),
                                      spot(1e12, -1e12, 0.1, 0.5, 0.5, "clone"),
                                      stroke({{-10, -10}, {10, 10}}, 0.15, 0.1, 0.1),
                                      stroke({{-1e9, 0.5}, {1e9, 0.5}}, 0.1, 0.0, 0.2, "clone"),
                                      spot(0.5, 0.5, 1e6, 0.5, 0.5, "remove")};
        {
            const allocationprobe::Limit limit(0); // record only
            retouchInPlace(p, spots, fillGrey);
            QVERIFY2(allocationprobe::largest <= 4 * pictureBytes,
                     qPrintable(QString::number(allocationprobe::largest.load())));
        }
        for (float v : p.v)
            QVERIFY(std::isfinite(v));
    }

    // The heal reads its target and source rows from the picture as it goes,
    // on the workers: a spot whose source overlaps its own target, reaching
    // past the picture's edge, comes out exactly as healed from copies of
    // both regions taken before the spot.
    void healReadsThePictureBeforeTheSpot()
    {
        const int w = 160, h = 120;
        const Picture source = retouchfixtures::textured(w, h, 17);
        // Radius 0.1 of 160 is 16 pixels, feather 0.5: S = 24, b = 8; the
        // source lies 10 pixels to the right, inside the target's region.
        const Spot s = spot(0.08, 0.5, 0.1, 0.08 + 10.0 / w, 0.5, "heal", 0.5);
        const double r = 16, S = 24, b = 8;
        const int a = int(std::ceil(0.8 * r + S));
        const int x0 = int(std::floor(0.08 * w)) - (a + 2), y0 = int(std::floor(0.5 * h)) - (a + 2);
        const int side = 2 * a + 5, v = int(std::round(0.45 * r));
        const retouch::PixelFetcher fetch = retouch::arrayFetcher(source.v.data(), w);
        const retouch::PixelRegion target = retouch::fetchRegion(x0, y0, side, side, w, h, fetch);
        const retouch::PixelRegion from = retouch::fetchRegion(x0 + 10, y0, side, side, w, h, fetch);
        const std::vector<float> mask =
            retouch::spotMask({{0.08 * w, 0.5 * h}}, S, b, {x0, y0, side, side});
        std::vector<float> planes(mask.size() * 4);
        for (std::size_t i = 0; i < mask.size(); ++i) {
            const float q = 1.0f - mask[i];
            planes[i * 4] = q;
            for (std::size_t c = 0; c < 3; ++c)
                planes[i * 4 + 1 + c] = (target.pixels[i * 4 + c] - from.pixels[i * 4 + c]) * q;
        }
        hdr::boxBlurFourPlanes(planes, side, side, v);
        Picture expected = source;
        for (int y = std::max(0, y0); y < std::min(h, y0 + side); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x0 + side); ++x) {
                const std::size_t i = std::size_t(y - y0) * std::size_t(side) + std::size_t(x - x0);
                if (!(mask[i] > 0))
                    continue;
                const float Q = std::max(0.0001f, planes[i * 4]);
                for (std::size_t c = 0; c < 3; ++c) {
                    const float healed = planes[i * 4 + 1 + c] / Q + from.pixels[i * 4 + c];
                    float &px = expected.at(x, y)[c];
                    px = px + (healed - px) * mask[i];
                }
            }
        Picture p = source;
        retouchInPlace(p, {s});
        QVERIFY(!bitIdentical(p, source));
        QVERIFY(bitIdentical(p, expected));
    }

    // Specks that keep apart from each other are healed side by side: many
    // small spots, crowded so that some read where others write, sources
    // beyond the edges included, come out exactly as applied one at a time.
    void specksTogetherAsOneAtATime()
    {
        const Picture source = retouchfixtures::textured(300, 200, 29);
        std::uint32_t seed = 41;
        std::vector<Spot> spots;
        for (int i = 0; i < 400; ++i) {
            const double x = retouchfixtures::draw(seed), y = retouchfixtures::draw(seed);
            const double sx = retouchfixtures::draw(seed) * 1.2 - 0.1, sy = retouchfixtures::draw(seed) * 1.2 - 0.1;
            spots.push_back(spot(x, y, 0.01 + 0.01 * retouchfixtures::draw(seed), sx, sy,
                                 i % 5 == 0 ? "clone" : "heal"));
        }
        Picture together = source;
        retouchInPlace(together, spots);
        Picture oneByOne = source;
        for (const Spot &s : spots)
            retouchInPlace(oneByOne, {s});
        QVERIFY(!bitIdentical(together, source));
        QVERIFY(bitIdentical(together, oneByOne));
    }

    void oneByOnePicture()
    {
        Picture p{1, 1, {0.2f, 0.3f, 0.4f, 0.5f}};
        retouchInPlace(p,
                       {spot(0.5, 0.5, 0.05, 0.9, 0.9), spot(0.5, 0.5, 0.05, 0.5, 0.5, "remove"),
                        stroke({{0, 0}, {1, 1}}, 0.1, 0.5, 0.5, "clone")},
                       fillGrey);
        QCOMPARE(p.v[3], 0.5f);
        QVERIFY(std::fabs(p.v[0] - 0.9f) < 1e-6f); // the remove fill
    }
};

QTEST_MAIN(RetouchApplyTest)
#include "tst_retouchapply.moc"
