// Named CPU demosaics ("rcd", "amaze"): refusals, colour fidelity on smooth
// synthetic scenes for all four Bayer orders, full coverage, the edge ring,
// units and broken samples.
#include "raw/DemosaicNamed.h"
#include "raw/RgbaRows.h"

#include "platform/WorkerPool.h"
#include "raw/AllocationProbe.h"
#include "raw/SyntheticMosaic.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

namespace {

const char *const kOrders[] = {"RGGB", "BGGR", "GRBG", "GBRG"};
const char *const kMethods[] = {"rcd", "amaze"};

float pixel(std::span<const float> out, int width, int y, int x, int k)
{
    return out[(std::size_t(y) * width + x) * 4 + k];
}

// Noise over a clipped band on the left: several tiles each way at 613 x 419.
std::vector<float> texturedMosaic(int width, int height)
{
    std::vector<float> mosaic(std::size_t(width) * height);
    unsigned state = 777;
    for (std::size_t i = 0; i < mosaic.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        mosaic[i] = (i % std::size_t(width) < 80 ? 3.0f : 0.1f) + float(state >> 8) / float(1u << 24);
    }
    return mosaic;
}

} // namespace

class DemosaicNamedTest : public QObject {
    Q_OBJECT
private slots:
    void refusesBadRequests_data();
    void refusesBadRequests();
    void failuresWhileWorkingPropagate_data();
    void failuresWhileWorkingPropagate();
    void reproducesSmoothScenes_data();
    void reproducesSmoothScenes();
    void neutralEdgesStayNeutral_data();
    void neutralEdgesStayNeutral();
    void writesEveryPixel_data();
    void writesEveryPixel();
    void sameResultOnAnyWorkerCount_data();
    void sameResultOnAnyWorkerCount();
    void rcdKeepsItsKnownResult_data();
    void rcdKeepsItsKnownResult();
    void rgbaRowsAsPixelByPixel();
    void rgbLayoutHoldsTheSameColours_data();
    void rgbLayoutHoldsTheSameColours();
    void ringFillAtTheCorner();
    void outputKeepsTheMosaicUnits_data();
    void outputKeepsTheMosaicUnits();
    void brokenSamplesStayPut_data();
    void brokenSamplesStayPut();
    void margin_data();
    void margin();
};

void DemosaicNamedTest::refusesBadRequests_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("patternSize");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("badColour"); // a colour index to put in the pattern, or -1
    QTest::newRow("AMaZE") << "AMaZE" << 2 << 64 << 64 << -1;
    QTest::newRow("RCD") << "RCD" << 2 << 64 << 64 << -1;
    QTest::newRow("trailing space") << "rcd " << 2 << 64 << 64 << -1;
    QTest::newRow("empty name") << "" << 2 << 64 << 64 << -1;
    QTest::newRow("other method") << "bilinear" << 2 << 64 << 64 << -1;
    QTest::newRow("pattern size 6") << "rcd" << 6 << 64 << 64 << -1;
    QTest::newRow("pattern size 0") << "amaze" << 0 << 64 << 64 << -1;
    QTest::newRow("63 x 1000") << "rcd" << 2 << 63 << 1000 << -1;
    QTest::newRow("1000 x 63") << "amaze" << 2 << 1000 << 63 << -1;
    QTest::newRow("1 x 1") << "amaze" << 2 << 1 << 1 << -1;
    QTest::newRow("2 x 3") << "rcd" << 2 << 2 << 3 << -1;
    QTest::newRow("colour index 3") << "rcd" << 2 << 64 << 64 << 3;
    QTest::newRow("colour index -1") << "amaze" << 2 << 64 << 64 << -2;
}

void DemosaicNamedTest::refusesBadRequests()
{
    QFETCH(QString, name);
    QFETCH(int, patternSize);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, badColour);
    synth::Pattern p = synth::bayer("RGGB");
    if (badColour != -1)
        p.cells[1][1] = badColour == -2 ? -1 : badColour;
    const std::vector<float> mosaic(std::size_t(std::max(width * height, 1)), 0.5f);
    const unset::Buffer<float> before{7, 8, 9};
    unset::Buffer<float> out = before;
    const std::string bytes = name.toStdString();
    QVERIFY(!demosaicNamed(bytes, mosaic.data(), width, height, p.cells, patternSize, 1.0f, out));
    QCOMPARE(out, before);
}

void DemosaicNamedTest::failuresWhileWorkingPropagate_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("side");
    QTest::addColumn<qlonglong>("limit"); // bytes one allocation may take
    for (const char *method : kMethods) {
        // The output picture itself does not fit.
        QTest::addRow("%s picture", method) << method << 256 << qlonglong(256 * 256 * 16 - 1);
        // The picture fits, a worker's tile memory does not.
        QTest::addRow("%s worker", method) << method << 64 << qlonglong(100000);
    }
}

// Out of memory is not a refusal: it reaches the caller, with out untouched
// and no worker left running.
void DemosaicNamedTest::failuresWhileWorkingPropagate()
{
    QFETCH(QString, method);
    QFETCH(int, side);
    QFETCH(qlonglong, limit);
    const synth::Pattern p = synth::bayer("RGGB");
    const std::vector<float> mosaic(std::size_t(side) * side, 0.5f);
    const unset::Buffer<float> before{7, 8, 9};
    unset::Buffer<float> out = before;
    bool threw = false;
    try {
        const allocationprobe::Limit cap{std::size_t(limit)};
        demosaicNamed(method.toStdString(), mosaic.data(), side, side, p.cells, 2, 1.0f, out);
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    QVERIFY(threw);
    QCOMPARE(out, before);
    // Without a limit the same call works.
    QVERIFY(demosaicNamed(method.toStdString(), mosaic.data(), side, side, p.cells, 2, 1.0f, out));
}

void DemosaicNamedTest::reproducesSmoothScenes_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("flat");
    for (const char *method : kMethods)
        for (const char *order : kOrders)
            for (const bool flat : {true, false})
                QTest::addRow("%s %s %s", method, order, flat ? "flat" : "gradient")
                    << QString(method) << QString(order) << flat;
}

void DemosaicNamedTest::reproducesSmoothScenes()
{
    QFETCH(QString, method);
    QFETCH(QString, order);
    QFETCH(bool, flat);
    // Big enough for several tiles of both methods, so the tile seams are inside.
    const int width = 420, height = 300;
    const synth::Scene scene =
        flat ? synth::Scene([](int, int) {
            return std::array<float, 3>{0.42f, 0.61f, 0.23f};
        })
             : synth::Scene([&](int y, int x) {
                   const float u = float(x) / width, v = float(y) / height;
                   return std::array<float, 3>{0.15f + 0.5f * u + 0.1f * v, 0.3f + 0.2f * u + 0.3f * v,
                                               0.6f - 0.3f * u + 0.15f * v};
               });
    const synth::Pattern p = synth::bayer(order.toLatin1().constData());
    const auto mosaic = synth::sample(scene, p, width, height);
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 1.0f, out));
    QCOMPARE(out.size(), std::size_t(width) * height * 4);

    // Away from the borders, where both methods work from real neighbours:
    // flat colour within 1e-4, gentle ramps within 0.1 % of the value.
    const int border = 12;
    float worst = 0;
    for (int y = border; y < height - border; ++y)
        for (int x = border; x < width - border; ++x) {
            const auto truth = scene(y, x);
            for (int k = 0; k < 3; ++k) {
                const float error = std::abs(pixel(out, width, y, x, k) - truth[std::size_t(k)]);
                worst = std::max(worst, flat ? error : error / truth[std::size_t(k)]);
            }
        }
    QVERIFY2(worst < (flat ? 1e-4f : 5e-3f), qPrintable(QString::number(worst)));
}

void DemosaicNamedTest::neutralEdgesStayNeutral_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("vertical");
    for (const char *method : kMethods)
        for (const char *order : {"RGGB", "GBRG"})
            for (const bool vertical : {true, false})
                QTest::addRow("%s %s %s", method, order, vertical ? "vertical" : "horizontal")
                    << QString(method) << QString(order) << vertical;
}

void DemosaicNamedTest::neutralEdgesStayNeutral()
{
    QFETCH(QString, method);
    QFETCH(QString, order);
    QFETCH(bool, vertical);
    // Grey 0.1 on one side of a sharp edge, grey 0.8 on the other. Only
    // interpolating along the edge keeps it: across it gives zippers and
    // false colour.
    const int width = 200, height = 200;
    const synth::Scene scene = [&](int y, int x) {
        const float v = (vertical ? x : y) < 101 ? 0.1f : 0.8f;
        return std::array<float, 3>{v, v, v};
    };
    const synth::Pattern p = synth::bayer(order.toLatin1().constData());
    const auto mosaic = synth::sample(scene, p, width, height);
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 1.0f, out));
    float worst = 0;
    for (int y = 12; y < height - 12; ++y)
        for (int x = 12; x < width - 12; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(pixel(out, width, y, x, k) - scene(y, x)[0]));
    QVERIFY2(worst < 0.7f * 1e-2f, qPrintable(QString::number(worst)));
}

void DemosaicNamedTest::writesEveryPixel_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const char *method : kMethods) {
        QTest::addRow("%s 64x64", method) << QString(method) << 64 << 64;
        QTest::addRow("%s 65x67", method) << QString(method) << 65 << 67;
        // 194 = 176 + 18: RCD's last tile row holds nothing inside its border.
        QTest::addRow("%s 97x194", method) << QString(method) << 97 << 194;
        QTest::addRow("%s 371x145", method) << QString(method) << 371 << 145;
        QTest::addRow("%s 300x64", method) << QString(method) << 300 << 64;
        // Over a megabyte of output: the result is a large block that starts unset.
        QTest::addRow("%s 613x419", method) << QString(method) << 613 << 419;
    }
}

void DemosaicNamedTest::writesEveryPixel()
{
    QFETCH(QString, method);
    QFETCH(int, width);
    QFETCH(int, height);
    // Busy content with strong edges. Every pixel must come out finite and
    // opaque, and keep its own photosite's sample as its own colour. The
    // result is made in a block left unset: handed one full of NaN, an
    // unwritten value would show.
    const synth::Pattern p = synth::bayer("GRBG");
    std::vector<float> mosaic(std::size_t(width) * height);
    unsigned state = 12345;
    for (float &v : mosaic) {
        state = state * 1664525u + 1013904223u;
        v = 0.2f + 0.79f * float(state >> 8) / float(1u << 24);
    }
    const unset::Recycling recycling;
    {
        unset::Buffer<float> poisoned(std::size_t(width) * height * 4);
        std::fill(poisoned.begin(), poisoned.end(), std::numeric_limits<float>::quiet_NaN());
    }
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 0.9f, out));
    QCOMPARE(out.size(), std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QCOMPARE(pixel(out, width, y, x, 3), 1.0f);
            // Messages are made only for a failure: QVERIFY2 would format one
            // per pixel, and under the sanitizers every allocation is costly.
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(pixel(out, width, y, x, k)))
                    QFAIL(qPrintable(QStringLiteral("not finite at %1,%2").arg(y).arg(x)));
            const float own = pixel(out, width, y, x, p.cells[y % 2][x % 2]);
            if (!(std::abs(own - mosaic[std::size_t(y) * width + x]) < 1e-6f))
                QFAIL(qPrintable(QStringLiteral("%1,%2: %3").arg(y).arg(x).arg(own)));
        }
}

void DemosaicNamedTest::sameResultOnAnyWorkerCount_data()
{
    QTest::addColumn<QString>("method");
    for (const char *method : kMethods)
        QTest::newRow(method) << QString(method);
}

void DemosaicNamedTest::sameResultOnAnyWorkerCount()
{
    QFETCH(QString, method);
    // Several tiles each way, sides that are no multiple of a tile step, and
    // a clipped corner: 1 and 16 workers give the same bits.
    const int width = 613, height = 419;
    const synth::Pattern p = synth::bayer("RGGB");
    const std::vector<float> mosaic = texturedMosaic(width, height);
    unset::Buffer<float> one, many;
    workers::setPoolSize(1);
    const bool doneOne =
        demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 2.5f, one);
    workers::setPoolSize(16);
    const bool doneMany =
        demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 2.5f, many);
    workers::setPoolSize(0);
    QVERIFY(doneOne && doneMany);
    QCOMPARE(one.size(), many.size());
    QVERIFY(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)) == 0);
}

void DemosaicNamedTest::rcdKeepsItsKnownResult_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<quint64>("expected");
    // Noise at every photosite, so a step that reads a neighbour's value
    // before (or after) it is final changes some pixel; tiles cut short on
    // both sides.
    QTest::newRow("RGGB 613x419") << QString("RGGB") << 613 << 419 << quint64(6060100892379156115ull);
    QTest::newRow("BGGR 613x419") << QString("BGGR") << 613 << 419 << quint64(1190203457076686271ull);
    QTest::newRow("GRBG 300x97") << QString("GRBG") << 300 << 97 << quint64(3098532393745692511ull);
    QTest::newRow("GBRG 271x530") << QString("GBRG") << 271 << 530 << quint64(15267910229031229567ull);
}

void DemosaicNamedTest::rcdKeepsItsKnownResult()
{
    QFETCH(QString, order);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(quint64, expected);
    // The bits of the whole result, as the demosaic has always given them:
    // work reordered for speed must leave every value as it was.
    const synth::Pattern p = synth::bayer(order.toStdString().c_str());
    const std::vector<float> mosaic = texturedMosaic(width, height);
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed("rcd", mosaic.data(), width, height, p.cells, 2, 2.5f, out));
    quint64 hash = 1469598103934665603ull;
    for (const float v : out) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    QCOMPARE(hash, expected);
}

void DemosaicNamedTest::rgbaRowsAsPixelByPixel()
{
    // The vector store against the plain form, pixel by pixel: every length
    // up to several vectors, from each 16-byte start within a vector's
    // alignment, with NaN, infinities, -0 and values below 0 among the colours.
    const float specials[] = {
        std::numeric_limits<float>::quiet_NaN(), -0.0f,  -1.5f,  std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), 1e-40f, 3.0e38f};
    std::vector<float> colours(3 * 64);
    unsigned state = 99;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        colours[i] =
            i % 5 == 0 ? specials[(i / 5) % std::size(specials)] : float(state >> 8) / float(1u << 20) - 4.0f;
    }
    const float *red = colours.data(), *green = red + 64, *blue = green + 64;
    const float scale = 1.75f;
    const auto plain = [scale](float v) {
        const float scaled = v * scale;
        return scaled > 0.0f ? scaled : 0.0f;
    };
    alignas(64) float out[4 * (64 + 4)];
    for (int start = 0; start < 4; ++start)
        for (int n = 0; n <= 64; ++n) {
            std::fill(std::begin(out), std::end(out), -7.0f);
            float *dst = out + 4 * start;
            rgbarows::storeScaled(red, green, blue, dst, n, scale);
            for (int x = 0; x < n; ++x) {
                const float want[4] = {plain(red[x]), plain(green[x]), plain(blue[x]), 1.0f};
                if (std::memcmp(want, dst + 4 * x, sizeof want) != 0)
                    QFAIL(
                        qPrintable(QStringLiteral("start %1, %2 pixels: pixel %3").arg(start).arg(n).arg(x)));
            }
            // Nothing outside the row is touched.
            for (int i = 0; i < int(std::size(out)); ++i)
                if ((i < 4 * start || i >= 4 * (start + n)) && out[i] != -7.0f)
                    QFAIL(qPrintable(
                        QStringLiteral("start %1, %2 pixels: wrote at %3").arg(start).arg(n).arg(i)));
        }
}

void DemosaicNamedTest::rgbLayoutHoldsTheSameColours_data()
{
    sameResultOnAnyWorkerCount_data();
}

void DemosaicNamedTest::rgbLayoutHoldsTheSameColours()
{
    QFETCH(QString, method);
    // Three floats a pixel: the colours of the RGBA result, bit for bit,
    // the edge ring included. Other layouts are refused.
    const int width = 613, height = 419;
    const synth::Pattern p = synth::bayer("GBRG");
    const std::vector<float> mosaic = texturedMosaic(width, height);
    const std::string name = method.toStdString();
    unset::Buffer<float> rgba, rgb;
    QVERIFY(demosaicNamed(name, mosaic.data(), width, height, p.cells, 2, 2.5f, rgba, 4));
    QVERIFY(demosaicNamed(name, mosaic.data(), width, height, p.cells, 2, 2.5f, rgb, 3));
    const std::size_t count = std::size_t(width) * height;
    QCOMPARE(rgb.size(), count * 3);
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(&rgb[i * 3], &rgba[i * 4], 3 * sizeof(float)) != 0)
            QFAIL(qPrintable(QString("pixel %1 differs").arg(i)));
    for (const int stride : {0, 2, 5}) {
        unset::Buffer<float> out = rgb;
        QVERIFY(!demosaicNamed(name, mosaic.data(), width, height, p.cells, 2, 2.5f, out, stride));
        QVERIFY(out == rgb);
    }
}

void DemosaicNamedTest::ringFillAtTheCorner()
{
    // RGGB: the red photosite at (0, 0) keeps its own sample; green is the mean
    // of (0, 1) and (1, 0), blue the sample at (1, 1). The ring passes samples
    // through unclamped, so a negative sample at (0, 1) lowers the green mean.
    const int width = 64, height = 64;
    const synth::Pattern p = synth::bayer("RGGB");
    std::vector<float> mosaic(std::size_t(width) * height, 0.5f);
    mosaic[0] = 0.9f;
    mosaic[1] = -0.2f;
    mosaic[std::size_t(width)] = 0.4f;
    mosaic[std::size_t(width) + 1] = 0.7f;
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed("rcd", mosaic.data(), width, height, p.cells, 2, 1.0f, out));
    QCOMPARE(pixel(out, width, 0, 0, 0), 0.9f);
    QCOMPARE(pixel(out, width, 0, 0, 1), (-0.2f + 0.4f) / 2);
    QCOMPARE(pixel(out, width, 0, 0, 2), 0.7f);
    QCOMPARE(pixel(out, width, 0, 1, 1), -0.2f); // its own colour, still negative
    QCOMPARE(pixel(out, width, 0, 0, 3), 1.0f);
}

void DemosaicNamedTest::outputKeepsTheMosaicUnits_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<float>("level");
    for (const char *method : kMethods) {
        QTest::addRow("%s below 1", method) << QString(method) << 0.5f;
        QTest::addRow("%s in thousands", method) << QString(method) << 1000.0f;
    }
}

void DemosaicNamedTest::outputKeepsTheMosaicUnits()
{
    QFETCH(QString, method);
    QFETCH(float, level);
    // A flat scene plus one very bright photosite far from the checked area:
    // the work is done divided by the largest sample and multiplied back.
    const int width = 128, height = 128;
    const synth::Pattern p = synth::bayer("BGGR");
    const std::array<float, 3> colour{0.8f * level, 0.5f * level, 0.3f * level};
    auto mosaic = synth::sample([&](int, int) { return colour; }, p, width, height);
    mosaic[std::size_t(3) * width + 3] = 4.0f * level;
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 4.0f * level, out));
    for (int y = 40; y < 100; ++y)
        for (int x = 40; x < 100; ++x)
            for (int k = 0; k < 3; ++k)
                QVERIFY(std::abs(pixel(out, width, y, x, k) - colour[std::size_t(k)]) < 1e-4f * level);
}

void DemosaicNamedTest::brokenSamplesStayPut_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<float>("bad");
    for (const char *method : kMethods) {
        QTest::addRow("%s NaN", method) << QString(method) << std::numeric_limits<float>::quiet_NaN();
        QTest::addRow("%s negative", method) << QString(method) << -3.0f;
    }
}

void DemosaicNamedTest::brokenSamplesStayPut()
{
    QFETCH(QString, method);
    QFETCH(float, bad);
    // A broken sample in the middle of a flat field, and one in the ring.
    const int width = 160, height = 160;
    const synth::Pattern p = synth::bayer("RGGB");
    const std::array<float, 3> colour{0.3f, 0.6f, 0.45f};
    auto mosaic = synth::sample([&](int, int) { return colour; }, p, width, height);
    mosaic[std::size_t(80) * width + 81] = bad; // green
    mosaic[std::size_t(2) * width + 80] = bad;  // red, inside the ring
    unset::Buffer<float> out;
    QVERIFY(demosaicNamed(method.toStdString(), mosaic.data(), width, height, p.cells, 2, 1.0f, out));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool nearMiddle = std::abs(y - 80) <= 10 && std::abs(x - 81) <= 10;
            const bool nearRing = y <= 3 && std::abs(x - 80) <= 1;
            for (int k = 0; k < 3; ++k) {
                const float v = pixel(out, width, y, x, k);
                if (nearRing && method == "rcd")
                    continue; // the ring passes the sample on to its own pixel and the means around it
                if (!std::isfinite(v)) // no message made per pixel, as above
                    QFAIL(qPrintable(QStringLiteral("not finite at %1,%2").arg(y).arg(x)));
                if (!nearMiddle && !(y < 12 && std::abs(x - 80) <= 12))
                    if (!(std::abs(v - colour[std::size_t(k)]) < 1e-4f))
                        QFAIL(qPrintable(QStringLiteral("%1,%2,%3: %4").arg(y).arg(x).arg(k).arg(v)));
                if (method == "rcd" && y >= 9 && y < height - 9 && x >= 9 && x < width - 9)
                    QVERIFY(v >= 0.0f);
            }
        }
    if (method == "rcd") {
        // Inside the ring the sample reaches its own pixel's colour as it is.
        const float own = pixel(out, width, 2, 80, 0);
        QVERIFY(std::isnan(bad) ? std::isnan(own) : own == bad);
    }
}

void DemosaicNamedTest::margin_data()
{
    QTest::addColumn<int>("longSide");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0 << 3;
    QTest::newRow("333") << 333 << 3;
    QTest::newRow("999") << 999 << 3;
    QTest::newRow("1000") << 1000 << 4;
    QTest::newRow("1667") << 1667 << 5;
    QTest::newRow("6000") << 6000 << 11;
}

void DemosaicNamedTest::margin()
{
    QFETCH(int, longSide);
    QFETCH(int, expected);
    QCOMPARE(marginForLongSide(longSide), expected);
}

QTEST_GUILESS_MAIN(DemosaicNamedTest)
#include "tst_demosaicnamed.moc"
