// Lens corrections through the RAW decode: DNGs whose grid of straight lines
// was bent by a known lens (a three-plane DNG warp, Sony-style data, a lens
// that Debian's lens files know) come out straight; the GPU decode matches
// the CPU one; the real samples find their camera.

#include "GpuTestKit.h"
#include "RealSamples.h"
#include "TiffBytes.h"

#include "ops/lens/LensDatabase.h"
#include "ops/lens/RawDistortionData.h"
#include "platform/ComputeDevice.h"
#include "raw/Decode.h"
#include "raw/RawFixtures.h"

#include <QCoreApplication>

#include <cmath>
#include <functional>

namespace {

using Point = std::array<double, 2>;
using Mapping = std::function<Point(Point, int channel)>; // corrected pixel -> uncorrected pixel

constexpr int kW = 320, kH = 240, kPitch = 24;

// Bright lines every kPitch pixels from the centre, soft (sigma 1.2 px).
double grid(double x, double y)
{
    const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0;
    const auto line = [](double t) {
        const double d = std::remainder(t, double(kPitch));
        return std::exp(-d * d / (2 * 1.2 * 1.2));
    };
    return 0.05 + 0.35 * std::max(line(x - cx), line(y - cy));
}

// The uncorrected picture's point Q shows the grid at the corrected point P
// with T(P) = Q: P found by fixed-point steps (T is near the identity).
Point inverse(const Mapping &T, Point q, int channel)
{
    Point p = q;
    for (int i = 0; i < 50; ++i) {
        const Point t = T(p, channel);
        p = {p[0] + (q[0] - t[0]), p[1] + (q[1] - t[1])};
    }
    return p;
}

DngFixture bentGrid(const Mapping &T)
{
    const auto n = fixtures::d65Neutral();
    DngFixture f = fixtures::camera(DngFixture::bayer(kW, kH, "RGGB"), [&](int x, int y) {
        std::array<double, 3> v{};
        for (int c = 0; c < 3; ++c) {
            const Point p = inverse(T, {double(x), double(y)}, c);
            v[size_t(c)] = grid(p[0], p[1]) * (c == 0 ? n[0] : c == 2 ? n[2] : 1.0);
        }
        return v;
    });
    return f;
}

// The worst distance of a grid line's centre from the straight line fitted
// through it, over every line well inside the picture, in one channel.
double worstBend(const DecodedPicture &p, int channel)
{
    const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0;
    const auto at = [&](int x, int y) {
        return double(p.pixels[(size_t(y) * p.width + x) * 4 + size_t(channel)]);
    };
    double worst = 0;
    for (int across = 0; across < 2; ++across) {
        const int length = across ? kH : kW, side = across ? kW : kH;
        const double centre = across ? cx : cy, along = across ? cy : cx;
        for (int k = -8; k <= 8; ++k) {
            const double pos = centre + k * kPitch;
            if (pos < 20 || pos > side - 21)
                continue;
            std::vector<double> ts, ds;
            // Midway between the crossing lines, away from the borders.
            for (double t = along + kPitch / 2.0 - kPitch * 20; t < length - 20; t += kPitch) {
                if (t < 20)
                    continue;
                double sum = 0, weight = 0;
                for (int d = -6; d <= 6; ++d) {
                    const int s = int(std::lround(pos)) + d;
                    const double v = across ? at(s, int(t)) : at(int(t), s);
                    const double w =
                        std::max(0.0, v - 0.1 * at(across ? s : int(t), across ? int(t) : s) * 0 - 0.06);
                    sum += w * s;
                    weight += w;
                }
                ts.push_back(t);
                ds.push_back(sum / weight);
            }
            // Least-squares line through (t, d).
            const double n = double(ts.size());
            double st = 0, sd = 0, stt = 0, std_ = 0;
            for (size_t i = 0; i < ts.size(); ++i) {
                st += ts[i];
                sd += ds[i];
                stt += ts[i] * ts[i];
                std_ += ts[i] * ds[i];
            }
            const double slope = (n * std_ - st * sd) / (n * stt - st * st), offset = (sd - slope * st) / n;
            for (size_t i = 0; i < ts.size(); ++i)
                worst = std::max(worst, std::fabs(ds[i] - (offset + slope * ts[i])));
        }
    }
    return worst;
}

// The radial mapping of a factor g over radius `radius`, zoom `scale`.
Mapping radialMapping(std::function<double(double)> g, double radius, double scale)
{
    return [=](Point p, int) {
        const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0, dx = p[0] - cx, dy = p[1] - cy;
        const double f = g(std::hypot(dx, dy) / (radius * scale)) / scale;
        return Point{cx + dx * f, cy + dy * f};
    };
}

// Sony-style knots: y(u) over 0..1, barrel (so the zoom stays 1).
const std::vector<int16_t> kSonyValues{0, -80, -240, -480, -800}; // x 2^-14
double sonyFactor(double u)
{
    const double x = std::min(u, 1.0) * 4;
    const int i = std::min(int(x), 3);
    return 1.0 + (kSonyValues[size_t(i)] + (x - i) * (kSonyValues[size_t(i) + 1] - kSonyValues[size_t(i)])) /
                     16384.0;
}

// Three planes, each a little different, about the frame's centre.
const std::array<std::array<double, 6>, 3> kPlanes{{{1.0, -0.030, 0.004, 0, 0.0005, -0.0004},
                                                    {1.0, -0.031, 0.004, 0, 0.0005, -0.0004},
                                                    {1.0, -0.032, 0.004, 0, 0.0005, -0.0004}}};
Point warp(Point p, int channel)
{
    const double cx = kW / 2.0 - 0.5, cy = kH / 2.0 - 0.5, m = std::hypot(kW / 2.0, kH / 2.0);
    const auto &k = kPlanes[size_t(channel)];
    const double dx = (p[0] - cx) / m, dy = (p[1] - cy) / m, r2 = dx * dx + dy * dy;
    const double f = k[0] + k[1] * r2 + k[2] * r2 * r2 + k[3] * r2 * r2 * r2;
    return {cx + m * (f * dx + 2 * k[4] * dx * dy + k[5] * (r2 + 2 * dx * dx)),
            cy + m * (f * dy + 2 * k[5] * dx * dy + k[4] * (r2 + 2 * dy * dy))};
}

QString lensFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lensfun");
}

} // namespace

class LensDecodeTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    compute::RhiPtr rhi;
    std::unique_ptr<GpuDecoder> gpu;

    DecodeOptions options(bool lens) const
    {
        DecodeOptions o;
        o.decoder = "libraw";
        o.whiteBalance = "as-shot";
        o.correctLens = lens;
        o.removeFalseColour = o.reduceColourNoise = o.sharpenCapture = false;
        o.lensDatabase = lensFolder().toStdString();
        return o;
    }

    std::string write(const DngFixture &f, const QString &name)
    {
        const QString path = dir.filePath(name);
        if (!f.write(path))
            qFatal("cannot write %s", qPrintable(path));
        return path.toStdString();
    }

    // The fixture for one case: its bytes' lens data and the bent grid.
    DngFixture fixture(const QString &kind, double *scaleOut = nullptr)
    {
        if (kind == "warp") {
            DngFixture f = bentGrid(warp);
            std::vector<std::array<double, 6>> planes(kPlanes.begin(), kPlanes.end());
            const std::vector<uint8_t> list = warpOpcodeList(planes, 0.5, 0.5);
            f.opcodeList3 = QByteArray(reinterpret_cast<const char *>(list.data()), qsizetype(list.size()));
            return f;
        }
        if (kind == "sony") {
            const double h = 0.5 * std::hypot(kW + 1.0, kH + 1.0);
            DngFixture f = bentGrid(radialMapping(sonyFactor, h, 1.0));
            QByteArray tag;
            const auto put = [&](int16_t v) {
                tag.append(char(v & 0xff)).append(char((uint16_t(v) >> 8) & 0xff));
            };
            put(5);
            for (int16_t v : kSonyValues)
                put(v);
            f.makerTags.push_back({28727, 8, uint32_t(kSonyValues.size() + 1), tag});
            return f;
        }
        // Canon EF-S 10-22mm at 10 mm on a 550D: ptlens a, b, c from slr-canon.xml;
        // radius h (1.613 / 1.613) / hypot(1, 1.5); the zoom as the planner found it.
        const auto named = [](DngFixture f) {
            f.make = "Canon";
            f.model = "Canon EOS 550D";
            f.lensMake = "Canon";
            f.lensModel = "EF-S10-22mm f/3.5-4.5 USM";
            f.focalLength = 10;
            return f;
        };
        const std::string flat =
            write(named(fixtures::camera(DngFixture::bayer(kW, kH, "RGGB"), fixtures::grey(0.2))),
                  QStringLiteral("flat.dng"));
        const lens::Distortion planned = planDecode(flat, options(true)).picture.distortion;
        const double radius = 0.5 * std::hypot(kW + 1.0, kH + 1.0) / std::hypot(1.0, 1.5);
        if (std::fabs(planned.radius - radius) > 1e-3 || planned.model != 4)
            qWarning("the planner's lens: model %d radius %f", planned.model, double(planned.radius));
        if (scaleOut)
            *scaleOut = planned.scale;
        const double a = 0.01986, b = -0.06874, c = 0.05166;
        const auto g = [=](double u) { return a * u * u * u + b * u * u + c * u + 1 - a - b - c; };
        return named(bentGrid(radialMapping(g, radius, planned.scale)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        if (!QFile::exists(lensFolder() + "/slr-canon.xml"))
            QSKIP("Debian's lens files are not beside the program");
    }

    void straightensGrids_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::newRow("three-plane DNG warp") << "warp"
                                              << "the DNG's WarpRectilinear";
        QTest::newRow("Sony-style data") << "sony"
                                         << "Sony's data";
        QTest::newRow("Debian-known lens") << "lens"
                                           << "Lensfun: Canon EF-S 10-22mm f/3.5-4.5 USM";
    }
    // Straight within 0.25 px in every channel after correction, bent by more
    // than twice that without it.
    void straightensGrids()
    {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        const std::string path = write(fixture(kind), kind + ".dng");
        const DecodedPicture bent = decodePlan(planDecode(path, options(false)));
        const DecodedPicture straight = decodePlan(planDecode(path, options(true)));
        QCOMPARE(QString::fromStdString(straight.distortion.source), source);
        QVERIFY2(worstBend(bent, 1) > 0.5, qPrintable(QString::number(worstBend(bent, 1))));
        for (int c = 0; c < 3; ++c)
            QVERIFY2(worstBend(straight, c) < 0.25,
                     qPrintable(QStringLiteral("channel %1: %2 px").arg(c).arg(worstBend(straight, c))));
    }

    // The 550D with the EF 50mm f/1.8 II at 50 mm f/2.8: the planner fills the
    // query, and the values are those worked by hand from slr-canon.xml (the
    // crop-1.622 lens: ptlens 0.00099, -0.00582, 0.00498; vignetting row f/2.8
    // at 1000: -0.0709, -0.0230, 0.0153).
    void canon550dFixture()
    {
        DngFixture f = fixtures::camera(DngFixture::bayer(64, 48, "RGGB"), fixtures::grey(0.2));
        f.make = "Canon";
        f.model = "Canon EOS 550D";
        f.lensMake = "Canon";
        f.lensModel = "EF 50mm f/1.8 II";
        f.focalLength = 50;
        f.fNumber = 2.8;
        const DecodePlan plan = planDecode(write(f, "550d.dng"), options(true));
        const lens::Vignetting &v = plan.picture.vignetting;
        QVERIFY(v.found);
        QCOMPARE(v.k1, -0.0709f);
        QCOMPARE(v.k2, -0.0230f);
        QCOMPARE(v.k3, 0.0153f);
        QCOMPARE(v.description, std::string("Lensfun: Canon EF 50mm f/1.8 II at 50 mm f/2.8"));
        const lens::Distortion &d = plan.picture.distortion;
        QCOMPARE(d.model, 4);
        QCOMPARE(d.k1, 0.00099f);
        QCOMPARE(d.k2, -0.00582f);
        QCOMPARE(d.k3, 0.00498f);
        QVERIFY(std::fabs(d.radius - float(0.5 * std::hypot(65.0, 49.0) * (1.613 / 1.622) /
                                           std::hypot(1.0, 1.5))) < 1e-3f);
        QCOMPARE(d.source, std::string("Lensfun: Canon EF 50mm f/1.8 II"));
    }

    // The GPU's lens pass follows the CPU's formulas and kernel: the decodes
    // agree within 2e-4 (values up to 0.4).
    void gpuMatchesCpu_data() { straightensGrids_data(); }
    void gpuMatchesCpu()
    {
        QFETCH(QString, kind);
        if (!gpu) {
            compute::prepare();
            rhi = compute::requireComputeRhi();
            if (!rhi)
                QSKIP("no compute device");
            gpu = std::make_unique<GpuDecoder>(rhi.get());
        }
        const std::string path = write(fixture(kind), kind + "-gpu.dng");
        DecodeOptions o = options(true);
        const DecodedPicture cpu = decodePlan(planDecode(path, o));
        const DecodedPicture onGpu = gpu->decode(planDecode(path, o));
        QCOMPARE(onGpu.width, cpu.width);
        QCOMPARE(onGpu.height, cpu.height);
        double worst = 0;
        for (size_t i = 0; i < cpu.pixels.size(); ++i)
            worst = std::max(worst, double(std::fabs(cpu.pixels[i] - onGpu.pixels[i])));
        QVERIFY2(worst < 2e-4, qPrintable(QString::number(worst)));
        QVERIFY(worstBend(onGpu, 1) < 0.25);
    }

    // The real samples: the 550D DNG finds its camera; with no focal length
    // nothing is corrected; the LG's OpcodeList2 is no warp.
    void samples()
    {
        REQUIRE_REAL_SAMPLES();
        const QString canon = realsamples::path("canon-eos-550d-magiclantern-colorchart.dng");
        const DecodePlan plan = planDecode(canon.toStdString(), options(true));
        const lens::LensDatabase &db = lens::LensDatabase::load(lensFolder().toStdString());
        const lens::LensDatabase::Camera *known =
            db.findCamera(plan.picture.mosaic.make, plan.picture.mosaic.model);
        QVERIFY2(known, qPrintable(QString::fromStdString(plan.picture.mosaic.make + " / " +
                                                          plan.picture.mosaic.model)));
        QCOMPARE(known->mount, std::string("Canon EF-S"));
        QCOMPARE(known->cropFactor, 1.613f);
        QCOMPARE(plan.picture.distortion.model, 0);
        QVERIFY(!plan.picture.vignetting.found);

        const QString lg = realsamples::path("lg-h815-lossy-linear.dng");
        const DecodePlan linear = planDecode(lg.toStdString(), options(true));
        QVERIFY(linear.picture.distortion.source != "the DNG's WarpRectilinear");
        tiff::FileSource source(lg.toStdString());
        const lens::Tiff tiff(source, 0);
        lens::Distortion d;
        QVERIFY(!tiff.ifds.empty());
        QVERIFY(!lens::readDngWarp(tiff, {}, 600, 338, 300, 1, d));
    }

    void cleanupTestCase()
    {
        gpu.reset();
        rhi.reset();
    }
};

QTEST_MAIN(LensDecodeTest)
#include "tst_lensdecode.moc"
