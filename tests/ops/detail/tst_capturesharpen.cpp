// Capture sharpening: tiles against a whole-picture reference written here
// from the method's description, the limits on each pixel's gain, the noise
// gate, hostile input and workers.

#include "DetailFixtures.h"
#include "ops/detail/CaptureSharpen.h"

#include <QtTest>

#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>

using detailfixtures::Picture;

namespace {

using Plane = std::vector<float>;

// Separable convolution of a whole plane, edges clamped, taps summed in order.
Plane convolve(const Plane &in, int w, int h, const std::vector<float> &k)
{
    // Expects an odd number of taps, r on either side of the centre.
    const int r = int(k.size() / 2);
    Plane rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The tests compare results exactly, so the float accumulator, the order of the taps
            // and rows before columns are all part of the contract; another order could round
            // differently.
            float s = 0;
            // Clamping repeats the edge sample: at x = 0 with r = 3, the first four taps all read
            // column 0.
            for (int i = 0; i <= 2 * r; ++i)
                s += k[size_t(i)] * in[size_t(y) * size_t(w) + size_t(std::clamp(x + i - r, 0, w - 1))];
            rows[size_t(y) * size_t(w) + size_t(x)] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = 0; i <= 2 * r; ++i)
                s += k[size_t(i)] * rows[size_t(std::clamp(y + i - r, 0, h - 1)) * size_t(w) + size_t(x)];
            out[size_t(y) * size_t(w) + size_t(x)] = s;
        }
    return out;
}

// The whole picture as one tile.
void reference(Picture &p, const Noise &noise, float sigma, int iterations)
{
    const int w = p.width, h = p.height;
    // Three sigmas, rounded up: 0.7 gives 2.1 and so 3 taps either side, seven in all; 1.2 gives
    // 3.6, so 4 and nine in all.
    const int n = std::max(1, int(std::ceil(3.0f * sigma)));
    std::vector<float> psf(size_t(2 * n + 1));
    float sum = 0;
    for (int k = 0; k <= 2 * n; ++k)
        sum += psf[size_t(k)] = float(std::exp(-double((k - n) * (k - n)) / (2.0 * double(sigma) * sigma)));
    // With a sum of one, flat areas pass through the blur unchanged.
    for (float &v : psf)
        v /= sum;
    // Two versions of the luminance: y stays raw for the test for black pixels further down, while
    // observed is raised to at least 1e-6 so that it can be divided by.
    Plane y(size_t(w) * size_t(h)), observed(y.size());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            y[size_t(j) * size_t(w) + size_t(i)] = p.luminance(i, j);
            observed[size_t(j) * size_t(w) + size_t(i)] = std::max(1e-6f, p.luminance(i, j));
        }
    Plane estimate = observed;
    // Richardson-Lucy deconvolution: blur the estimate, divide the observed picture by it, blur
    // that ratio and multiply it in. The kernel is symmetric, so the same one serves for both
    // blurs. Where the blurred estimate already matches the picture, the ratio is 1 and nothing
    // moves.
    for (int it = 0; it < iterations; ++it) {
        Plane blurred = convolve(estimate, w, h, psf);
        for (size_t k = 0; k < blurred.size(); ++k)
            blurred[k] = observed[k] / std::max(1e-6f, blurred[k]);
        blurred = convolve(blurred, w, h, psf);
        for (size_t k = 0; k < blurred.size(); ++k)
            estimate[k] *= blurred[k];
    }
    const std::vector<float> box(3, 1.0f / 3.0f);
    const Plane mean = convolve(observed, w, h, box);
    // Each deviation is taken from that pixel's own 3 x 3 mean, not from the mean of the window
    // that later averages the squares.
    Plane sq(observed.size());
    for (size_t k = 0; k < sq.size(); ++k)
        sq[k] = (observed[k] - mean[k]) * (observed[k] - mean[k]);
    const Plane energy = convolve(sq, w, h, box);
    const auto at = [&](const Plane &pl, int i, int j) {
        return pl[size_t(std::clamp(j, 0, h - 1)) * size_t(w) + size_t(std::clamp(i, 0, w - 1))];
    };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // A pixel is skipped if any luminance in the 5 x 5 around it is 1e-6 or less, so black
            // and its surroundings within two pixels keep their values.
            bool clear = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    clear = clear && at(y, i + dx, j + dy) > 1e-6f;
            if (!clear)
                continue;
            float lo = INFINITY, hi = -INFINITY;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    lo = std::min(lo, at(observed, i + dx, j + dy)),
                    hi = std::max(hi, at(observed, i + dx, j + dy));
            const float o = at(observed, i, j);
            // First into the range of the 3 x 3 neighbourhood, then to between half and twice the
            // pixel. As the pixel belongs to that range, the second clamp cannot leave it. With o
            // = 0.1, neighbours up to 0.5 and an estimate of 0.4, the target is 0.2.
            const float target = std::clamp(std::clamp(at(estimate, i, j), lo, hi), 0.5f * o, 2.0f * o);
            const float m = at(mean, i, j);
            const float variance = float(std::max(1e-12, noise.slope * double(m) + noise.offset));
            // Deviations from a mean of nine that includes the pixel itself carry 8/9 of the noise
            // variance; dividing by that puts pure noise at a ratio of about 1.
            const float snr = std::sqrt(at(energy, i, j) / (variance * 8.0f / 9.0f));
            // No sharpening up to a ratio of 3 and full sharpening from 6, with a smooth step
            // between. A ratio of 4.5 gives t = 0.5 and a weight of 0.5, so a target of twice the
            // pixel becomes a gain of 1.5.
            const float t = std::clamp((snr - 3.0f) / 3.0f, 0.0f, 1.0f);
            const float gain = 1.0f + t * t * (3.0f - 2.0f * t) * (target / o - 1.0f);
            // One gain for all three channels keeps their proportions. Everything the loop reads
            // was computed beforehand, so writing in place does not affect later pixels.
            for (int c = 0; c < 3; ++c)
                p.at(i, j)[c] *= gain;
        }
}

// Squares of several sizes and contrasts on a dim noisy ground.
Picture scene(int w, int h, unsigned seed, int stride = 3)
{
    Picture p = detailfixtures::noisyRamp(w, h, 1e-5, 1e-7, seed, stride);
    // The blocks are 23 x 31 pixels, and every third one along a row or column is brightened,
    // noise included. Their borders are the edges there are to sharpen.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (((x / 23) + (y / 31)) % 3 == 0)
                for (int c = 0; c < 3; ++c)
                    p.at(x, y)[c] *= 2.5f;
    return p;
}

// Slope and offset of the noise variance. At luminance 0.3 the variance is 3.1e-7, a deviation of
// about 0.0006, so the block edges stand far above the gate.
const Noise kQuiet{1e-6, 1e-8};

} // namespace

class CaptureSharpenTest : public QObject {
    Q_OBJECT
private slots:
    // Tiles of about 768 x 384 with their margins equal one tile over the
    // whole picture, across seams between columns and between rows of tiles.
    void tilesEqualTheWholePicture_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<float>("sigma");
        QTest::newRow("1100 x 800, two by three tiles") << 1100 << 800 << 10 << 0.7f;
        QTest::newRow("2000 x 150, three tiles") << 2000 << 150 << 10 << 0.7f;
        QTest::newRow("one tile, three iterations") << 200 << 150 << 3 << 0.7f;
        QTest::newRow("nine taps, a kernel of any length") << 900 << 420 << 4 << 1.2f;
    }
    void tilesEqualTheWholePicture()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, iterations);
        QFETCH(float, sigma);
        // Three floats a pixel, and four whose last no step may change.
        for (int stride : {3, 4}) {
            const Picture p = scene(width, height, 3, stride);
            Picture want = p;
            reference(want, kQuiet, sigma, iterations);
            // Makes sure the reference itself sharpens; otherwise two untouched pictures would
            // agree.
            QVERIFY(want.v != p.v);
            const auto sharpened = [&](int threads) {
                // runWith works on a copy, so every run starts from the same picture.
                return detailfixtures::runWith(threads, p, [&](Picture &q) {
                    sharpenCapture(q.v.data(), q.width, q.height, stride, kQuiet, sigma, iterations);
                });
            };
            QCOMPARE(sharpened(1).v, want.v);
            // Every instruction set the vector loops are built for.
            for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
                // Limits the vector code to one instruction set, so the runs below differ from the
                // first in both instruction set and worker count.
                hwy::SetSupportedTargetsForTest(target);
                const Picture got = sharpened(16);
                // Must be reset before the check: a failing QVERIFY2 returns from the slot at once
                // and would leave the limit in place for later tests.
                hwy::SetSupportedTargetsForTest(0);
                QVERIFY2(got.v == want.v, hwy::TargetName(target));
            }
        }
    }

    // Gains between 0.5 and 2; new luminance inside the pixel's 3 x 3 range.
    void gainsStayInsideTheNeighbourhood()
    {
        const Picture p = scene(180, 140, 5);
        Picture q = p;
        sharpenCapture(q.v.data(), 180, 140, 3, kQuiet, 0.7f, 10);
        // Counts changed pixels, so that leaving the picture alone cannot pass as staying within
        // the limits.
        int changed = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 180; ++x) {
                const float before = p.luminance(x, y), after = q.luminance(x, y);
                float lo = INFINITY, hi = -INFINITY;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Repeats the edge pixels as the reference does, so border pixels are held
                        // to the same range.
                        const float v = p.luminance(std::clamp(x + dx, 0, 179), std::clamp(y + dy, 0, 139));
                        lo = std::min(lo, v), hi = std::max(hi, v);
                    }
                QVERIFY(after >= lo * (1 - 1e-5f) && after <= hi * (1 + 1e-5f));
                const float gain = q.at(x, y)[1] / p.at(x, y)[1];
                QVERIFY(gain >= 0.5f - 1e-6f && gain <= 2.0f + 1e-6f);
                changed += after != before;
            }
        QVERIFY(changed > 1000);
    }

    void leavesAlone_data()
    {
        QTest::addColumn<int>("iterations");
        QTest::addColumn<double>("offset"); // noise
        QTest::addColumn<bool>("blackSquare");
        QTest::newRow("no iterations") << 0 << 1e-8 << false;
        // A variance of 1 is a deviation of 1, while the scene's luminance stays below about 1.5,
        // so the ratio never gets to 3 and the gain is exactly 1.
        QTest::newRow("noise above every edge") << 10 << 1.0 << false;
        QTest::newRow("near a black pixel") << 10 << 1e-8 << true;
    }
    // Nothing changes without iterations or where the noise hides the edges;
    // pixels within two of a black one never change.
    void leavesAlone()
    {
        QFETCH(int, iterations);
        QFETCH(double, offset);
        QFETCH(bool, blackSquare);
        Picture p = scene(121, 91, 7);
        // Lines every five pixels leave gaps of four, and the sides of 121 and 91 make the last
        // column and row black too, so no pixel at the border escapes.
        if (blackSquare) // a black grid: every pixel is within two of it
            for (int y = 0; y < 91; ++y)
                for (int x = 0; x < 121; ++x)
                    if (x % 5 == 0 || y % 5 == 0)
                        p.set(x, y, 0.0f, 0.0f, 0.0f);
        Picture q = p;
        sharpenCapture(q.v.data(), 121, 91, 3, Noise{0, offset}, 0.7f, iterations);
        // Exact, since a gain of 1 returns the same bits.
        QCOMPARE(q.v, p.v);
    }

    void hostileInput()
    {
        // A sigma that is not a positive finite number gives no usable kernel, and the picture has
        // to come back untouched.
        for (float sigma : {std::nanf(""), -1.0f, 0.0f, INFINITY}) {
            Picture p = scene(50, 40, 1);
            const Picture before = p;
            sharpenCapture(p.v.data(), 50, 40, 3, kQuiet, sigma, 10);
            QCOMPARE(p.v, before.v);
        }
        // Only has to finish: the sizes are smaller than the filters' reach in at least one
        // direction, and the second call works on whatever the first one left.
        for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {5, 5}, {390, 3}}) {
            Picture p = detailfixtures::hostilePicture(w, h, 4, unsigned(w + h));
            sharpenCapture(p.v.data(), w, h, 4, Noise{1e300, std::nan("")}, 0.7f, 10);
            sharpenCapture(p.v.data(), w, h, 4, kQuiet, 40.0f, 3); // margin capped by the picture
        }
        // The null pointer comes with an empty picture, so nothing may be read through it.
        sharpenCapture(nullptr, 0, 0, 3, kQuiet, 0.7f, 10);
    }
};

QTEST_MAIN(CaptureSharpenTest)
#include "tst_capturesharpen.moc"
