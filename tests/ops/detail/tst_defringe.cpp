// Defringe and edge clean-up: fringes of the chosen hues along strong edges
// lose their colour, everything else stays; halos and rims are toned down;
// bands, tiles and workers join without seams; hostile input.

#include "DetailFixtures.h"
#include "ops/detail/Defringe.h"
#include "ops/detail/PlaneFilters.h"

#include <QtTest>

#include <algorithm>

using detailfixtures::Picture;

namespace {

// A saturated colour of the given HSV hue (degrees), value 0.4.
std::array<float, 3> ofHue(float hue)
{
    // The colour runs from m = 0.05 to v = 0.4, so its saturation is 0.875. Hue 285 gives hp =
    // 4.75, x = 0.2625 and sector 4, hence (0.3125, 0.05, 0.4).
    const float v = 0.4f, s = 0.875f, c = v * s, m = v - c;
    const float hp = hue / 60.0f, x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
    std::array<float, 3> rgb{};
    // The remainder folds hue 360 back onto sector 0, which is red. The hue must not be negative,
    // since a negative sector would index before the table.
    const int sector = int(hp) % 6;
    const float table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    for (int k = 0; k < 3; ++k)
        rgb[size_t(k)] = table[sector][k] + m;
    return rgb;
}

float saturationOf(const float *p)
{
    // HSV saturation, (max - min) / max. A pixel with no positive channel returns 0 instead of
    // dividing by zero.
    const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    return mx > 0 ? (mx - mn) / mx : 0;
}

// A ground (dark unless asked) with a bright vertical line at x 40..47, and fringes of
// `fringeWidth` pixels of the given hue on both sides.
Picture fringedLine(float hue, int fringeWidth = 2, float lineLevel = 1.0f, float ground = 0.02f)
{
    Picture p(96, 64);
    const auto f = ofHue(hue);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            // With the default width the fringes are columns 38, 39 and 48, 49. The tests below
            // read these columns by number, so moving the line means changing them too.
            if (x >= 40 && x < 48)
                p.set(x, y, lineLevel, lineLevel, lineLevel);
            else if ((x >= 40 - fringeWidth && x < 40) || (x >= 48 && x < 48 + fringeWidth))
                p.set(x, y, f[0], f[1], f[2]);
            else
                p.set(x, y, ground, ground, ground);
        }
    return p;
}

// The picture comes in by value, so the caller keeps its original to compare with. The default
// long side of 300 gives the smallest radii: a contrast window of 2 pixels and a colour average of
// 3 either way.
Picture defringed(Picture p, const Defringe &d, int longSide = 300)
{
    applyDefringe(d, p.v.data(), p.width, p.height, longSide);
    return p;
}

Defringe purple(double amount = 100, double hue = 0)
{
    Defringe d;
    d.purpleAmount = amount;
    d.purpleHue = hue;
    return d;
}

// Busy scene: lines, discs and fringes of several hues over a ramp.
Picture busyScene(int w, int h)
{
    Picture p = detailfixtures::noisyRamp(w, h, 1e-4, 1e-6, 12);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The scene repeats in cells of 97 x 83: a bright line at cx 41 to 49, a fringe on its
            // left side only, and a dark disc about (20, 40).
            const int cx = x % 97, cy = y % 83;
            if (cx > 40 && cx < 50)
                p.set(x, y, 2.0f, 2.0f, 1.9f);
            else if (cx >= 37 && cx <= 40) {
                // Each cell has its own fringe hue, so some fall inside the purple and green
                // windows and others outside. The second cell across and third down gets 70 + 90 =
                // 160 degrees.
                const auto f = ofHue(float((x / 97 * 70 + y / 83 * 45) % 360));
                p.set(x, y, f[0], f[1], f[2]);
            } else if ((cx - 20) * (cx - 20) + (cy - 40) * (cy - 40) < 64)
                p.set(x, y, 0.005f, 0.004f, 0.006f);
        }
    return p;
}

Defringe everything()
{
    // Both stages and both hue windows are on, with partial amounts, so that a mix-up between two
    // settings shows. Green hue 10 puts that centre at 126 degrees; width 80 gives the factor 9 in
    // the edge radius.
    Defringe d;
    d.purpleAmount = 80;
    d.greenAmount = 60;
    d.greenHue = 10;
    d.edgeHalo = 70;
    d.edgeColor = 50;
    d.edgeWidth = 80;
    return d;
}

// One band's result written the plain way, from whole-plane filters (checked
// against their windows below): what a picture shorter than a band must get.
std::vector<float> wholePlaneDefringe(const Defringe &d, const Picture &p, int L)
{
    const int w = p.width, h = p.height, n = w * h;
    // The weights add up to 1, so a grey pixel's luminance is its own value.
    const auto lum = [](const float *q) { return 0.2627f * q[0] + 0.678f * q[1] + 0.0593f * q[2]; };
    // A smooth step from 0 at a to 1 at b. It is exactly 0 or 1 outside that range, which is what
    // leaves pixels below a threshold unchanged to the bit.
    const auto smooth = [](float a, float b, float x) {
        const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    // Negative and non-finite luminances count as 0, so the logarithms taken from this stay
    // finite.
    const auto level = [&](const float *q) { return std::max(0.0f, std::isfinite(lum(q)) ? lum(q) : 0.0f); };
    // The fringe stage reads p and writes here. The edge stage measures its contrast on p as well
    // but applies its gain to what the fringe stage left here, so the two blocks cannot be
    // swapped.
    std::vector<float> out = p.v;
    // The unit for the fringe radii grows with the long side: 3000 gives 2 and 6000 gives 4. Below
    // 2250 it stays at 1, also for zero or negative sides.
    const int A = std::max(1, int(std::lround(L / 1500.0)));
    if (d.purpleAmount > 0 || d.greenAmount > 0) {
        std::vector<float> hi(size_t(n), 0.0f);
        for (int i = 0; i < n; ++i)
            hi[size_t(i)] = level(&p.v[size_t(i) * 4]);
        // The 3 x 3 mean comes before the logarithm and the extremes, so one noisy pixel counts
        // for less as contrast. The added 0.01 keeps the logarithm of black finite.
        planeBoxMean(hi, w, h, 1);
        for (float &v : hi)
            v = std::log2(v + 0.01f);
        std::vector<float> lo = hi;
        // hi and lo become the largest and smallest log luminance within 2A pixels; their
        // difference is the local contrast in stops.
        planeMinMax(hi, w, h, 2 * A, true);
        planeMinMax(lo, w, h, 2 * A, false);
        // One unit of hue setting turns the centre by 0.6 degrees, so the clamp at 50 limits
        // purple to 255 to 315 degrees and green to 90 to 150.
        const float pc = float(285 + 0.6 * std::clamp(d.purpleHue, -50.0, 50.0));
        const float gc = float(120 + 0.6 * std::clamp(d.greenHue, -50.0, 50.0));
        const float pa = float(std::clamp(d.purpleAmount, 0.0, 100.0) / 100),
                    ga = float(std::clamp(d.greenAmount, 0.0, 100.0) / 100);
        std::vector<float> strength(size_t(n), 0.0f), keep(size_t(n), 0.0f), ratio[3];
        for (auto &r : ratio)
            r.assign(size_t(n), 0.0f);
        for (int i = 0; i < n; ++i) {
            const float *q = &p.v[size_t(i) * 4];
            const float c3[3] = {std::max(0.0f, q[0]), std::max(0.0f, q[1]), std::max(0.0f, q[2])};
            const float Y = lum(q), mx = std::max({c3[0], c3[1], c3[2]}),
                        mn = std::min({c3[0], c3[1], c3[2]});
            float c = 0;
            // A pixel with next to no luminance keeps zero strength, zero keep weight and zero
            // ratios. It is neither changed nor counted in its neighbours' average, and nothing is
            // divided by its luminance.
            if (Y > 1e-6f && mx > 1e-6f) {
                float hue = 0;
                if (mx != mn) {
                    if (mx == c3[0])
                        hue = 60 * std::fmod((c3[1] - c3[2]) / (mx - mn), 6.0f);
                    else if (mx == c3[1])
                        hue = 60 * ((c3[2] - c3[0]) / (mx - mn) + 2);
                    else
                        hue = 60 * ((c3[0] - c3[1]) / (mx - mn) + 4);
                }
                // Red with more blue than green comes out negative: (0.4, 0.05, 0.225) gives -30,
                // which becomes 330.
                if (hue < 0)
                    hue += 360;
                // The distance goes the shorter way round the circle. Hue 350 against centre 315
                // is 35 degrees off and weighs about 0.35. A window whose amount is 0 weighs
                // nothing, so its hues count as ordinary surroundings.
                const auto weight = [&](float centre, float amount) {
                    const float dist = std::fabs(hue - centre);
                    return amount > 0 ? 1 - smooth(20, 45, std::min(dist, 360 - dist)) : 0.0f;
                };
                // The gate needs both colour and contrast: it is 0 up to 6 % saturation or one
                // stop, and 1 from 25 % and 2.5 stops.
                const float g =
                    smooth(0.06f, 0.25f, (mx - mn) / mx) * smooth(1, 2.5f, hi[size_t(i)] - lo[size_t(i)]);
                const float pw = weight(pc, pa), gw = weight(gc, ga);
                // The amount scales the strength but not c. Even at a small amount, a full fringe
                // pixel is left out of the average its neighbours take their colour from.
                strength[size_t(i)] = std::max(pw * pa, gw * ga) * g;
                c = std::max(pw, gw) * g;
            }
            if (Y > 1e-6f) {
                // The ratios are stored already multiplied by the keep weight, so dividing the
                // blurred ratio by the blurred weight gives a weighted mean. The limit of 4 holds
                // back extreme colours: pure blue would have 1 / 0.0593, about 17.
                keep[size_t(i)] = 1 - c;
                for (int k = 0; k < 3; ++k)
                    ratio[k][size_t(i)] = std::min(4.0f, c3[k] / Y) * (1 - c);
            }
        }
        // Weights and ratios must be blurred with the same radius, or the division below would no
        // longer be a mean.
        planeBoxMean(keep, w, h, 3 * A);
        for (auto &r : ratio)
            planeBoxMean(r, w, h, 3 * A);
        for (int i = 0; i < n; ++i) {
            // Where less than 35 % of the surroundings is free of fringe, there is no colour to
            // borrow and the pixel stays; from 70 % on the correction is full.
            const float kb = keep[size_t(i)], s = strength[size_t(i)] * smooth(0.35f, 0.7f, kb);
            if (strength[size_t(i)] > 0 && s > 0) {
                const float *q = &p.v[size_t(i) * 4];
                // The borrowed colour ratios are multiplied by the pixel's own luminance, so
                // colour changes while brightness stays nearly the same. A strength below 1 blends
                // with the input.
                for (int k = 0; k < 3; ++k)
                    out[size_t(i) * 4 + size_t(k)] = q[k] + (ratio[k][size_t(i)] / kb * lum(q) - q[k]) * s;
            }
        }
    }
    if (d.edgeHalo > 0 || d.edgeColor > 0) {
        // The width setting maps to a factor from 1 to 11. At a long side of 6000 the radius
        // equals that factor, so width 80 gives 9 pixels.
        const double f = std::clamp(d.edgeWidth, 0.0, 100.0) / 100 * 10 + 1;
        const int R = std::max(1, int(std::lround(L * f / 6000)));
        std::vector<float> lp(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            lp[size_t(i)] = std::log2(level(&p.v[size_t(i) * 4]) + 0.005f);
        std::vector<float> lo = lp, hi = lp;
        planeMinMax(lo, w, h, R, false);
        planeMinMax(hi, w, h, R, true);
        // Blurring the extremes avoids blocky steps from the square windows. The blurred minimum
        // can then lie above the pixel itself, which is why e is cut off at 0 below.
        planeBoxMean(lo, w, h, std::max(1, R / 2));
        planeBoxMean(hi, w, h, std::max(1, R / 2));
        const float halo = float(std::clamp(d.edgeHalo, 0.0, 100.0) / 100),
                    colour = float(std::clamp(d.edgeColor, 0.0, 100.0) / 100);
        for (int i = 0; i < n; ++i) {
            const float contrast = hi[size_t(i)] - lo[size_t(i)], C = smooth(1, 2.5f, contrast);
            // Written as a negation so that a NaN contrast is skipped too. Contrast of one stop or
            // less leaves the pixel exactly as it was.
            if (!(C > 0))
                continue;
            // e is how many stops the pixel lies above its local dark floor, and H is where that
            // puts it between floor (0) and bright side (1).
            const float e = std::max(0.0f, lp[size_t(i)] - lo[size_t(i)]);
            const float H = std::clamp(e / std::max(0.01f, contrast), 0.0f, 1.0f);
            // The halo gain takes back up to 85 % of e and fades out between H 0.5 and 0.9, so the
            // bright side stays. With full settings, e = 2 and contrast 5, H is 0.4 and the gain
            // is 2^-1.7, about 0.31.
            const float gain = std::exp2(-halo * C * (1 - smooth(0.5f, 0.9f, H)) * e * 0.85f);
            // Colour is reduced by at most 90 %, and only between the two ends: below H 0.05 and
            // above 0.95 it stays.
            const float keep = 1 - 0.9f * C * colour * smooth(0.05f, 0.2f, H) * (1 - smooth(0.75f, 0.95f, H));
            float *q = &out[size_t(i) * 4];
            const float yo = lum(q);
            // Channels move towards the luminance of the fringe stage's result, so keep alone does
            // not alter brightness; only gain does. The fourth channel is not touched.
            for (int k = 0; k < 3; ++k)
                q[k] = gain * (yo + keep * (q[k] - yo));
        }
    }
    return out;
}

} // namespace

// The checks build on each other: the plane filters are held against plain loops,
// wholePlaneDefringe is made from those filters, and applyDefringe must match it bit for bit. The
// later tests then check visible behaviour, band and tile joins, and odd input.
class DefringeTest : public QObject {
    Q_OBJECT
private slots:
    // The separable filters against plain loops over the clipped window.
    void planeFiltersMatchTheirWindows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::newRow("radius 0") << 7 << 5 << 0;
        QTest::newRow("radius 1") << 19 << 11 << 1;
        // The window is 9 wide, and neither 40 nor 23 is a multiple of it.
        QTest::newRow("radius 4, ragged blocks") << 40 << 23 << 4;
        // Every clipped window covers the whole plane here, so all pixels share one maximum,
        // minimum and mean.
        QTest::newRow("radius past the plane") << 6 << 9 << 12;
        QTest::newRow("one row") << 17 << 1 << 3;
    }
    void planeFiltersMatchTheirWindows()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, radius);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-4.0f, 4.0f);
        std::vector<float> plane(size_t(width) * size_t(height));
        for (float &v : plane)
            v = u(rng);
        std::vector<float> mx = plane, mn = plane, mean = plane;
        planeMinMax(mx, width, height, radius, true);
        planeMinMax(mn, width, height, radius, false);
        planeBoxMean(mean, width, height, radius);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                float hi = -INFINITY, lo = INFINITY;
                double sum = 0;
                int n = 0;
                // The window is cut at the borders and n counts only what is inside: a corner at
                // radius 1 averages 4 pixels, not 9.
                for (int j = std::max(0, y - radius); j <= std::min(height - 1, y + radius); ++j)
                    for (int i = std::max(0, x - radius); i <= std::min(width - 1, x + radius); ++i, ++n) {
                        const float v = plane[size_t(j) * size_t(width) + size_t(i)];
                        hi = std::max(hi, v), lo = std::min(lo, v), sum += v;
                    }
                const size_t k = size_t(y) * size_t(width) + size_t(x);
                QCOMPARE(mx[k], hi);
                QCOMPARE(mn[k], lo);
                // The extremes are values taken from the input, while a mean depends on the order
                // its terms are added in, so it gets a tolerance.
                QVERIFY(std::fabs(mean[k] - sum / n) < 1e-5);
            }
    }

    // A picture shorter than one band is one band without context: the
    // row-by-row pipeline gives the whole-plane filters' values, bit for bit.
    void oneBandMatchesWholePlaneFilters_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("longSide");
        QTest::addColumn<int>("settings"); // 0 all, 1 fringes only, 2 edges only
        QTest::newRow("all, small radii") << 300 << 200 << 900 << 0;
        // At 9000 the contrast radius is 12, the colour average 18 and the edge radius 14.
        QTest::newRow("all, wide radii") << 257 << 250 << 9000 << 0;
        // The colour average reaches 12 rows either way, more than the 9 rows there are.
        QTest::newRow("fringes, radius past the height") << 200 << 9 << 6000 << 1;
        QTest::newRow("edges") << 180 << 240 << 6000 << 2;
        QTest::newRow("one row") << 150 << 1 << 3000 << 0;
        QTest::newRow("one column") << 1 << 120 << 3000 << 0;
    }
    void oneBandMatchesWholePlaneFilters()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, longSide);
        QFETCH(int, settings);
        Defringe d = everything();
        if (settings == 1)
            d.edgeHalo = d.edgeColor = 0;
        if (settings == 2)
            d.purpleAmount = d.greenAmount = 0;
        const Picture p = busyScene(width, height);
        const std::vector<float> want = wholePlaneDefringe(d, p, longSide);
        // Guards against an empty comparison: the expected picture must differ from the input,
        // except for single rows or columns, where the scene may give nothing to correct.
        QVERIFY(want != p.v || height == 1 || width == 1);
        QVERIFY(detailfixtures::sameBits(defringed(p, d, longSide).v, want));
    }

    // The expected margins fit 14A + 3, with A as in wholePlaneDefringe: 17, 31 and 59 for A = 1,
    // 2 and 4. They must cover the filters' reach, which at 6000 is 1 + 8 + 12 = 21 pixels for
    // fringes and 11 + 5 = 16 for the widest edges.
    void margins_data()
    {
        QTest::addColumn<int>("longSide");
        QTest::addColumn<int>("margin");
        QTest::newRow("0") << 0 << 17;
        QTest::newRow("1500") << 1500 << 17;
        QTest::newRow("3000") << 3000 << 31;
        QTest::newRow("6000") << 6000 << 59;
        QTest::newRow("negative") << -100 << 17;
    }
    void margins()
    {
        QFETCH(int, longSide);
        QFETCH(int, margin);
        QCOMPARE(defringeMargin(longSide), margin);
    }

    // The budget is reckoned in 64 bits: a panorama wide enough to overflow
    // 32 bits gets one thread, not a wrapped count.
    void threadBudget()
    {
        workers::setPoolSize(16);
        QCOMPARE(defringeThreadCount(1000, 100, 6000), 1);     // one band
        QCOMPARE(defringeThreadCount(1000, 20000, 6000), 16);  // many bands, small rows
        // The 374 rows are 256 plus a margin of 59 on both sides. The product is 4,787,200,000
        // bytes; cut to 32 bits it would read as about 492 MB, close to the 479 MB case that gets
        // two threads.
        QCOMPARE(defringeThreadCount(200000, 20000, 6000), 1); // 200000 x 374 x 64 bytes per thread
        QCOMPARE(defringeThreadCount(40000, 20000, 6000), 1);  // 957 MB per thread
        QCOMPARE(defringeThreadCount(20000, 20000, 6000), 2);  // 479 MB per thread
        QCOMPARE(defringeThreadCount(1 << 30, 1 << 30, 1 << 30), 1);
        workers::setPoolSize(3);
        // The same picture got 16 threads above, so here the pool size is the limit and not the
        // memory.
        QCOMPARE(defringeThreadCount(1000, 20000, 6000), 3);
        workers::setPoolSize(0);
    }

    void nothingToDoLeavesThePictureAlone()
    {
        const Picture p = fringedLine(285);
        Defringe d;
        d.edgeWidth = 90; // the width alone does nothing
        // A negative amount counts as 0 and must not add colour.
        d.purpleAmount = -5;
        QCOMPARE(defringed(p, d).v, p.v);
        QCOMPARE(defringed(p, purple()).v.size(), p.v.size());
        Picture empty;
        // With no pixels the data pointer may be null, so the call has to return without reading
        // it.
        applyDefringe(purple(), empty.v.data(), 0, 0, 100);
    }

    // Fringe pixels of a hue inside the window take the neutral colour round
    // them, keeping their luminance; the fourth channel stays.
    void fringeTakesItsSurroundingColour()
    {
        Picture p = fringedLine(285);
        p.set(39, 10, 0.0f, 0.0f, 0.0f); // black and negative pixels inside the fringe
        // This pixel is strongly coloured, but its luminance is about -0.028, so it falls under
        // the limit and has to stay.
        p.set(48, 12, -0.2f, 0.01f, 0.3f);
        const Picture q = defringed(p, purple());
        // Around each of these columns the 7-wide average holds 2 fringe columns and 5 neutral
        // ones. That is a keep weight of 0.71, just enough for full correction. Row 30 is well
        // away from the odd pixels in rows 10 and 12.
        for (int x : {38, 39, 48, 49}) {
            QVERIFY2(saturationOf(q.at(x, 30)) < 0.05f,
                     qPrintable(QString::number(saturationOf(q.at(x, 30)))));
            QVERIFY(std::fabs(q.luminance(x, 30) / p.luminance(x, 30) - 1) < 0.01f);
            QCOMPARE(q.at(x, 30)[3], 0.5f);
        }
        // Pixels of luminance 1e-6 or less never change.
        for (auto [x, y] : {std::pair{39, 10}, {48, 12}})
            for (int c = 0; c < 3; ++c)
                QCOMPARE(q.at(x, y)[c], p.at(x, y)[c]);
        // Far from fringes nothing moves.
        QCOMPARE(q.at(5, 30)[0], p.at(5, 30)[0]);
        // Column 44 is inside the grey line: it has no saturation, so the gate is 0.
        QCOMPARE(q.at(44, 30)[1], p.at(44, 30)[1]);
    }

    // The hue window: within 20 degrees all, past 45 nothing, wrapping round 360.
    void hueWindows_data()
    {
        QTest::addColumn<float>("hue");
        QTest::addColumn<double>("purpleHue"); // centre 285 + 0.6 x value
        QTest::addColumn<double>("greenAmount");
        QTest::addColumn<QString>("effect");
        QTest::newRow("at the centre") << 285.0f << 0.0 << 0.0 << "full";
        QTest::newRow("18 degrees off") << 267.0f << 0.0 << 0.0 << "full";
        QTest::newRow("30 degrees off") << 255.0f << 0.0 << 0.0 << "partial";
        QTest::newRow("50 degrees off") << 235.0f << 0.0 << 0.0 << "none";
        QTest::newRow("350 is 35 from 315") << 350.0f << 50.0 << 0.0 << "partial";
        // Clamped to 50, the centre is 315, 55 degrees from hue 10. Without the clamp it would be
        // 333, only 37 degrees away, and the fringe would partly change.
        QTest::newRow("10 is 15 from 355?") << 10.0f << 80.0 << 0.0 << "none"; // the hue value clamps at 50
        QTest::newRow("green left alone") << 120.0f << 0.0 << 0.0 << "none";
        QTest::newRow("green window") << 120.0f << 0.0 << 100.0 << "full";
    }
    void hueWindows()
    {
        QFETCH(float, hue);
        QFETCH(double, purpleHue);
        QFETCH(double, greenAmount);
        QFETCH(QString, effect);
        const Picture p = fringedLine(hue);
        Defringe d = purple(100, purpleHue);
        d.greenAmount = greenAmount;
        const Picture q = defringed(p, d);
        const float before = saturationOf(p.at(39, 20)), after = saturationOf(q.at(39, 20));
        // A hue outside the windows must leave the whole picture identical; the other cases look
        // at one fringe pixel next to the line.
        if (effect == "none")
            QCOMPARE(q.v, p.v);
        else if (effect == "full")
            QVERIFY2(after < 0.05f, qPrintable(QString::number(after)));
        else
            QVERIFY2(after > 0.1f && after < before * 0.9f, qPrintable(QString::number(after)));
    }

    // Low contrast, or a fringe so wide that little neutral colour is near:
    // nothing changes.
    void needsContrastAndNeutralSurroundings()
    {
        // From 0.1 to 0.15 is about half a stop with the 0.01 offset, below the one stop at which
        // the gate opens.
        const Picture low = fringedLine(285, 2, 0.15f, 0.1f); // line and fringe within a stop of the ground
        QCOMPARE(defringed(low, purple()).v, low.v);
        const Picture wide = fringedLine(285, 12);
        const Picture q = defringed(wide, purple());
        // The fringe covers columns 28 to 39. The contrast window of column 33 sees nothing but
        // fringe, so its contrast and its strength are 0.
        QCOMPARE(q.at(33, 30)[0], wide.at(33, 30)[0]); // middle of a 12-pixel fringe: keep weight ~0
        // Beside the line the contrast is high enough. The saturation only has to fall, because
        // fringe columns further in have little contrast, stay in the average and lend it some
        // purple.
        QVERIFY(saturationOf(q.at(39, 30)) < saturationOf(wide.at(39, 30))); // its inner edge does change
    }

    void edgeCleanUp()
    {
        const Picture p = fringedLine(60, 3); // yellow rim, not a fringe hue
        // Each setting is tried alone, so that the halo can be checked for keeping colour and the
        // rim for keeping luminance.
        Defringe halo;
        halo.edgeHalo = 100;
        const Picture h = defringed(p, halo);
        Defringe rim;
        rim.edgeColor = 100;
        const Picture r = defringed(p, rim);
        bool darker = false, paler = false;
        for (int x = 30; x < 60; ++x) {
            const float *a = p.at(x, 30), *b = h.at(x, 30), *c = r.at(x, 30);
            // Halos only: the colour ratios stay; rim colour only: the luminance stays.
            QVERIFY(std::fabs(saturationOf(b) - saturationOf(a)) < 1e-4f);
            QVERIFY(std::fabs(r.luminance(x, 30) - p.luminance(x, 30)) < 1e-5f);
            darker = darker || b[1] < a[1] * 0.9f;
            paler = paler || saturationOf(c) < saturationOf(a) * 0.9f;
        }
        // Without this, a call that changed nothing would pass the two checks above.
        QVERIFY(darker && paler);
        // The bright side and the dark floor keep their values.
        QCOMPARE(h.at(44, 30)[0], p.at(44, 30)[0]);
        QCOMPARE(r.at(10, 30)[0], p.at(10, 30)[0]);

        // A flat picture, and edges of a stop or less, stay as they are.
        const Picture soft = fringedLine(60, 3, 0.45f, 0.3f);
        Defringe both = halo;
        both.edgeColor = 100;
        QCOMPARE(defringed(soft, both).v, soft.v);

        // The width clamps to 0..100.
        for (auto [outside, inside] : {std::pair{150.0, 100.0}, {-5.0, 0.0}}) {
            Defringe a = both, b = both;
            a.edgeWidth = outside;
            b.edgeWidth = inside;
            QCOMPARE(defringed(p, a).v, defringed(p, b).v);
        }
    }

    // Bands on 1 and 16 workers, and a grown tile inside the whole picture.
    void bandsAndTilesJoinWithoutSeams()
    {
        const Picture p = busyScene(300, 1100);
        const auto op = [](Picture &q) { applyDefringe(everything(), q.v.data(), q.width, q.height, 3000); };
        const Picture one = detailfixtures::runWith(1, p, op);
        QVERIFY(detailfixtures::sameBits(one.v, detailfixtures::runWith(16, p, op).v));
        QVERIFY(one.v != p.v);

        const Picture whole = busyScene(900, 700);
        Picture done = whole;
        applyDefringe(everything(), done.v.data(), 900, 700, 900);
        // The margin is 17 here, so the 300 x 250 tile grows to 334 x 284.
        const int m = defringeMargin(900);
        const int x0 = 300, y0 = 250, x1 = 600, y1 = 500;
        Picture tile(x1 - x0 + 2 * m, y1 - y0 + 2 * m);
        for (int y = 0; y < tile.height; ++y)
            std::copy_n(whole.at(x0 - m, y0 - m + y), size_t(tile.width) * 4, tile.at(0, y));
        // The long side stays that of the whole picture, not the tile's 334, because the radii are
        // derived from it and must be the same in both runs.
        applyDefringe(everything(), tile.v.data(), tile.width, tile.height, 900);
        int changed = 0;
        // Only the inner tile is compared; the margin pixels lack part of their surroundings and
        // may differ.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float want = done.at(x, y)[c], got = tile.at(x - x0 + m, y - y0 + m)[c];
                    QVERIFY2(std::fabs(got - want) <= 1e-5f * std::max(1.0f, std::fabs(want)),
                             qPrintable(QString("%1 vs %2 at %3, %4").arg(got).arg(want).arg(x).arg(y)));
                    changed += want != whole.at(x, y)[c];
                }
        // Makes sure the compared area really contains corrected pixels.
        QVERIFY(changed > 1000);
    }

    void hostileInput()
    {
        const double nan = std::nan("");
        const std::vector<double> values = {nan, INFINITY, -INFINITY, 1e300, -1e300, 50};
        for (double v : values) {
            Defringe d = everything();
            // One odd value goes into several settings at once. Green amount and edge colour keep
            // their normal values, so both stages still have work when v is NaN or negative.
            d.purpleHue = d.greenHue = d.edgeWidth = v;
            d.purpleAmount = d.edgeHalo = v;
            for (auto [w, h] : {std::pair{1, 1}, {1, 300}, {300, 1}, {3, 3}, {64, 520}}) {
                Picture p = detailfixtures::hostilePicture(w, h, 4, unsigned(w + h));
                applyDefringe(d, p.v.data(), w, h, std::max(w, h));
                // For such input only the fourth channel has a known result, 0.5; for the rest the
                // test asks no more than that the call returns.
                for (size_t i = 3; i < p.v.size(); i += 4)
                    QCOMPARE(p.v[i], 0.5f);
            }
        }
        // A NaN hue counts as 0; a long side far from the picture's still works.
        Defringe nanHue = purple(100, nan);
        const Picture p = fringedLine(285);
        QCOMPARE(defringed(p, nanHue).v, defringed(p, purple()).v);
        // At 1 << 30 the radii run to hundreds of thousands of pixels on a 40 x 30 picture, and
        // the call just has to finish.
        for (int longSide : {-5, 0, 1 << 30}) {
            Picture q = busyScene(40, 30);
            applyDefringe(everything(), q.v.data(), 40, 30, longSide);
        }
    }
};

QTEST_MAIN(DefringeTest)
#include "tst_defringe.moc"
