// The real camera samples through every road that reads them: rawspeed, LibRaw
// and, for mosaics, the GPU decode. Sizes and levels are checked against the
// files' own tags as exiftool and LibRaw's raw-identify report them (not our
// reading of them), and the greys of the Canon sample's colour chart must stay
// grey.

#include "platform/ComputeDevice.h"
#include "platform/Matrix3.h"
#include "raw/Decode.h"
#include "raw/RawFixtures.h"
#include "raw/RawRoads.h"
#include "raw/WhiteBalance.h"
#include "raw/gpu/GpuDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// What each file says of itself (exiftool tags; raw-identify for LibRaw's view).
struct Expected {
    QString file;
    bool rawspeed = false; // which roads read it
    bool libraw = false;
    bool mosaic = false;
    int width = 0, height = 0;
    int crop[4] = {}; // left, top, width, height
    float black = 0, white = 0;
    MatrixRows<double> matrix{};          // the colour matrix the file gives for its D65 or first light
    std::array<float, 2> lights{};        // temperatures of its two calibration lights, if it has two
    double peak = 0;                      // linear files: the largest stored value over the white level
    std::array<double, 3> channelPeaks{}; // linear files mapped by opcodes: each channel's largest value
    int orientation = 1;                  // IFD0's Orientation
};

const std::vector<Expected> &samples()
{
    static const std::vector<Expected> list = {
        // ImageWidth 1888, ImageHeight 1182, ActiveArea 26 152 1182 1886, DefaultCropSize
        // 1734 1156, BlackLevel 2056, WhiteLevel 15000, ColorMatrix1 only.
        {.file = "canon-eos-550d-magiclantern-colorchart.dng",
         .rawspeed = true,
         .libraw = true,
         .mosaic = true,
         .width = 1888,
         .height = 1182,
         .crop = {152, 26, 1734, 1156},
         .black = 2056,
         .white = 15000,
         .matrix = {0.6461, -0.1164, -0.0857, -0.3825, 1.1597, 0.2534, -0.0416, 0.154, 0.6039}},
        // ImageWidth 4000, ImageHeight 3000, ActiveArea 0 0 3000 4000, BlackLevel 0 0 0 0,
        // WhiteLevel 16383, ColorMatrix1 (illuminant 3; the second is for D50), Orientation
        // 2; VC-5, which LibRaw 0.20 cannot read.
        {.file = "gopro-hero6-vc5.gpr",
         .rawspeed = true,
         .mosaic = true,
         .width = 4000,
         .height = 3000,
         .crop = {0, 0, 4000, 3000},
         .black = 0,
         .white = 16383,
         .matrix = {1.8331, -0.8166, -0.2478, 0.1391, 0.8961, -0.0367, 0.0822, 0.0662, 0.2597},
         .lights = {2856, 5003},
         .orientation = 2}, // mirrored left to right
        // Linear RGB (8-bit lossy JPEG tiles, WhiteLevel 255), 600 x 338, ColorMatrix1 for
        // D65: no value above white. OpcodeList2 maps each plane once through a cubic
        // (exiftool's opcode dump); stored white (255) comes out as its value at 1:
        // 0.000580 + 0.031822 + 0.477326, 0.002945 + 0.062194 + 0.932908 and
        // 0.001572 + 0.044509 + 0.667630. Mapped twice, red would peak near 0.08.
        {.file = "lg-h815-lossy-linear.dng",
         .libraw = true,
         .width = 600,
         .height = 338,
         .crop = {0, 0, 600, 338},
         .white = 1,
         .matrix = {0.6013, 0.0561, -0.1283, -0.6654, 1.5953, 0.0561, -0.2485, 0.5772, 0.4008},
         .lights = {6504, 2856}, // ColorMatrix2 for Standard light A
         .channelPeaks = {0.509728, 0.998047, 0.713711}},
        // An 8-bit RGB film scan, 869 x 593, whose stored strip (SubIFD StripOffsets 655898,
        // 1545951 bytes) holds no byte above 214.
        {.file = "nikon-coolscan-iv-ed-scanner.nef",
         .libraw = true,
         .width = 869,
         .height = 593,
         .crop = {0, 0, 869, 593},
         .white = 1,
         .peak = 214.0 / 255.0},
    };
    return list;
}

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Mean RGB of a square of the picture (RGBA floats).
std::array<double, 3> meanOf(const DecodedPicture &p, int cx, int cy, int half)
{
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x, ++n)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + size_t(c)];
    for (double &v : sum)
        v /= n;
    return sum;
}

DecodeOptions chartOptions(const std::string &cameras, const std::string &decoder)
{
    DecodeOptions o;
    o.rawCameraDatabase = cameras;
    o.decoder = decoder;
    o.whiteBalance = "as-shot";
    o.highlights = "opposed";
    o.correctLens = false;
    o.removeFalseColour = o.reduceColourNoise = o.sharpenCapture = false;
    return o;
}

} // namespace

class RealSamplesTest : public QObject {
    Q_OBJECT
    QString m_folder;
    std::string m_cameras;

    std::string pathOf(const QString &file) const { return QDir(m_folder).filePath(file).toStdString(); }

private slots:
    void initTestCase()
    {
        // A machine without the shared samples folder cannot run these; a
        // folder that is there but lacks a sample fails below.
        REQUIRE_REAL_SAMPLES();
        m_folder = fixtures::samplesFolder();
        m_cameras = QString(HALVEX_CAMERAS_XML).toStdString();
    }

    // The Canon EOS D30 keeps no result of its Auto white balance in its CRW
    // (the colour record rawspeed reads holds a daylight white, 2.13 / 1 /
    // 1.01, in this tungsten-lit frame), and LibRaw develops such a frame by
    // the picture's own mean white. Measured with
    // LibRaw 0.20.2's own processing of this tungsten and candle-lit frame
    // (camera white balance): multipliers 0.819 / 1 / 2.243, and the white
    // wall right of the tree at linear sRGB shares 0.367 / 0.366 / 0.267.
    void crwAsShotWhite_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("rawspeed") << "rawspeed";
        QTest::newRow("libraw") << "libraw";
    }

    void crwAsShotWhite()
    {
        QFETCH(QString, road);
        const std::string path = pathOf("canon-eos-d30.crw");
        const RawMosaic m = road == "rawspeed" ? readWithRawSpeed(path, m_cameras) : readWithLibRaw(path);
        const double multipliers[3] = {0.819, 1, 2.243};
        for (int c = 0; c < 3; c += 2)
            QVERIFY2(std::fabs(1 / m.asShotNeutral[c] / multipliers[c] - 1) < 0.02,
                     qPrintable(QString("multiplier %1: %2").arg(c).arg(1 / m.asShotNeutral[c])));
        DecodeOptions o = chartOptions(m_cameras, road.toStdString());
        o.previewSize = 800;
        const DecodedPicture p = decodePlan(planDecode(path, o));
        QVERIFY2(p.asShotTemperature > 2300 && p.asShotTemperature < 2700,
                 qPrintable(QString("as shot %1 K").arg(p.asShotTemperature)));
        const auto wall = meanOf(p, p.width * 775 / 800, p.height * 250 / 532, 8);
        const double sum = wall[0] + wall[1] + wall[2];
        const double libraw[3] = {0.367, 0.366, 0.267};
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(wall[size_t(c)] / sum - libraw[c]) < 0.03,
                     qPrintable(QString("wall %1 %2 %3").arg(wall[0] / sum).arg(wall[1] / sum).arg(wall[2] / sum)));
    }

    void eachFileOnEachRoad_data();
    void eachFileOnEachRoad();
    void greysStayNeutral_data();
    void greysStayNeutral();
    void goproOnTheGpu();
    void goproClippedSkyIsNeutral();
    void cleanupTestCase()
    {
        m_gpu.reset();
        m_rhi.reset();
    }

private:
    compute::RhiPtr m_rhi;
    std::unique_ptr<GpuDecoder> m_gpu;
    GpuDecoder &gpu()
    {
        if (!m_gpu) {
            compute::prepare();
            m_rhi = compute::requireComputeRhi();
            m_gpu = std::make_unique<GpuDecoder>(m_rhi.get());
        }
        return *m_gpu;
    }
};

void RealSamplesTest::eachFileOnEachRoad_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<QString>("road");
    for (int i = 0; i < int(samples().size()); ++i)
        for (const char *road : {"rawspeed", "libraw"})
            QTest::addRow("%s %s", qPrintable(samples()[size_t(i)].file), road) << i << road;
}

// Each road that can read a file gives its tags' sizes, levels, pattern and
// matrix; a road that cannot refuses it with the path and a reason.
void RealSamplesTest::eachFileOnEachRoad()
{
    QFETCH(int, sample);
    QFETCH(QString, road);
    const Expected &e = samples()[size_t(sample)];
    const std::string path = pathOf(e.file);
    const bool reads = road == "rawspeed" ? e.rawspeed : e.libraw;
    RawMosaic m;
    const QString error =
        errorOf([&] { m = road == "rawspeed" ? readWithRawSpeed(path, m_cameras) : readWithLibRaw(path); });
    if (!reads) {
        QVERIFY2(error.startsWith(QString::fromStdString(path) + ": "), qPrintable(error));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(QString::fromStdString(m.decoder), road);
    QCOMPARE(m.width, e.width);
    QCOMPARE(m.height, e.height);
    QCOMPARE((QList<int>{m.crop[0], m.crop[1], m.crop[2], m.crop[3]}),
             (QList<int>{e.crop[0], e.crop[1], e.crop[2], e.crop[3]}));
    for (int i = 0; i < 9; ++i)
        if (e.matrix[size_t(i)] != 0.0)
            QVERIFY2(std::fabs(at(m.cameraMatrix, i / 3, i % 3) - e.matrix[size_t(i)]) < 1e-4,
                     qPrintable(QString("element %1: %2").arg(i).arg(at(m.cameraMatrix, i / 3, i % 3))));
    QCOMPARE(m.orientation, e.orientation);
    QCOMPARE(m.dualIlluminant.present(), e.lights[0] > 0);
    if (e.lights[0] > 0)
        QCOMPARE((std::array<float, 2>{m.dualIlluminant.temperature[0], m.dualIlluminant.temperature[1]}),
                 e.lights);
    if (e.mosaic) {
        QCOMPARE(m.samples.size(), size_t(e.width) * size_t(e.height));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m.black[i / 2][i % 2], e.black);
        QCOMPARE(m.white, e.white);
        // CFAPattern 0 1 1 2 from the active area's corner, which lies on even rows and columns.
        QCOMPARE((QList<int>{m.pattern[0][0], m.pattern[0][1], m.pattern[1][0], m.pattern[1][1]}),
                 (QList<int>{0, 1, 1, 2}));
    } else {
        QVERIFY(m.samples.empty());
        QCOMPARE(m.linear.size(), size_t(e.width) * size_t(e.height) * 3);
        QCOMPARE(m.white, 1.0f);
        const float peak = *std::max_element(m.linear.begin(), m.linear.end());
        if (e.channelPeaks[1] > 0) {
            for (size_t c = 0; c < 3; ++c) {
                float top = 0;
                for (size_t i = c; i < m.linear.size(); i += 3)
                    top = std::max(top, m.linear[i]);
                QVERIFY2(std::fabs(top - e.channelPeaks[c]) < 0.005,
                         qPrintable(QString("channel %1 peaks at %2").arg(c).arg(top)));
            }
        }
        if (e.peak > 0)
            QVERIFY2(std::fabs(peak - e.peak) < 1e-5, qPrintable(QString::number(peak)));
        else
            QVERIFY2(peak > 0.5f && peak <= 1.0f, qPrintable(QString::number(peak)));
    }
}

void RealSamplesTest::greysStayNeutral_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("rawspeed") << "rawspeed";
    QTest::newRow("libraw") << "libraw";
    QTest::newRow("gpu, half size") << "gpu";
}

// The bottom row of the Canon sample's colour checker: white, neutral 8, 6.5,
// 5 and 3.5 (black left out: noise and glare rule it). Centres found once on a
// rendering, in full-size picture coordinates (the crop's), 41 x 41 squares.
// The camera's as-shot white does not match the light of the scene, so the
// picture is balanced as the white picker would on neutral 8 (a temperature and
// tint), then decoded again: every other grey must come out grey, and lighter
// or darker than neutral 8 as the chart's published luminances say.
void RealSamplesTest::greysStayNeutral()
{
    QFETCH(QString, road);
    const std::string path = pathOf(samples()[0].file);
    DecodeOptions o = chartOptions(m_cameras, road == "gpu" ? "rawspeed" : road.toStdString());
    // The GPU decode works at half size for previews whose highlights were
    // rebuilt; the full 1734 x 1156 would take lavapipe long.
    if (road == "gpu")
        o.previewSize = 1734 / 2;
    auto decode = [&] {
        return road == "gpu" ? gpu().decode(planDecode(path, o)) : decodePlan(planDecode(path, o));
    };
    // The file's BlackLevel is 2056 while its masked columns read 2047 to 2050:
    // subtracting 8 too many takes a growing share of the darker greys' red and
    // blue, so their tolerance grows (measured off grey: 0.025, 0, 0.022, 0.088,
    // 0.149).
    struct Patch {
        int x;
        double luminance; // Y of the ColorChecker's greys (published averages), white 90.0
        double tolerance; // of red and blue against green
    };
    const Patch patches[] = {
        {702, 90.0, 0.05}, {811, 59.1, 0.05}, {922, 36.2, 0.05}, {1033, 19.8, 0.12}, {1144, 9.0, 0.2}};
    const Patch &reference = patches[1];

    const DecodedPicture asShot = decode();
    const double scale = double(asShot.width) / 1734.0;
    QCOMPARE(asShot.width, road == "gpu" ? 867 : 1734);
    auto at = [&](const DecodedPicture &p, const Patch &patch) {
        return meanOf(p, int(std::lround(patch.x * scale)), int(std::lround(928 * scale)),
                      int(std::lround(20 * scale)));
    };
    const auto picked = at(asShot, reference);
    double kelvin = 0, tint = 0;
    QVERIFY(temperatureTintOfNeutral({float(picked[0]), float(picked[1]), float(picked[2])},
                                     asShot.cameraToWorking,
                                     {asShot.gains[0], asShot.gains[1], asShot.gains[2]}, nullptr,
                                     asShot.mosaic.cameraMatrix, {}, &kelvin, &tint));
    o.whiteBalance = "custom";
    o.temperature = float(kelvin);
    o.tint = float(tint);
    const DecodedPicture balanced = decode();
    const auto grey = at(balanced, reference);
    for (const Patch &patch : patches) {
        const auto rgb = at(balanced, patch);
        const double red = rgb[0] / rgb[1], blue = rgb[2] / rgb[1];
        const double relative = rgb[1] / grey[1], published = patch.luminance / reference.luminance;
        QVERIFY2(
            std::fabs(red - 1.0) < patch.tolerance && std::fabs(blue - 1.0) < patch.tolerance,
            qPrintable(QString("patch at %1: red %2, blue %3 of green").arg(patch.x).arg(red).arg(blue)));
        // Measured within 0.04 down to neutral 5 and 0.12 at 3.5.
        QVERIFY2(std::fabs(relative / published - 1.0) < 0.15,
                 qPrintable(QString("patch at %1: %2 of neutral 8, the chart says %3")
                                .arg(patch.x)
                                .arg(relative)
                                .arg(published)));
    }
}

// The VC-5 file that only rawspeed reads, through the GPU decode at a quarter
// of its side (it works at half size from the demosaic on), against the CPU
// decode of the same plan.
void RealSamplesTest::goproOnTheGpu()
{
    const std::string path = pathOf(samples()[1].file);
    DecodeOptions o = chartOptions(m_cameras, "");
    o.previewSize = 1000;
    QElapsedTimer timer;
    timer.start();
    const DecodedPicture cpu = decodePlan(planDecode(path, o));
    const qint64 cpuMs = timer.restart();
    const DecodedPicture onGpu = gpu().decode(planDecode(path, o));
    qInfo("CPU decode %lld ms, GPU decode %lld ms", cpuMs, timer.elapsed());
    QCOMPARE(QString::fromStdString(onGpu.mosaic.decoder), QString("rawspeed"));
    QCOMPARE(onGpu.width, 1000);
    QCOMPARE(onGpu.height, 750);
    QCOMPARE(cpu.width, onGpu.width);
    QCOMPARE(cpu.height, onGpu.height);
    double difference = 0, level = 0;
    for (size_t i = 0; i < cpu.pixels.size(); ++i) {
        QVERIFY(std::isfinite(onGpu.pixels[i]));
        difference += std::fabs(double(onGpu.pixels[i]) - double(cpu.pixels[i]));
        level += std::fabs(double(cpu.pixels[i]));
    }
    QVERIFY2(difference / level < 0.01, qPrintable(QString::number(difference / level))); // measured 0.0006
}

// The GoPro's clipped sky, seen through a roof. The camera stores its
// channels clipping below the file's white (green at 0.95, blue near 0.92)
// with a few photosites up at the white itself, and its clipped photosites
// scatter a few percent below where they pile up: the rebuild must find where
// each channel clips and take the scatter as clipped, or green is rebuilt too
// low (or not at all) and the sky comes out pink. RAW Edit's decode: as-shot
// white, "opposed" highlights; counted in the working space the decode
// delivers, pixels of the sky above 1.0 whose green lies 15 % below red and
// blue.
void RealSamplesTest::goproClippedSkyIsNeutral()
{
    DecodeOptions o = chartOptions(m_cameras, "");
    o.previewSize = 1000;
    const DecodedPicture p = decodePlan(planDecode(pathOf(samples()[1].file), o));
    QCOMPARE(p.width, 1000);
    // The sky between the roof's beams: the top middle of the frame.
    int bright = 0, pink = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 270; x < 560; ++x) {
            const float *px = &p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
            const float r = px[0], g = px[1], b = px[2];
            if (std::max({r, g, b}) < 1.0f)
                continue;
            ++bright;
            if (g < 0.85f * std::min(r, b))
                ++pink;
        }
    // Measured: 27 % pink with the clipped photosites scattered below 0.987
    // of green's pile-up taken as unclipped, 2.4 % with them rebuilt.
    QVERIFY2(bright > 10000, qPrintable(QString::number(bright)));
    QVERIFY2(pink < bright / 20, qPrintable(QString("%1 of %2 bright pixels pink").arg(pink).arg(bright)));
}

QTEST_MAIN(RealSamplesTest)
#include "tst_realsamples.moc"
