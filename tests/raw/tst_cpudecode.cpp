// The CPU decode end to end on DNG fixtures through both roads, and its stages.

#include "platform/WorkerPool.h"
#include "raw/CpuDecodeStages.h"
#include "raw/Decode.h"
#include "raw/GlowDepth.h"
#include "raw/Lanczos.h"
#include "raw/RawFixtures.h"
#include "raw/WhiteBalance.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

using namespace fixtures;

namespace {

float3 pixelAt(const DecodedPicture &p, int x, int y)
{
    const float *v = &p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
    return {v[0], v[1], v[2]};
}

// Working RGB of a D65 grey of this green level through the fixture camera.
float expectedGrey(double level)
{
    const Matrix3 C = matrixFromRows(fixturecamera::kColorMatrix);
    const float3 camera = C * d65White();
    return float(level / camera.g);
}

// The reduction one output value at a time, as written down: the taps summed
// in order, clamped at the edges, a negative sum lifted to min(0, smallest
// sample with a positive weight).
std::vector<float> plainScaleDown(const std::vector<float> &in, int stride, int w, int h, int ow, int oh,
                                  double scale, int outStride)
{
    auto pass = [](auto read, int length, int outLength, double offset, double scale, int c) {
        std::vector<int> first;
        std::vector<float> weights;
        int taps = 0;
        lanczosWeights(outLength, scale, offset, first, weights, taps);
        std::vector<float> out(static_cast<size_t>(outLength));
        for (int i = 0; i < outLength; ++i) {
            float sum = 0.0f, smallest = std::numeric_limits<float>::max();
            for (int j = 0; j < taps; ++j) {
                const float wgt = weights[size_t(i * taps + j)];
                const float s = read(std::clamp(first[size_t(i)] + j, 0, length - 1), c);
                sum = sum + s * wgt;
                if (wgt > 0.0f && s < smallest)
                    smallest = s;
            }
            if (sum < 0.0f)
                sum = std::max(sum, std::min(0.0f, smallest));
            out[size_t(i)] = sum;
        }
        return out;
    };
    std::vector<float> rows(size_t(ow) * size_t(h) * 3),
        out(size_t(ow) * size_t(oh) * size_t(outStride), 1.0f);
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) {
            const auto line = pass(
                [&](int x, int k) {
                    return in[(size_t(y) * size_t(w) + size_t(x)) * size_t(stride) + size_t(k)];
                },
                w, ow, 0.0, scale, c);
            for (int x = 0; x < ow; ++x)
                rows[(size_t(y) * size_t(ow) + size_t(x)) * 3 + size_t(c)] = line[size_t(x)];
        }
    for (int x = 0; x < ow; ++x)
        for (int c = 0; c < 3; ++c) {
            const auto column =
                pass([&](int y, int k) { return rows[(size_t(y) * size_t(ow) + size_t(x)) * 3 + size_t(k)]; },
                     h, oh, double(h) * scale - double(oh), scale, c);
            for (int y = 0; y < oh; ++y)
                out[(size_t(y) * size_t(ow) + size_t(x)) * size_t(outStride) + size_t(c)] = column[size_t(y)];
        }
    return out;
}

// The glow depth as written down: the chamfer over every pixel, then two
// rounds of a box mean over whole rows and then whole columns, each line's
// running sum in double (added to before taken from at each step), a line of
// zeros left as it is, and the unclipped pixels set to 0 after each round.
std::vector<float> plainGlowDepth(const std::vector<uint8_t> &clipped, int w, int h)
{
    std::vector<float> d(clipped.size());
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = clipped[i] ? std::numeric_limits<float>::max() / 4 : 0.0f;
    auto relax = [&](int y, int x, int dy, int dx, float step) {
        if (y + dy >= 0 && x + dx >= 0 && y + dy < h && x + dx < w)
            d[size_t(y * w + x)] = std::min(d[size_t(y * w + x)], d[size_t((y + dy) * w + x + dx)] + step);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (auto [dy, dx, step] : {std::tuple{0, -1, 1.0f}, {-1, -1, 1.4142135f}, {-1, 0, 1.0f}, {-1, 1, 1.4142135f}})
                relax(y, x, dy, dx, step);
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x)
            for (auto [dy, dx, step] : {std::tuple{0, 1, 1.0f}, {1, 1, 1.4142135f}, {1, 0, 1.0f}, {1, -1, 1.4142135f}})
                relax(y, x, dy, dx, step);
    const int r = std::max(2, std::max(w, h) / 400);
    auto box = [&](int lines, int length, int step, int lineStep) {
        std::vector<float> out(static_cast<size_t>(length));
        for (int l = 0; l < lines; ++l) {
            float *line = d.data() + size_t(l) * size_t(lineStep);
            bool any = false;
            for (int i = 0; i < length; ++i)
                any |= line[size_t(i) * size_t(step)] != 0.0f;
            if (!any)
                continue;
            double sum = 0.0;
            int lo = 0, hi = -1;
            for (int i = 0; i < length; ++i) {
                while (hi < std::min(length - 1, i + r))
                    sum += double(line[size_t(++hi) * size_t(step)]);
                while (lo < std::max(0, i - r))
                    sum -= double(line[size_t(lo++) * size_t(step)]);
                out[size_t(i)] = float(sum / double(hi - lo + 1));
            }
            for (int i = 0; i < length; ++i)
                line[size_t(i) * size_t(step)] = out[size_t(i)];
        }
    };
    for (int round = 0; round < 2; ++round) {
        box(h, w, 1, w);
        box(w, h, w, 1);
        for (size_t i = 0; i < d.size(); ++i)
            if (!clipped[i])
                d[i] = 0.0f;
    }
    return d;
}

} // namespace

class TestCpuDecode : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cameras;

    std::string write(const DngFixture &f, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!f.write(path))
            qFatal("cannot write %s", qPrintable(path));
        return path.toStdString();
    }

    DecodeOptions options(const QString &road, const QString &demosaic) const
    {
        DecodeOptions o;
        o.rawCameraDatabase = m_cameras.toStdString();
        o.decoder = road.toStdString();
        o.demosaic = demosaic.toStdString();
        o.whiteBalance = "as-shot";
        return o;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cameras = writeCameraDatabase(m_dir.path());
    }

    void greyAndGradients_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("demosaic");
        QTest::addColumn<QString>("order");
        for (const char *road : {"rawspeed", "libraw"})
            for (const char *demosaic : {"", "rcd", "amaze"})
                for (const char *order : {"RGGB", "GBRG"})
                    QTest::addRow("%s %s %s", road, *demosaic ? demosaic : "MHC", order)
                        << road << demosaic << order;
        QTest::addRow("libraw X-Trans") << "libraw"
                                        << ""
                                        << "XTRANS";
        QTest::addRow("rawspeed X-Trans") << "rawspeed"
                                          << ""
                                          << "XTRANS";
    }

    // A white-balanced grey ramp decodes to a grey ramp of the right level:
    // equal channels, and a smooth, rising gradient.
    void greyAndGradients()
    {
        QFETCH(QString, road);
        QFETCH(QString, demosaic);
        QFETCH(QString, order);
        const int w = 96, h = 72;
        const Scene scene = greyRamp(0.1, 0.6, w);
        DngFixture f = order == "XTRANS" ? DngFixture::xtrans(w, h)
                                         : DngFixture::bayer(w, h, order.toLatin1().constData());
        const std::string path = write(camera(f, scene), QString("ramp-%1.dng").arg(QTest::currentDataTag()));
        const DecodedPicture p = decodePlan(planDecode(path, options(road, demosaic)));
        QCOMPARE(p.width, w);
        QCOMPARE(p.height, h);
        QCOMPARE(p.channels, 4);
        QCOMPARE(p.pixels[3], 1.0f);
        const int border = 10; // named demosaics leave a ring
        for (int y = border; y < h - border; y += 7)
            for (int x = border; x < w - border; ++x) {
                const float3 v = pixelAt(p, x, y);
                const float level = expectedGrey(scene(x, y)[1]);
                QVERIFY2(std::fabs(v.g / level - 1) < 0.01 && std::fabs(v.r / v.g - 1) < 0.01 &&
                             std::fabs(v.b / v.g - 1) < 0.01,
                         qPrintable(QString("at %1,%2: %3 %4 %5, expected %6")
                                        .arg(x)
                                        .arg(y)
                                        .arg(v.r)
                                        .arg(v.g)
                                        .arg(v.b)
                                        .arg(level)));
                if (x > border) {
                    const float step = v.g - pixelAt(p, x - 1, y).g;
                    const float want = expectedGrey(0.5 / (w - 1));
                    QVERIFY2(std::fabs(step - want) < 0.2f * want,
                             qPrintable(QString("step %1 at %2").arg(step).arg(x)));
                }
            }
    }

    // A reddish surface bright enough to clip red only: the clipped pixels are
    // rebuilt with the colour of their unclipped neighbourhood, not left flat.
    void clippedRedIsRebuilt()
    {
        const int w = 128, h = 96;
        const auto n = d65Neutral();
        // Red three times green in camera values, brightness rising across the
        // picture: red clips from a third of the way.
        const Scene scene = [&](int x, int) {
            const double k = 0.08 + 0.6 * double(x) / double(w - 1);
            return std::array<double, 3>{3.0 * k, k, k * n[2]};
        };
        const std::string path = write(camera(DngFixture::bayer(w, h, "RGGB"), scene), "clipped.dng");
        DecodeOptions o = options("rawspeed", "");
        const DecodedPicture p = decodePlan(planDecode(path, o));
        o.cameraRgb = true;
        const DecodedPicture raw = decodePlan(planDecode(path, o));
        // Unclipped reference ratio, and a pixel whose red clipped.
        const float3 ref = pixelAt(p, 20, 40);
        const float refRatio = ref.r / ref.g;
        int clippedX = -1;
        for (int x = 20; x < w - 4; ++x)
            if (pixelAt(raw, x, 40).r >= 0.999f * raw.gains[0]) {
                clippedX = x + 6;
                break;
            }
        QVERIFY(clippedX > 0 && clippedX < w - 4);
        const float3 v = pixelAt(p, clippedX, 40);
        QVERIFY2(std::fabs(v.r / v.g / refRatio - 1) < 0.08,
                 qPrintable(QString("ratio %1, unclipped %2").arg(v.r / v.g).arg(refRatio)));
        // Camera RGB keeps the clip.
        QVERIFY(pixelAt(raw, clippedX, 40).r <= raw.gains[0] * 1.001f);
    }

    // A linear file whose light clipped every channel: the clipped half comes
    // out as white as the grey beside it is grey, in every rebuild mode, not
    // tinted by the white balance applied to equal clipped values.
    void linearClipStaysNeutral_data()
    {
        QTest::addColumn<QString>("highlights");
        for (const char *mode : {"", "opposed", "opposed-film"})
            QTest::newRow(*mode ? mode : "plain") << QString::fromLatin1(mode);
    }
    void linearClipStaysNeutral()
    {
        QFETCH(QString, highlights);
        const int w = 64, h = 40;
        const auto n = d65Neutral();
        const Scene scene = [&](int x, int) {
            const double level = x < w / 2 ? 0.3 : 5.0;
            return std::array<double, 3>{std::min(1.0, n[0] * level), std::min(1.0, level),
                                         std::min(1.0, n[2] * level)};
        };
        const std::string path = write(linear(w, h, scene, false), "linear-clip.dng");
        DecodeOptions o = options("libraw", "");
        o.highlights = highlights.toStdString();
        o.correctLens = false;
        const DecodedPicture p = decodePlan(planDecode(path, o));
        const float3 grey = pixelAt(p, w / 4, h / 2);
        const float3 lamp = pixelAt(p, 3 * w / 4, h / 2);
        QVERIFY(std::fabs(grey.r / grey.g - 1) < 0.01f && std::fabs(grey.b / grey.g - 1) < 0.01f);
        QVERIFY2(std::fabs(lamp.r / lamp.g - 1) < 0.01f && std::fabs(lamp.b / lamp.g - 1) < 0.01f,
                 qPrintable(QString("clipped pixel %1 %2 %3").arg(lamp.r).arg(lamp.g).arg(lamp.b)));
        QVERIFY(lamp.g > grey.g);
    }

    // A warm light brightening across the picture clips green, then red, then
    // blue. Where two channels clipped the rebuild keeps the light's warm hue
    // (green to red as in the unclipped part) rather than a pink fringe.
    void warmFringeStaysWarm()
    {
        const int w = 256, h = 24;
        const auto n = d65Neutral();
        const std::array<double, 3> warm{1.35, 1.0, 0.55};
        const Scene scene = [&](int x, int) {
            const double k = 0.2 + 3.0 * double(x) / double(w - 1);
            return std::array<double, 3>{std::min(1.0, n[0] * warm[0] * k), std::min(1.0, warm[1] * k),
                                         std::min(1.0, n[2] * warm[2] * k)};
        };
        const std::string path = write(linear(w, h, scene, false), "warm-lamp.dng");
        DecodeOptions o = options("libraw", "");
        o.correctLens = false;
        const DecodedPicture p = decodePlan(planDecode(path, o));
        const float3 unclipped = pixelAt(p, 10, h / 2);
        const float hue = unclipped.g / unclipped.r;
        for (int x = 10; x < w; ++x) {
            const float3 v = pixelAt(p, x, h / 2);
            QVERIFY2(v.g / v.r > 0.85f * hue && v.g >= v.b,
                     qPrintable(QString("x %1: %2 %3 %4").arg(x).arg(v.r).arg(v.g).arg(v.b)));
        }
    }

    // The opposed rebuild runs while planning and leaves an unclipped grey alone.
    void opposedLeavesUnclippedAlone()
    {
        const std::string path = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.3)), "opposed.dng");
        DecodeOptions o = options("rawspeed", "");
        const DecodedPicture plain = decodePlan(planDecode(path, o));
        o.highlights = "opposed";
        const DecodedPicture opposed = decodePlan(planDecode(path, o));
        QCOMPARE(opposed.pixels, plain.pixels);
    }

    // Camera RGB: the gain-balanced camera values, unturned matrices, no noise model.
    void cameraRgb()
    {
        const std::string path =
            write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.3)), "camera-rgb.dng");
        DecodeOptions o = options("libraw", "");
        o.cameraRgb = true;
        const DecodedPicture p = decodePlan(planDecode(path, o));
        const float3 v = pixelAt(p, 30, 30);
        // D55 balance on a D65 grey: not equal, but the raw balanced values.
        QVERIFY(v.g > 0.25f && v.g < 0.35f);
        QCOMPARE(p.noise[0].slope, 0.0);
    }

    void orientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("cornerX"); // where source pixel (0, 0) lands
        QTest::addColumn<int>("cornerY");
        QTest::addColumn<int>("nextX"); // where source pixel (1, 0) lands
        QTest::addColumn<int>("nextY");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("1") << 1 << 0 << 0 << 1 << 0 << false;
        QTest::newRow("2 mirrored left to right") << 2 << 3 << 0 << 2 << 0 << false;
        QTest::newRow("3") << 3 << 3 << 1 << 2 << 1 << false;
        QTest::newRow("4 mirrored top to bottom") << 4 << 0 << 1 << 1 << 1 << false;
        QTest::newRow("5 mirrored across the diagonal") << 5 << 0 << 0 << 0 << 1 << true;
        QTest::newRow("6") << 6 << 1 << 0 << 1 << 1 << true;
        QTest::newRow("7 mirrored across the other diagonal") << 7 << 1 << 3 << 1 << 2 << true;
        QTest::newRow("8") << 8 << 0 << 3 << 0 << 2 << true;
    }

    // Linear plans skip demosaic and highlights; orientation turns the picture.
    void orientation()
    {
        QFETCH(int, orientation);
        QFETCH(int, cornerX);
        QFETCH(int, cornerY);
        QFETCH(int, nextX);
        QFETCH(int, nextY);
        QFETCH(bool, swapped);
        DecodePlan plan;
        plan.width = 4;
        plan.height = 2;
        plan.patternSize = 0;
        for (int i = 0; i < 8; ++i) // below the white: no highlight rebuild
            plan.linear.push_back({0.1f * float(i), 0.1f * float(i), 0.1f * float(i)});
        plan.orientation = orientation;
        plan.turnedWidth = swapped ? 2 : 4;
        plan.turnedHeight = swapped ? 4 : 2;
        plan.outputWidth = plan.turnedWidth;
        plan.outputHeight = plan.turnedHeight;
        plan.options.highlights = "";
        // The repair would mend the black corner pixel among its bright neighbours.
        plan.options.removeFalseColour = plan.options.reduceColourNoise = plan.options.sharpenCapture = false;
        const DecodedPicture p = decodePlan(std::move(plan));
        QCOMPARE(p.width, swapped ? 2 : 4);
        QCOMPARE(pixelAt(p, cornerX, cornerY).r, 0.0f);
        QCOMPARE(pixelAt(p, nextX, nextY).r, 0.1f);
    }

    void stages()
    {
        // Tiny mosaics read no photosite outside themselves.
        for (int side : {1, 2, 3}) {
            std::vector<float> mosaic(size_t(side * side), 0.5f);
            std::vector<float> out(mosaic.size() * 4, -1.0f);
            const int pattern[2][2] = {{0, 1}, {1, 2}};
            demosaicMHC(mosaic, side, side, pattern, out.data(), 4);
            for (size_t i = 0; i < mosaic.size(); ++i) {
                QVERIFY(std::isfinite(out[i * 4]) && std::isfinite(out[i * 4 + 1]) &&
                        std::isfinite(out[i * 4 + 2]));
                QCOMPARE(out[i * 4 + 3], 1.0f);
            }
        }
        // A hard edge reduced gives no values below 0, whatever the layouts.
        std::vector<float> edge(64 * 64 * 3);
        for (int y = 0; y < 64; ++y)
            for (int x = 32; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    edge[size_t(y * 64 + x) * 3 + size_t(c)] = 1.0f;
        std::vector<float> reduced(24 * 24 * 4, -1.0f);
        scaleDown(edge.data(), 3, 64, 64, 24, 24, 0.375, reduced.data(), 4);
        for (size_t i = 0; i < reduced.size(); ++i)
            QVERIFY(i % 4 == 3 ? reduced[i] == 1.0f : reduced[i] >= 0.0f);
        // Three clipped channels take the largest balanced value; one clipped
        // channel in a block without colour uses the neutral block colour.
        for (int stride : {3, 4}) {
            std::vector<float> picture(16 * 16 * size_t(stride), 0.9f);
            const float first[3] = {1.2f, 1.0f, 1.1f}, second[3] = {1.0f, 0.5f, 0.5f};
            std::copy_n(first, 3, picture.data());
            std::copy_n(second, 3, picture.data() + stride);
            reconstructHighlights(picture.data(), 16, 16, stride, {1, 1, 1}, {1, 1, 1});
            QCOMPARE(picture[0], 1.2f);
            QCOMPARE(picture[1], 1.2f);
            QCOMPARE(picture[2], 1.2f);
            QCOMPARE(picture[size_t(stride)], 1.0f); // max(estimate 0.5, its own 1.0)
        }
    }

    // The reduction gives, bit for bit, the value-by-value sums, whatever the
    // layouts, the worker count and the sizes (rows left over from the
    // groups the passes work in, outputs that fill no whole vector).
    void scaleDownMatchesPlainSums_data()
    {
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("outStride");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("ow");
        QTest::addColumn<int>("oh");
        QTest::addColumn<int>("pool");
        QTest::newRow("three to four, odd sizes") << 3 << 4 << 61 << 45 << 17 << 12 << 16;
        QTest::newRow("four to four, one worker") << 4 << 4 << 61 << 45 << 17 << 12 << 1;
        QTest::newRow("three to three, strong shrink") << 3 << 3 << 203 << 37 << 19 << 3 << 16;
        QTest::newRow("a single row out") << 3 << 4 << 40 << 9 << 8 << 1 << 16;
    }

    void scaleDownMatchesPlainSums()
    {
        QFETCH(int, stride);
        QFETCH(int, outStride);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, ow);
        QFETCH(int, oh);
        QFETCH(int, pool);
        std::vector<float> in(size_t(w) * size_t(h) * size_t(stride));
        std::uint32_t seed = 12345;
        for (float &v : in) {
            seed = seed * 1664525u + 1013904223u;
            v = float(int(seed >> 12) % 4000) / 1000.0f - 1.0f; // -1 .. 3: sums go negative near dark pixels
        }
        in[size_t(7 * w + 5) * size_t(stride)] = std::numeric_limits<float>::quiet_NaN();
        in[size_t(3 * w + 30) * size_t(stride) + 1] = std::numeric_limits<float>::infinity();
        const double scale = double(ow) / double(w);
        const std::vector<float> want = plainScaleDown(in, stride, w, h, ow, oh, scale, outStride);
        std::vector<float> got(want.size(), -7.0f);
        workers::setPoolSize(pool);
        scaleDown(in.data(), stride, w, h, ow, oh, scale, got.data(), outStride);
        workers::setPoolSize(0);
        for (size_t i = 0; i < want.size(); ++i)
            if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]))
                QFAIL(qPrintable(QString("value %1: %2, want %3").arg(i).arg(got[i]).arg(want[i])));
    }

    // The depth's box rounds work out the means near clipped pixels only;
    // they must give the bits of the whole-picture passes.
    void glowDepthMatchesPlainPasses()
    {
        struct Case {
            const char *name;
            int w, h;
            int blobs, specks; // random discs and single pixels
            bool edges;        // a clipped row, column and corners
            bool all;          // every pixel clipped
        };
        const Case cases[] = {
            {"blobs and specks", 2000, 300, 12, 400, true, false},
            {"one big disc", 900, 700, 1, 0, false, false},
            {"nothing clipped", 50, 40, 0, 0, false, false},
            {"all clipped", 41, 23, 0, 0, false, true},
            {"one column", 1, 9, 0, 3, false, false},
            {"one row", 9, 1, 0, 3, true, false},
        };
        for (const Case &c : cases) {
            const int w = c.w, h = c.h;
            std::vector<uint8_t> clipped(size_t(w) * size_t(h), c.all ? 1 : 0);
            uint32_t seed = 12345;
            auto next = [&](int n) {
                seed = seed * 1664525u + 1013904223u;
                return int((seed >> 8) % uint32_t(n));
            };
            for (int b = 0; b < c.blobs; ++b) {
                const int cx = next(w), cy = next(h), radius = c.blobs == 1 ? 250 : 3 + next(40);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                            clipped[size_t(y * w + x)] = 1;
            }
            for (int k = 0; k < c.specks; ++k)
                clipped[size_t(next(h) * w + next(w))] = 1;
            if (c.edges) {
                for (int x = 0; x < w; ++x)
                    clipped[size_t((h / 2) * w + x)] = 1;
                for (int y = 0; y < h; ++y)
                    clipped[size_t(y * w + w / 3)] = 1;
                clipped[0] = clipped[size_t(w * h - 1)] = 1;
            }
            const std::vector<float> want = plainGlowDepth(clipped, w, h);
            // The depth's plane may be a spent one handed back with its
            // values (as the decode's planner hands its planes on): none of
            // them may show through at an unclipped pixel.
            for (const auto &[pool, stale] : {std::pair{1, false}, {3, false}, {3, true}}) {
                workers::setPoolSize(pool);
                const unset::Recycling recycling;
                if (stale) {
                    const unset::Buffer<float> spent(want.size(), std::numeric_limits<float>::quiet_NaN());
                }
                const unset::Buffer<float> got = glowDepthOf(clipped.data(), w, h);
                workers::setPoolSize(0);
                for (size_t i = 0; i < want.size(); ++i)
                    if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]))
                        QFAIL(qPrintable(QString("%1, %2 workers%3, pixel %4: %5, want %6")
                                             .arg(c.name)
                                             .arg(pool)
                                             .arg(stale ? ", stale plane" : "")
                                             .arg(i)
                                             .arg(got[i])
                                             .arg(want[i])));
            }
        }
    }

    void colouredGlow()
    {
        const int w = 200, h = 200;
        auto scene = [&](float3 lamp, float3 around, int radius) {
            std::vector<float> px(size_t(w * h * 4), 0.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float d = std::hypot(float(x - 100), float(y - 100));
                    const float3 v =
                        d < radius ? lamp : (d < radius + 12 ? around : float3{0.05f, 0.05f, 0.05f});
                    float *p = &px[size_t(y * w + x) * 4];
                    p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = 1;
                }
            return px;
        };
        const float3 gains{1, 1, 1}, clip{1, 1, 1};
        // Nothing clipped: nothing changes.
        std::vector<float> dark = scene({0.5f, 0.2f, 0.1f}, {0.5f, 0.2f, 0.1f}, 5);
        std::vector<float> copy = dark;
        inpaintColouredGlow(copy.data(), w, h, 4, gains, clip);
        QCOMPARE(copy, dark);
        smoothClippedColour(copy.data(), w, h, 4, gains, clip, false);
        QCOMPARE(copy, dark);
        // A small clipped lamp in orange light takes on the orange.
        std::vector<float> lamp = scene({1, 1, 1}, {0.9f, 0.45f, 0.1f}, 4);
        inpaintColouredGlow(lamp.data(), w, h, 4, gains, clip);
        const float *centre = &lamp[size_t(100 * w + 100) * 4];
        QVERIFY2(centre[0] > centre[2] * 1.5f,
                 qPrintable(QString("%1 %2 %3").arg(centre[0]).arg(centre[1]).arg(centre[2])));
        // The same on one worker as on several: the bands of the depth,
        // regions and surround own their cells and add in the same order.
        std::vector<float> one = scene({1, 1, 1}, {0.9f, 0.45f, 0.1f}, 4);
        workers::setPoolSize(1);
        inpaintColouredGlow(one.data(), w, h, 4, gains, clip);
        workers::setPoolSize(0);
        QVERIFY(std::memcmp(one.data(), lamp.data(), lamp.size() * sizeof(float)) == 0);
        // Three floats a pixel give the same colours as four, through both repairs.
        std::vector<float> four = scene({1, 1, 1}, {0.9f, 0.45f, 0.1f}, 4);
        std::vector<float> three(size_t(w * h * 3));
        for (size_t i = 0; i < size_t(w * h); ++i)
            std::copy_n(&four[i * 4], 3, &three[i * 3]);
        for (const int stride : {4, 3}) {
            float *px = stride == 4 ? four.data() : three.data();
            inpaintColouredGlow(px, w, h, stride, gains, clip);
            smoothClippedColour(px, w, h, stride, gains, clip, true);
        }
        for (size_t i = 0; i < size_t(w * h); ++i)
            QVERIFY(std::memcmp(&four[i * 4], &three[i * 3], 3 * sizeof(float)) == 0);
        // A near-white surround is no colour to spread.
        std::vector<float> white = scene({1, 1, 1}, {0.9f, 0.85f, 0.8f}, 4);
        std::vector<float> whiteCopy = white;
        inpaintColouredGlow(white.data(), w, h, 4, gains, clip);
        QCOMPARE(white, whiteCopy);
        // A clipped area deeper than a twentieth of the picture is left alone.
        std::vector<float> sky = scene({1, 1, 1}, {0.9f, 0.45f, 0.1f}, 60);
        std::vector<float> skyCopy = sky;
        inpaintColouredGlow(sky.data(), w, h, 4, gains, clip);
        QCOMPARE(sky[size_t(100 * w + 100) * 4], skyCopy[size_t(100 * w + 100) * 4]);
    }
};

QTEST_GUILESS_MAIN(TestCpuDecode)
#include "tst_cpudecode.moc"
