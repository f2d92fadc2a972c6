// Distortion: the radial models, the sampled table, the zoom that keeps the
// frame filled, the database road of lensDistortionFor and the correction of
// a picture through every model.

#include "ops/lens/Distortion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using lens::Distortion;
using lens::LensQuery;

namespace {

Distortion radial(int model, float k1, float k2 = 0, float k3 = 0, float k4 = 0)
{
    Distortion d;
    d.model = model;
    d.k1 = k1;
    d.k2 = k2;
    d.k3 = k3;
    d.k4 = k4;
    return d;
}

// A picture whose value is a plane in x and y per channel: Catmull-Rom
// reproduces it exactly between pixel centres.
unset::Buffer<float> ramp(int w, int h, int channels = 3)
{
    unset::Buffer<float> p(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                p[(size_t(y) * w + x) * channels + c] = c == 3 ? 1.0f : float(x + (c + 1) * 1000 * y);
    return p;
}

std::string databaseWith(QTemporaryDir &dir, const QByteArray &body)
{
    QFile file(dir.filePath(QStringLiteral("d.xml")));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<lensdatabase>" + body + "</lensdatabase>");
    return dir.path().toStdString();
}

} // namespace

class DistortionTest : public QObject {
    Q_OBJECT

private slots:
    void factors_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("g");
        // k1..k4 = 0.1, 0.2, 0.3, 0.4 for every model.
        QTest::newRow("nikon at 0.5")
            << 1 << 0.5f << float((1 + 0.2 * 0.25 + 0.3 * 0.125 + 0.4 * 0.0625) / 1.1);
        QTest::newRow("poly3 at 0.5") << 2 << 0.5f << float(1 - 0.1 + 0.1 * 0.25);
        QTest::newRow("poly5 at 0.5") << 3 << 0.5f << float(1 + 0.1 * 0.25 + 0.2 * 0.0625);
        QTest::newRow("ptlens at 0.5") << 4 << 0.5f << float(0.1 * 0.125 + 0.2 * 0.25 + 0.3 * 0.5 + 1 - 0.6);
        QTest::newRow("ptlens at 1") << 4 << 1.0f << 1.0f;
        QTest::newRow("none") << 0 << 0.5f << 1.0f;
        QTest::newRow("warp is not radial") << 6 << 0.5f << 1.0f;
        QTest::newRow("unknown model") << 9 << 0.5f << 1.0f;
    }
    void factors()
    {
        QFETCH(int, model);
        QFETCH(float, u);
        QFETCH(float, g);
        const Distortion d = radial(model, 0.1f, 0.2f, 0.3f, 0.4f);
        QVERIFY2(std::fabs(d.factor(u) - g) < 1e-6f, qPrintable(QString::number(d.factor(u))));
    }

    void tabulated()
    {
        Distortion d;
        lens::tabulate(d, [](double u) { return 1.0 + u * u; });
        QCOMPARE(d.model, 5);
        QCOMPARE(d.sampleStep, 0.00048840052f);
        QCOMPARE(d.samples.size(), size_t(4096));
        QCOMPARE(d.samples[0], 1.0f);
        QCOMPARE(d.samples[4095], float(1.0 + std::pow(4095.0 * double(0.00048840052f), 2)));
        // Between samples: linear; beyond the table: the last sample.
        const float t = 10.25f * d.sampleStep;
        QVERIFY(std::fabs(d.factor(t) - (d.samples[10] + 0.25f * (d.samples[11] - d.samples[10]))) < 1e-6f);
        QCOMPARE(d.factor(5.0f), d.samples.back());
        QCOMPARE(d.factor(NAN), d.samples.front());
        // radialFactor divides by radius x scale, then by the scale.
        d.radius = 100;
        d.scale = 2;
        QVERIFY(std::fabs(d.radialFactor(200) - d.factor(1.0f) / 2) < 1e-6f);
    }

    void zoom_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<float>("k1");
        QTest::addColumn<float>("radiusOverDiagonal");
        QTest::addColumn<float>("scale");
        // poly3 k1 = 0.1 with the corner at u = 1.2/s: 0.9 + 0.144 / s^2 = s
        // at s = 1.0345441 (a root of s^3 - 0.9 s^2 - 0.144, worked apart).
        QTest::newRow("poly3 pincushion") << 2 << 0.1f << 1.0f / 1.2f << 1.0345441f;
        QTest::newRow("factor 1 everywhere") << 2 << 0.0f << 1.0f << 1.0f;
        QTest::newRow("too strong for 2") << 3 << 10.0f << 1.0f << 1.0f;
        QTest::newRow("weak enough for 0.5") << 3 << -0.9f << 0.2f << 1.0f;
        QTest::newRow("barrel: below 1") << 3 << -0.05f << 1.0f << 0.0f; // checked below
    }
    void zoom()
    {
        QFETCH(int, model);
        QFETCH(float, k1);
        QFETCH(float, radiusOverDiagonal);
        QFETCH(float, scale);
        const int w = 301, h = 201;
        Distortion d = radial(model, k1);
        d.radius = std::hypot(300.0f, 200.0f) / 2.0f * radiusOverDiagonal;
        const float s = lens::autoScale(d, w, h);
        if (scale > 0.0f) {
            QVERIFY2(std::fabs(s - scale) < 2e-6f, qPrintable(QString::number(s, 'g', 9)));
        } else {
            // Barrel: the zoom lies below 1 and leaves no sampled distance sent outward.
            QVERIFY(s < 1.0f && s > 0.5f);
            d.scale = s;
            for (int i = 0; i <= 256; ++i)
                QVERIFY(d.radialFactor(100.0f + (std::hypot(300.0f, 200.0f) / 2 - 100.0f) * float(i) / 256) <=
                        1.0f);
        }
    }

    // The database road: interpolation across focal lengths, the radius, the
    // zoom and the source; a focal length of 0 corrects nothing.
    void database()
    {
        QTemporaryDir dir;
        const std::string folder = databaseWith(dir, R"(
            <camera><maker>Cam</maker><model>Cam One</model><mount>M</mount><cropfactor>1.5</cropfactor></camera>
            <lens><maker>Maker</maker><model>Maker 24-35mm f/4 Two</model><mount>M</mount><cropfactor>1.5</cropfactor>
              <aspect-ratio>4:3</aspect-ratio>
              <calibration><distortion model="poly3" focal="24" k1="0.01"/><distortion model="poly3" focal="35" k1="0.02"/></calibration></lens>
            <lens><maker>Maker</maker><model>Maker 10-40mm f/4 Three</model><mount>M</mount><cropfactor>1.5</cropfactor>
              <calibration><distortion model="poly5" focal="10" k1="0.01" k2="0.001"/><distortion model="poly5" focal="20" k1="0.02" k2="0.002"/>
              <distortion model="poly5" focal="30" k1="0.04" k2="0.004"/><distortion model="poly5" focal="40" k1="0.08" k2="0.008"/></calibration></lens>
            <lens><maker>Cam</maker><model>Cam fixed + Converter</model><model lang="en">fixed lens</model><mount>M</mount><cropfactor>1.6</cropfactor>
              <calibration><distortion model="poly3" focal="5" k1="0.5"/></calibration></lens>
            <lens><maker>Cam</maker><model>Built-in</model><model lang="en">fixed lens</model><mount>M</mount><cropfactor>1.5</cropfactor>
              <calibration><distortion model="poly3" focal="5" k1="-0.03"/></calibration></lens>
        )");
        LensQuery q;
        q.maker = "Cam";
        q.model = "Cam One";
        q.lensName = "Maker 24-35mm f/4 Two";
        q.focal = 30;
        const Distortion two = lens::lensDistortionFor("/nonexistent", q, 300, 200, folder, true);
        // Two rows, no neighbours: both slopes are y_j - y_i, so y runs linearly:
        // (0.24 + (6/11) x 0.46) / 30 = 0.016363636.
        QCOMPARE(two.model, 2);
        QVERIFY(std::fabs(two.k1 - 0.0163636364f) < 1e-7f);
        QCOMPARE(two.source, std::string("Lensfun: Maker 24-35mm f/4 Two"));
        // h (c / lens crop) / hypot(1, 4/3), h = hypot(301, 201) / 2.
        QVERIFY(std::fabs(two.radius - float(std::hypot(301.0, 201.0) / 2 / (5.0 / 3.0))) < 1e-3f);
        QCOMPARE(two.scale, lens::autoScale(two, 300, 200));

        // Four rows at 25 mm: i = 20, j = 30, t = 0.5, y = k1 x f = 0.1, 0.4, 1.2, 3.2;
        // slopes (1.2 - 0.1) / 2 = 0.55 and (3.2 - 0.4) / 2 = 1.4; Hermite at 0.5:
        // 0.5 x 0.4 + 0.125 x 0.55 + 0.5 x 1.2 - 0.125 x 1.4 = 0.69375, / 25 = 0.02775.
        q.lensName = "Maker 10-40mm F4 Three";
        q.focal = 25;
        const Distortion three = lens::lensDistortionFor("/nonexistent", q, 300, 200, folder, true);
        QCOMPARE(three.model, 3);
        QVERIFY(std::fabs(three.k1 - 0.02775f) < 1e-7f);
        QVERIFY(std::fabs(three.k2 - 0.002775f) < 1e-8f);
        QCOMPARE(three.k3, 0.0f);
        q.focal = 50; // beyond the last row: the last row
        QCOMPARE(lens::lensDistortionFor("/nonexistent", q, 300, 200, folder, true).k1, 0.08f);

        q.focal = 0;
        QCOMPARE(lens::lensDistortionFor("/nonexistent", q, 300, 200, folder, true).model, 0);

        // No lens named: the camera's fixed lens, never one with " + " or "converter".
        q.focal = 5;
        q.lensName.clear();
        const Distortion fixed = lens::lensDistortionFor("/nonexistent", q, 300, 200, folder, false);
        QCOMPARE(fixed.source, std::string("Lensfun: Built-in"));
        QCOMPARE(fixed.k1, -0.03f);
        // A chosen profile that is not there: nothing.
        q.profile = "Maker 24-35mm f/4";
        QCOMPARE(lens::lensDistortionFor("/nonexistent", q, 300, 200, folder, true).model, 0);
    }

    void untouched_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("model 0") << 0;
        QTest::newRow("warp without planes") << 6;
        QTest::newRow("factor 1, scale 1") << 2;
    }
    // Every sample falls on a pixel centre: the picture comes back exactly.
    void untouched()
    {
        QFETCH(int, model);
        unset::Buffer<float> p = ramp(37, 23, 4);
        const unset::Buffer<float> before = p;
        Distortion d = radial(model, 0.0f);
        d.radius = 20;
        lens::correctDistortion(p, 37, 23, d, 4);
        QCOMPARE(p, before);
    }

    // Scale 2 with the factor 1 enlarges twice about the centre.
    void enlarged()
    {
        const int w = 41, h = 31;
        unset::Buffer<float> p = ramp(w, h);
        const unset::Buffer<float> before = p;
        Distortion d = radial(2, 0.0f);
        d.radius = 30;
        d.scale = 2;
        lens::correctDistortion(p, w, h, d);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float sx = 20 + (x - 20) / 2.0f, sy = 15 + (y - 15) / 2.0f;
                QVERIFY(std::fabs(p[(size_t(y) * w + x) * 3] - (sx + 1000 * sy)) < 0.02f);
            }
    }

    // Sources far outside, or not numbers, take edge pixels; nothing reads
    // outside the picture (the sanitizer build checks), 1-pixel pictures too.
    void outsideAndAbsurd_data()
    {
        QTest::addColumn<float>("k1");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("far outside") << 1e6f << 16 << 12;
        QTest::newRow("NaN coefficient") << float(NAN) << 16 << 12;
        QTest::newRow("infinite coefficient") << float(INFINITY) << 16 << 12;
        QTest::newRow("one pixel high") << 0.5f << 16 << 1;
        QTest::newRow("one pixel wide") << 0.5f << 1 << 16;
    }
    void outsideAndAbsurd()
    {
        QFETCH(float, k1);
        QFETCH(int, w);
        QFETCH(int, h);
        unset::Buffer<float> p = ramp(w, h);
        Distortion d = radial(3, k1);
        d.radius = 5;
        lens::correctDistortion(p, w, h, d);
        QCOMPARE(p.size(), size_t(w) * h * 3);
        if (k1 == 1e6f) {
            // Corners repeat the corner pixels.
            QCOMPARE(p[0], 0.0f);
            QCOMPARE(p[(size_t(h) * w - 1) * 3], float(w - 1 + 1000 * (h - 1)));
        }
        Distortion warp;
        warp.model = 6;
        warp.planes = {{double(k1), 0, 0, 0, 0, 0}};
        warp.radius = 5;
        lens::correctDistortion(p, w, h, warp);
    }

    // A warp's planes: red from plane 0, green from 1, blue from min(N - 1, 2).
    void warpPlanes_data()
    {
        QTest::addColumn<int>("planes");
        QTest::addColumn<QList<double>>("zoom"); // per channel, the kr0 it follows
        QTest::newRow("one") << 1 << QList<double>{0.5, 0.5, 0.5};
        QTest::newRow("two: blue follows 1") << 2 << QList<double>{0.5, 0.75, 0.75};
        QTest::newRow("three") << 3 << QList<double>{0.5, 0.75, 0.9};
        QTest::newRow("four: the fourth unused") << 4 << QList<double>{0.5, 0.75, 0.9};
    }
    void warpPlanes()
    {
        QFETCH(int, planes);
        QFETCH(QList<double>, zoom);
        const int w = 41, h = 31;
        unset::Buffer<float> p = ramp(w, h);
        Distortion d;
        d.model = 6;
        const double kr0[4] = {0.5, 0.75, 0.9, 0.3};
        for (int i = 0; i < planes; ++i)
            d.planes.push_back({kr0[i], 0, 0, 0, 0, 0});
        d.centreX = 20;
        d.centreY = 15;
        d.radius = 25;
        lens::correctDistortion(p, w, h, d);
        for (int c = 0; c < 3; ++c) {
            const int x = 30, y = 5;
            const double sx = 20 + (x - 20) * zoom[c], sy = 15 + (y - 15) * zoom[c];
            QVERIFY(std::fabs(p[(size_t(y) * w + x) * 3 + c] - (sx + (c + 1) * 1000 * sy)) < 0.05);
        }
    }

    void bicubicKernel()
    {
        const unset::Buffer<float> p = ramp(8, 8);
        const lens::Rgb on = lens::sampleBicubic(p.data(), 8, 8, 3, 4);
        QCOMPARE(on.r, 3.0f + 4000.0f);
        // A step: Catmull-Rom overshoots and is not clamped.
        std::vector<float> step(8 * 3, 0.0f);
        for (int x = 4; x < 8; ++x)
            step[size_t(x) * 3] = 1.0f;
        QVERIFY(lens::sampleBicubic(step.data(), 8, 1, 4.5f, 0).r > 1.0f - 1e-6f);
        QVERIFY(lens::sampleBicubic(step.data(), 8, 1, 2.5f, 0).r < 0.0f);
    }
};

QTEST_MAIN(DistortionTest)
#include "tst_distortion.moc"
