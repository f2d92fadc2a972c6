// DNGs calibrated under two lights (ColorMatrix1 under Standard light A,
// ColorMatrix2 under D65): a grey lit by a white of known temperature, which
// the camera sees through the matrix interpolated for that white, is read on
// both RAW roads. Its as-shot temperature, its decode balanced as shot and at
// its own temperature, and the white picker on a decode balanced for another
// light must all find that white again.

#include "platform/Matrix3.h"
#include "raw/Decode.h"
#include "raw/DualIlluminant.h"
#include "raw/RawFixtures.h"
#include "raw/RawRoads.h"
#include "raw/WhiteBalance.h"
#include "raw/dng/DngImage.h"

#include <QTest>

#include <array>
#include <cmath>

using namespace fixtures;

namespace {

// A camera whose colour under tungsten differs plainly from its daylight one.
constexpr MatrixRows<double> kMatrixA{0.7213, -0.1602, -0.0436, -0.4015, 1.2110,
                                      0.2070, -0.1280, 0.2655,  0.4512};
constexpr double kKelvinA = 2856, kKelvinD65 = 6504;

Matrix3 rows(const MatrixRows<double> &m)
{
    return matrixFromRows(m);
}

// Two calibrations: the tungsten-like matrix under the first light, the
// daylight one under the second, each light with its Exif code and its
// temperature as written out here.
struct Lights {
    int code1 = 17; // Standard light A
    double kelvin1 = kKelvinA;
    int code2 = 21; // D65
    double kelvin2 = kKelvinD65;
};

// The XYZ-to-camera matrix of a white, weighted by inverse temperature
// between the two lights and held at the nearer one outside them, written
// out here apart from the program's own.
Matrix3 expectedMatrix(double kelvin, const Lights &lights = {})
{
    const double g = std::clamp((1 / kelvin - 1 / lights.kelvin2) / (1 / lights.kelvin1 - 1 / lights.kelvin2),
                                0.0, 1.0);
    Matrix3 m;
    const Matrix3 a = rows(kMatrixA), d = rows(fixturecamera::kColorMatrix);
    for (size_t i = 0; i < 9; ++i)
        m[i] = float(g * a[i] + (1 - g) * d[i]);
    return m;
}

// The camera RGB of the white, green 1.
std::array<double, 3> neutralOf(double kelvin, double tint, const Lights &lights = {})
{
    const Chromaticity xy = xyFromTemperature(kelvin, tint);
    const float3 c = expectedMatrix(kelvin, lights) * xyzOfChromaticity(xy[0], xy[1]);
    return {c.r / c.g, 1.0, c.b / c.g};
}

std::array<double, 3> centreMean(const DecodedPicture &p)
{
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = p.height / 4; y < p.height * 3 / 4; ++y)
        for (int x = p.width / 4; x < p.width * 3 / 4; ++x, ++n)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + size_t(c)];
    for (double &v : sum)
        v /= n;
    return sum;
}

} // namespace

class DualIlluminantTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::string m_cameras;

    // A grey lit by the white, as-shot neutral that white's.
    std::string writeGrey(double kelvin, double tint, const QString &name, const Lights &lights = {})
    {
        const auto n = neutralOf(kelvin, tint, lights);
        const double level = 0.45 / std::max({n[0], n[1], n[2]});
        DngFixture f = camera(DngFixture::bayer(64, 48, "RGGB"), [&](int, int) {
            return std::array<double, 3>{n[0] * level, level, n[2] * level};
        });
        f.calibrationIlluminant1 = lights.code1;
        f.colorMatrix = kMatrixA;
        f.colorMatrix2 = fixturecamera::kColorMatrix;
        f.calibrationIlluminant2 = lights.code2;
        f.asShotNeutral = n;
        const QString path = m_dir.filePath(name);
        if (!f.write(path))
            qFatal("cannot write %s", qPrintable(path));
        return path.toStdString();
    }

    DecodeOptions options(const QString &road) const
    {
        DecodeOptions o;
        o.rawCameraDatabase = m_cameras;
        o.decoder = road.toStdString();
        o.correctLens = false;
        o.removeFalseColour = o.reduceColourNoise = o.sharpenCapture = false;
        return o;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cameras = writeCameraDatabase(m_dir.path()).toStdString();
    }

    // Both roads keep both matrices with their lights' temperatures; a file
    // whose second light has no known temperature keeps none.
    void readersKeepBothMatrices()
    {
        const std::string path = writeGrey(4000, 0, "read.dng");
        for (const bool rawspeed : {true, false}) {
            const RawMosaic m = rawspeed ? readWithRawSpeed(path, m_cameras) : readWithLibRaw(path);
            QVERIFY(m.dualIlluminant.present());
            QCOMPARE(m.dualIlluminant.temperature[0], 2856.0f);
            QCOMPARE(m.dualIlluminant.temperature[1], 6504.0f);
            for (size_t i = 0; i < 9; ++i) {
                QVERIFY(std::fabs(m.dualIlluminant.matrix[0][i] - rows(kMatrixA)[i]) < 1e-4);
                QVERIFY(std::fabs(m.dualIlluminant.matrix[1][i] - rows(fixturecamera::kColorMatrix)[i]) <
                        1e-4);
            }
        }
        DngFixture unknown = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.3));
        unknown.colorMatrix2 = kMatrixA;
        unknown.calibrationIlluminant2 = 0; // unknown light
        const QString file = m_dir.filePath("unknown.dng");
        QVERIFY(unknown.write(file));
        QVERIFY(!readWithRawSpeed(file.toStdString(), m_cameras).dualIlluminant.present());
    }

    void whiteIsFoundAgain_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("tint");
        for (const char *road : {"rawspeed", "libraw"})
            for (const auto &[kelvin, tint] : std::initializer_list<std::pair<double, double>>{
                     {2400, 0}, // warmer than light A: A's matrix alone
                     {2856, 0},
                     {3400, 0},
                     {4300, 8}, // between the lights, off the locus
                     {5500, -5},
                     {6504, 0},
                     {9000, 0}}) // beyond D65: D65's matrix alone
                QTest::addRow("%s %.0f K %+.0f", road, kelvin, tint) << QString(road) << kelvin << tint;
    }

    void whiteIsFoundAgain()
    {
        QFETCH(QString, road);
        QFETCH(double, kelvin);
        QFETCH(double, tint);
        const std::string path = writeGrey(kelvin, tint, QString("grey-%1.dng").arg(QTest::currentDataTag()));
        const auto near = [](double a, double b, double within) { return std::fabs(a - b) <= within; };
        const auto grey = [](const std::array<double, 3> &rgb) {
            return std::fabs(rgb[0] / rgb[1] - 1) < 0.01 && std::fabs(rgb[2] / rgb[1] - 1) < 0.01;
        };
        const auto text = [](const std::array<double, 3> &rgb) {
            return QString("%1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
        };

        // As shot: the temperature the sliders show, and a grey that is grey.
        DecodeOptions o = options(road);
        o.whiteBalance = "as-shot";
        DecodedPicture asShot = decodePlan(planDecode(path, o));
        QVERIFY2(near(asShot.asShotTemperature, kelvin, kelvin * 0.002) && near(asShot.asShotTint, tint, 0.2),
                 qPrintable(QString("as shot %1 K %2").arg(asShot.asShotTemperature).arg(asShot.asShotTint)));
        QVERIFY2(grey(centreMean(asShot)), qPrintable("as shot: " + text(centreMean(asShot))));
        // The picture's record carries the matrix for its white, which the
        // tools that go back to the camera's colours use.
        const Matrix3 expected = expectedMatrix(kelvin);
        for (size_t i = 0; i < 9; ++i)
            QVERIFY2(near(asShot.mosaic.cameraMatrix[i], expected[i], 2e-3),
                     qPrintable(QString("element %1: %2").arg(i).arg(asShot.mosaic.cameraMatrix[i])));

        // Balanced for that white by hand.
        o.whiteBalance = "custom";
        o.temperature = float(kelvin);
        o.tint = float(tint);
        const DecodedPicture custom = decodePlan(planDecode(path, o));
        QVERIFY2(grey(centreMean(custom)), qPrintable("custom: " + text(centreMean(custom))));

        // Balanced for daylight, the grey is off; the picker finds its white.
        o.whiteBalance = "daylight";
        const DecodedPicture daylight = decodePlan(planDecode(path, o));
        const auto mean = centreMean(daylight);
        double pickedKelvin = 0, pickedTint = 0;
        QVERIFY(temperatureTintOfNeutral(
            {float(mean[0]), float(mean[1]), float(mean[2])}, daylight.cameraToWorking,
            {daylight.gains[0], daylight.gains[1], daylight.gains[2]}, nullptr, daylight.mosaic.cameraMatrix,
            daylight.mosaic.dualIlluminant, &pickedKelvin, &pickedTint));
        QVERIFY2(near(pickedKelvin, kelvin, kelvin * 0.005) && near(pickedTint, tint, 0.5),
                 qPrintable(QString("picked %1 K %2").arg(pickedKelvin).arg(pickedTint)));
    }

    // Every Exif light code a calibration may name has its temperature; the
    // fluorescent classes take the middle of their band.
    void lightCodeTemperatures()
    {
        const std::pair<int, double> table[] = {
            {0, 0},     {1, 5500},  {2, 4150},  {3, 2856},  {4, 5500},  {5, 0},     {6, 0},
            {7, 0},     {8, 0},     {9, 5500},  {10, 6500}, {11, 7500}, {12, 6400}, {13, 5050},
            {14, 4150}, {15, 3450}, {16, 2925}, {17, 2856}, {18, 4874}, {19, 6774}, {20, 5503},
            {21, 6504}, {22, 7504}, {23, 5003}, {24, 3200}, {255, 0}};
        for (const auto &[code, kelvin] : table)
            QVERIFY2(lightSourceTemperature(code) == kelvin,
                     qPrintable(QString("code %1: %2 K").arg(code).arg(lightSourceTemperature(code))));
        QCOMPARE(lightSourceTemperature(12.5), 0.0);
    }

    // A card calibrated under each light whose temperature was once missing
    // or wrong, paired with a light on the other side of the card's white:
    // the white as shot is found again and the card decodes grey.
    void correctedLightsFindTheirCard_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<int>("other");
        QTest::addColumn<double>("otherKelvin");
        QTest::addColumn<double>("card");
        QTest::newRow("10 cloudy") << 10 << 6500.0 << 17 << kKelvinA << 4500.0;
        QTest::newRow("11 shade") << 11 << 7500.0 << 17 << kKelvinA << 5000.0;
        QTest::newRow("12 daylight fluorescent") << 12 << 6400.0 << 17 << kKelvinA << 4800.0;
        QTest::newRow("13 day white fluorescent") << 13 << 5050.0 << 17 << kKelvinA << 4000.0;
        QTest::newRow("15 white fluorescent") << 15 << 3450.0 << 21 << kKelvinD65 << 4500.0;
        QTest::newRow("16 warm white fluorescent") << 16 << 2925.0 << 23 << 5003.0 << 4000.0;
        QTest::newRow("14 and 15, two fluorescents") << 14 << 4150.0 << 15 << 3450.0 << 3800.0;
    }

    void correctedLightsFindTheirCard()
    {
        QFETCH(int, code);
        QFETCH(double, kelvin);
        QFETCH(int, other);
        QFETCH(double, otherKelvin);
        QFETCH(double, card);
        // The warmer light's calibration is the tungsten-like matrix.
        Lights lights;
        if (kelvin < otherKelvin)
            lights = {code, kelvin, other, otherKelvin};
        else
            lights = {other, otherKelvin, code, kelvin};
        const std::string path =
            writeGrey(card, 0, QString("card-%1.dng").arg(QTest::currentDataTag()).replace(' ', '-'), lights);
        for (const char *road : {"rawspeed", "libraw"}) {
            DecodeOptions o = options(road);
            o.whiteBalance = "as-shot";
            const DecodedPicture p = decodePlan(planDecode(path, o));
            QVERIFY(p.mosaic.dualIlluminant.present());
            const auto mean = centreMean(p);
            QVERIFY2(std::fabs(p.asShotTemperature - card) < card * 0.003 && std::fabs(p.asShotTint) < 0.3,
                     qPrintable(QString("%1: as shot %2 K %3").arg(road).arg(p.asShotTemperature).arg(p.asShotTint)));
            QVERIFY2(std::fabs(mean[0] / mean[1] - 1) < 0.01 && std::fabs(mean[2] / mean[1] - 1) < 0.01,
                     qPrintable(QString("%1: %2 %3 %4").arg(road).arg(mean[0]).arg(mean[1]).arg(mean[2])));
        }
    }

    // The iteration settles on the one white whatever the pair's order, and
    // a neutral the matrix takes to no colour is no white.
    void iterationEdges()
    {
        DualIlluminant dual;
        dual.matrix[0] = rows(fixturecamera::kColorMatrix);
        dual.temperature[0] = 6504;
        dual.matrix[1] = rows(kMatrixA);
        dual.temperature[1] = 2856;
        const auto n = neutralOf(3600, 3);
        const CameraWhite w = whiteOfNeutral(dual, identityMatrix(), {float(n[0]), float(n[1]), float(n[2])});
        QVERIFY(w.found);
        QVERIFY2(std::fabs(w.temperature - 3600) < 8 && std::fabs(w.tint - 3) < 0.2,
                 qPrintable(QString("%1 K %2").arg(w.temperature).arg(w.tint)));
        QVERIFY(!whiteOfNeutral(dual, identityMatrix(), {-1, -1, -1}).found);
    }
};

QTEST_MAIN(DualIlluminantTest)
#include "tst_dualilluminant.moc"
