// The frame pipeline with an identity lattice against a plain reference of
// the grade: the viewer's sRGB bytes and the export's 10-bit codes.
#include "motion/FramePipeline.h"
#include "motion/MotionLook.h"
#include "motion/VideoFrame.h"
#include "platform/ComputeDevice.h"
#include "platform/WorkerPool.h"
#include "shaders/graph/DeviceChoice.h"

#include <QtTest>

#include <cmath>

namespace {

// Already display-encoded: the lattice gives back its input.
LutLattice identityLattice(int n)
{
    // Every node holds its own coordinates, a linear function, so interpolating between nodes
    // returns the input whatever the lattice size. Any deviation then comes from the pipeline's
    // other steps.
    LutLattice l;
    l.size = n;
    l.display = 0;
    // Red runs fastest and blue slowest, three floats to a node: node (r, g, b) starts at 3 * (r +
    // n * (g + n * b)). A size of 17 gives 3 * 4913 = 14739 floats.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                for (int v : {r, g, b})
                    l.colours.push_back(float(v) / float(n - 1));
    return l;
}

// Codes spread over the legal range and a little beyond, seeded.
VideoFrame makeFrame(int width, int height, int layout, int bitDepth, bool fullRange, unsigned seed)
{
    VideoFrame f;
    f.width = width;
    f.height = height;
    f.chromaLayout = layout;
    // Shifts for the chroma size: layout 0 halves both directions, 1 only the width, 2 neither.
    const int sx = layout == 2 ? 0 : 1, sy = layout == 0 ? 1 : 0;
    // Rounded up, so an odd last column keeps a chroma sample: 33 wide gives (33 + 1) >> 1 = 17.
    f.chromaWidth = (width + (1 << sx) - 1) >> sx;
    f.chromaHeight = (height + (1 << sy) - 1) >> sy;
    f.bitDepth = bitDepth;
    f.fullRange = fullRange;
    f.matrix = "BT.2020";
    const int top = (1 << bitDepth) - 1;
    unsigned state = seed;
    auto next = [&](int low, int high) {
        // A linear congruential step; unsigned overflow wraps by definition, so a seed gives the
        // same frame on each platform. The draw below drops the low 8 bits, which repeat after
        // short periods in such a generator.
        state = state * 1664525u + 1013904223u;
        return std::uint16_t(low + int((state >> 8) % unsigned(high - low + 1)));
    };
    // The ranges are written as 8-bit codes and scaled up: at 10 bits the factor is 4, so
    // video-range luma runs from 40 to 960, beyond the legal 64 to 940 on both sides.
    const int scale = 1 << std::max(0, bitDepth - 8);
    for (int i = 0; i < width * height; ++i)
        f.y.push_back(next(fullRange ? 0 : 10 * scale, fullRange ? top : 240 * scale));
    for (int i = 0; i < f.chromaWidth * f.chromaHeight; ++i) {
        f.cb.push_back(next(40 * scale, 216 * scale));
        f.cr.push_back(next(40 * scale, 216 * scale));
    }
    return f;
}

// The grade in double precision, as the kernels describe it.
struct Reference {
    // Both members are references, so the frame and its coding must outlive this object.
    const VideoFrame &f;
    const FrameCoding &c;

    // One sample, with positions outside the plane clamped to its edge. Depths above 10 bits are
    // brought to the 10-bit scale, 12-bit codes being divided by 4; 8-bit codes stay as they are
    // and get their own levels in light().
    double code(const std::vector<std::uint16_t> &plane, int w, int h, int x, int y) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const double divisor = c.bitDepth > 10 ? std::ldexp(1.0, c.bitDepth - 10) : 1.0;
        return plane[std::size_t(y) * std::size_t(w) + std::size_t(x)] / divisor;
    }
    double bilinear(const std::vector<std::uint16_t> &plane, int w, int h, double qx, double qy) const
    {
        // Sample centres lie at half positions: qx = 0.5 gives tx = 0 and reads sample 0 alone. At
        // qx = 0.25 the floor is -1, and code() clamps that neighbour back to sample 0.
        const double tx = qx - 0.5, ty = qy - 0.5;
        const double x0 = std::floor(tx), y0 = std::floor(ty);
        const double fx = tx - x0, fy = ty - y0;
        const int ix = int(x0), iy = int(y0);
        const double top = code(plane, w, h, ix, iy) * (1 - fx) + code(plane, w, h, ix + 1, iy) * fx;
        const double bottom =
            code(plane, w, h, ix, iy + 1) * (1 - fx) + code(plane, w, h, ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
    // Display light of output pixel (x, y) at an output size.
    std::array<double, 3> light(int x, int y, int outW, int outH) const
    {
        // The number of taps per axis follows from the width alone and serves both directions.
        // From 33 to 16 pixels the ratio is 2.06 and takes 2 x 2 taps, from 33 to 8 it is 4.1 and
        // takes 3 x 3.
        const double ratio = double(f.width) / double(outW < 2 ? 1 : outW);
        const int t = ratio > 2.5 ? 3 : ratio > 1.3 ? 2 : 1;
        const bool eight = c.bitDepth < 9;
        const double white = c.fullRange ? (eight ? 255 : 1023) : (eight ? 235 : 940);
        const double black = c.fullRange ? 0 : (eight ? 16 : 64);
        const double zero = eight ? 128 : 512;
        // Chroma spans the whole code range at full range, but 896 codes (64 to 960) at 10-bit
        // video range, which is more than luma's 876.
        const double span = c.fullRange ? white : (eight ? 224 : 896);
        double sy = 0, sb = 0, sr = 0;
        for (int j = 0; j < t; ++j)
            for (int i = 0; i < t; ++i) {
                // The taps sit evenly inside the output pixel. With one tap at the frame's own
                // size this is x + 0.5, a sample centre, so luma is read without any blending.
                const double px = (x + (i + 0.5) / t) * f.width / outW;
                const double py = (y + (j + 0.5) / t) * f.height / outH;
                // The siting is an offset in luma pixels and is removed before scaling to the
                // chroma plane. With half-width chroma, siting 0 puts chroma sample 0 on luma
                // sample 0 (px = 0.5), and siting 0.5 puts it midway between the first two (px =
                // 1.0).
                const double cx = ((px - 0.5) - c.sitingX) * f.chromaWidth / f.width + 0.5;
                const double cy = ((py - 0.5) - c.sitingY) * f.chromaHeight / f.height + 0.5;
                sy += bilinear(f.y, f.width, f.height, px, py);
                sb += bilinear(f.cb, f.chromaWidth, f.chromaHeight, cx, cy);
                sr += bilinear(f.cr, f.chromaWidth, f.chromaHeight, cx, cy);
            }
        // The averaging happens on the coded values, before the matrix and the curve; averaging
        // light instead would give other results wherever neighbouring pixels differ.
        sy /= t * t, sb /= t * t, sr /= t * t;
        const double yy = (sy - black) / (white - black), pb = (sb - zero) / span, pr = (sr - zero) / span;
        const double r = yy + 2 * (1 - c.kr) * pr, b = yy + 2 * (1 - c.kb) * pb;
        // Green is solved from the luma equation yy = kr * r + kg * g + kb * b with kg = 1 - kr -
        // kb.
        const double g = (yy - c.kr * r - c.kb * b) / (1 - c.kr - c.kb);
        std::array<double, 3> out;
        const double rgb[3] = {r, g, b};
        const bool apple = !video::usesCodeValues(c.logType) && !c.fullRange;
        for (int k = 0; k < 3; ++k) {
            // RGB goes back to 10-bit codes because the lattice is normally addressed by code /
            // 1023. In the apple case it is addressed by the signal between black and white, so
            // code 64 becomes 0 and not 0.063.
            const double code = c.fullRange ? 1023 * rgb[k] : 64 + 876 * rgb[k];
            const double q = apple ? (code - 64) / 876 : code / 1023;
            // The lattice's output is its input, taken as encoded with a 2.4 power; raising it to
            // 2.4 gives light. The clamp comes first because a negative base would give NaN.
            out[std::size_t(k)] = std::pow(std::clamp(q, 0.0, 1.0), 2.4);
        }
        return out;
    }
};

double srgb(double c)
{
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// Display 3 uses the piecewise sRGB curve, the others a pure power with that display's gamma.
double encoded(double c, int display)
{
    return display == 3 ? srgb(c) : std::pow(std::clamp(c, 0.0, 1.0), 1 / video::displayGamma(display));
}

// A code equals the reference's rounding, unless the reference lies so near
// a rounding tie that float arithmetic may take either side.
bool sameCode(int got, double want)
{
    if (got == int(std::floor(want + 0.5)))
        return true;
    // For want = 500.49 both 500 and 501 pass, since the value lies 0.01 from the tie and 501 is
    // only 0.51 away. For want = 500.4 only 500 passes.
    return std::abs(want - std::floor(want) - 0.5) < 0.02 && std::abs(got - want) < 0.52;
}

} // namespace

// Pipeline results are compared pixel by pixel with Reference, on the CPU executor and on one
// compute device shared by the rows that need it. A pipeline needs its lattice before it can
// grade, and the coding has to be derived after the frame's chroma location is set.
class TestFramePipeline : public QObject {
    Q_OBJECT

    compute::RhiPtr rhi;

    // The screen bytes are tightly packed RGBA rows with opaque alpha. They are always sRGB, which
    // is why no display is passed in, and may differ from the reference by one step.
    void checkScreen(FramePipeline &pipeline, const VideoFrame &frame, const FrameCoding &coding, QSize out)
    {
        const std::vector<std::uint8_t> bytes = pipeline.toScreen(frame, coding, out, 0, EffectsParams{});
        QCOMPARE(bytes.size(), std::size_t(out.width() * out.height() * 4));
        const Reference ref{frame, coding};
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const auto light = ref.light(x, y, out.width(), out.height());
                for (int k = 0; k < 3; ++k) {
                    const int got = bytes[std::size_t((y * out.width() + x) * 4 + k)];
                    const double want = 255 * srgb(light[std::size_t(k)]);
                    if (std::abs(got - want) > 1.0)
                        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, want %5")
                                             .arg(x)
                                             .arg(y)
                                             .arg(k)
                                             .arg(got)
                                             .arg(want)));
                }
                QCOMPARE(bytes[std::size_t((y * out.width() + x) * 4 + 3)], std::uint8_t(255));
            }
    }

    // The layout here is that of the output planes and need not be the frame's own, so the
    // expected chroma size is worked out from the argument.
    void checkCodes(FramePipeline &pipeline, const VideoFrame &frame, const FrameCoding &coding, int display,
                    int layout)
    {
        const YCbCrPlanes planes = pipeline.toYCbCr(frame, coding, EffectsParams{}, display, layout);
        const int sx = layout == 2 ? 0 : 1, sy = layout == 0 ? 1 : 0;
        const int cw = (frame.width + (1 << sx) - 1) >> sx, ch = (frame.height + (1 << sy) - 1) >> sy;
        QCOMPARE(planes.chromaSize, QSize(cw, ch));
        QCOMPARE(planes.y.size(), std::size_t(frame.width * frame.height));
        QCOMPARE(planes.cb.size(), std::size_t(cw * ch));
        const Reference ref{frame, coding};
        std::vector<std::array<double, 3>> rgb(std::size_t(frame.width * frame.height));
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                auto light = ref.light(x, y, frame.width, frame.height);
                // Encoding comes before the luma weights: Y'CbCr is formed from the encoded
                // values, not from light.
                for (double &v : light)
                    v = encoded(v, display);
                rgb[std::size_t(y * frame.width + x)] = light;
                const double luma = 0.2126 * light[0] + 0.7152 * light[1] + 0.0722 * light[2];
                const int got = planes.y[std::size_t(y * frame.width + x)];
                // Output luma is 10-bit video range whatever the source was: 0 gives code 64, 0.5
                // gives 502 and 1 gives 940.
                if (!sameCode(got, 64 + 876 * luma))
                    QFAIL(qPrintable(QStringLiteral("Y at %1,%2: %3, want %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got)
                                         .arg(64 + 876 * luma)));
            }
        // Colour difference of one full-size pixel, Cb for 0 and Cr for 1. The divisors are 2 * (1
        // - 0.0722) and 2 * (1 - 0.2126), which bring the result to -0.5 to 0.5. Coordinates are
        // clamped because the filter below reaches past the edges.
        auto diff = [&](int x, int y, int which) {
            const auto &c = rgb[std::size_t(std::clamp(y, 0, frame.height - 1) * frame.width +
                                            std::clamp(x, 0, frame.width - 1))];
            const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            return which == 0 ? (c[2] - luma) / 1.8556 : (c[0] - luma) / 1.5748;
        };
        for (int v = 0; v < ch; ++v)
            for (int u = 0; u < cw; ++u)
                for (int which = 0; which < 2; ++which) {
                    double sum = 0;
                    // Halved rows are averaged in pairs, which puts the sample between them;
                    // halved columns use weights 1/4, 1/2, 1/4 around the even column, which keeps
                    // the sample on it. With 19 rows the last pair is 18 and 19, and the clamp
                    // reads row 18 twice.
                    for (int k = 0; k < (1 << sy); ++k) {
                        const int r = v * (1 << sy) + k, x = u << sx;
                        sum += sx == 0 ? diff(x, r, which)
                                       : 0.25 * diff(x - 1, r, which) + 0.5 * diff(x, r, which) +
                                             0.25 * diff(x + 1, r, which);
                    }
                    const double want = 512 + 896 * sum / (1 << sy);
                    const int got = (which == 0 ? planes.cb : planes.cr)[std::size_t(v * cw + u)];
                    if (!sameCode(got, want))
                        QFAIL(qPrintable(QStringLiteral("C%1 at %2,%3: %4, want %5")
                                             .arg(which ? "r" : "b")
                                             .arg(u)
                                             .arg(v)
                                             .arg(got)
                                             .arg(want)));
                }
    }

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    // Pipelines only borrow the raw pointer and are local to their cases, so none is left when the
    // device goes.
    void cleanupTestCase() { rhi.reset(); }

    void againstTheReference_data()
    {
        QTest::addColumn<int>("road"); // 0 CPU, 1 the device
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<int>("logType");
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("chromaLocation");
        // Odd in both directions, so the chroma planes round up to 17 x 10 and the edge clamping
        // is reached.
        QTest::newRow("10-bit video 4:2:0, odd size") << 0 << 33 << 19 << 0 << 10 << false << 0 << 3 << 0;
        QTest::newRow("12-bit full 4:2:2") << 0 << 24 << 16 << 1 << 12 << true << 8 << 0 << 0;
        QTest::newRow("8-bit full 4:4:4") << 0 << 17 << 9 << 2 << 8 << true << 4 << 1 << 0;
        QTest::newRow("8-bit video 4:2:0, centred") << 0 << 20 << 12 << 0 << 8 << false << 6 << 2 << 2;
        QTest::newRow("Apple Log, video range") << 0 << 16 << 10 << 0 << 10 << false << 2 << 3 << 1;
        QTest::newRow("device, 10-bit video 4:2:0, odd") << 1 << 33 << 19 << 0 << 10 << false << 0 << 3 << 0;
        // Same log type as the Apple Log row, but at full range, where the reference keeps
        // addressing the lattice by code / 1023.
        QTest::newRow("device, 12-bit full 4:2:2") << 1 << 24 << 16 << 1 << 12 << true << 2 << 0 << 3;
    }
    void againstTheReference()
    {
        QFETCH(int, road);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, layout);
        QFETCH(int, bitDepth);
        QFETCH(bool, fullRange);
        QFETCH(int, logType);
        QFETCH(int, display);
        QFETCH(int, chromaLocation);
        workers::setPoolSize(3);
        auto pipeline = road == 0 ? std::make_unique<FramePipeline>(compute::makeExecutor(compute::Road::Cpu))
                                  : std::make_unique<FramePipeline>(rhi.get());
        pipeline->setLattice(identityLattice(17));
        // The seed depends only on the row's width and layout, so a failing pixel fails again at
        // the same place.
        VideoFrame frame =
            makeFrame(width, height, layout, bitDepth, fullRange, unsigned(width * 31 + layout));
        // Must come before ycbcrCoefficients(), which turns the location into the siting offsets.
        frame.chromaLocation = chromaLocation;
        const FrameCoding coding = ycbcrCoefficients(frame, LevelsFromFile, MatrixFromFile, logType);
        checkScreen(*pipeline, frame, coding, QSize(width, height));
        checkScreen(*pipeline, frame, coding, QSize(width / 2, height / 2));     // 2 x 2 taps
        // The extra row makes the two scales unequal: 33 x 19 becomes 8 x 5, a factor of 4.1
        // across and 3.8 down.
        checkScreen(*pipeline, frame, coding, QSize(width / 4, height / 4 + 1)); // 3 x 3 taps
        checkCodes(*pipeline, frame, coding, display, layout);
        // The next layout in turn (0 to 1, 1 to 2, 2 to 0) makes the export write chroma at
        // another subsampling than the source's.
        checkCodes(*pipeline, frame, coding, display, (layout + 1) % 3);
    }

    void notBakedYet()
    {
        FramePipeline pipeline(compute::makeExecutor(compute::Road::Cpu));
        const VideoFrame frame = makeFrame(8, 8, 0, 10, false, 1);
        const FrameCoding coding = ycbcrCoefficients(frame, 0, 0, 0);
        try {
            pipeline.toScreen(frame, coding, QSize(8, 8), 0, EffectsParams{});
            QFAIL("graded without a lattice");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("the print look has not been baked yet"));
        }
        LutLattice broken = identityLattice(3);
        // Size 3 needs 81 floats; with 80 the lattice must be refused when it is set, not when it
        // is read.
        broken.colours.pop_back();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pipeline.setLattice(broken));
        VideoFrame cut = frame;
        cut.cb.pop_back();
        // A valid lattice has to be in place first, or the error below could be the missing
        // lattice again and not the short chroma plane.
        pipeline.setLattice(identityLattice(3));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 pipeline.toScreen(cut, coding, QSize(8, 8), 0, EffectsParams{}));
    }

    void neutralCodes()
    {
        // Y 64 with neutral chroma is code (64, 64, 64): lattice input 64/1023, or 0 for Apple Log.
        LutLattice probe = identityLattice(2);
        // Two nodes per axis are enough, because interpolation between 0 and 1 is already exact
        // for the identity.
        FramePipeline pipeline(compute::makeExecutor(compute::Road::Cpu));
        pipeline.setLattice(probe);
        VideoFrame frame = makeFrame(4, 4, 0, 10, false, 2);
        std::fill(frame.y.begin(), frame.y.end(), 64);
        std::fill(frame.cb.begin(), frame.cb.end(), 512);
        std::fill(frame.cr.begin(), frame.cr.end(), 512);
        const auto nLog = pipeline.toYCbCr(frame, ycbcrCoefficients(frame, 0, 0, 0), {}, 0, 0);
        // Encoding for display 0 undoes the lattice's own curve, so the input comes back linearly:
        // 876 * 64 / 1023 is 54.8, and 64 + 54.8 rounds to 119.
        QCOMPARE(int(nLog.y[0]), int(std::lround(64 + 876 * 64.0 / 1023)));
        QCOMPARE(int(nLog.cb[0]), 512);
        const auto apple = pipeline.toYCbCr(frame, ycbcrCoefficients(frame, 0, 0, 2), {}, 0, 0);
        QCOMPARE(int(apple.y[0]), 64);
    }

    // The step count describes the latest call, so one pipeline can show the glow's steps appear
    // and go away again.
    void effectsOnlyWhenAsked()
    {
        FramePipeline pipeline(compute::makeExecutor(compute::Road::Cpu));
        pipeline.setLattice(identityLattice(5));
        const VideoFrame frame = makeFrame(32, 18, 0, 10, false, 3);
        const FrameCoding coding = ycbcrCoefficients(frame, 0, 0, 0);
        pipeline.toScreen(frame, coding, QSize(32, 18), 0, EffectsParams{});
        QCOMPARE(pipeline.stepCount(), std::size_t(2));
        EffectsParams glow;
        glow.glowOn = true;
        glow.glowStrength = 0.5f;
        glow.glowSigma = 0.05f;
        pipeline.toScreen(frame, coding, QSize(32, 18), 0, glow);
        QVERIFY(pipeline.stepCount() > 2);
        // The same glow with 1 in place of 0 as the fourth argument adds no steps: that argument
        // bypasses the effects.
        pipeline.toScreen(frame, coding, QSize(32, 18), 1, glow);
        QCOMPARE(pipeline.stepCount(), std::size_t(2));
        pipeline.toYCbCr(frame, coding, EffectsParams{}, 3, 0);
        // Without effects the export takes three steps, one more than the screen.
        QCOMPARE(pipeline.stepCount(), std::size_t(3));
    }

    void coefficients()
    {
        VideoFrame f = makeFrame(4, 4, 1, 10, true, 4);
        f.matrix = "";
        f.chromaLocation = 6; // bottom, but 4:2:2 keeps the vertical siting at 0
        // The requested levels win over the frame's own full-range flag, which is set here.
        FrameCoding c = ycbcrCoefficients(f, LevelsVideo, MatrixFromFile, 5);
        QVERIFY(!c.fullRange);
        QCOMPARE(QString::fromStdString(c.matrixName), QStringLiteral("BT.2020 (assumed)"));
        QCOMPARE(c.sitingX, 0.5);
        QCOMPARE(c.sitingY, 0.0);
        QCOMPARE(c.logType, 5);
        f.matrix = "BT.709";
        // The other way round: the levels now come from the frame, while the requested matrix
        // overrides its BT.709 tag, so kr is 0.299.
        c = ycbcrCoefficients(f, LevelsFromFile, MatrixBT601, 0);
        QVERIFY(c.fullRange);
        QCOMPARE(c.kr, 0.299);
        // With 0 for the matrix the frame's tag decides again, giving BT.709's kb.
        QCOMPARE(ycbcrCoefficients(f, 0, 0, 0).kb, 0.0722);
    }
};

QTEST_MAIN(TestFramePipeline)
#include "tst_frame_pipeline.moc"
