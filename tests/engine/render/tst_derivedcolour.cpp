// The colour of derived DNG samples, for decodes made by hand: the camera's
// own values come back whatever white the decode balanced for, described by
// the camera's matrix and as-shot white as the reader has them; a merge's
// range is brought within the white; decodes the camera's colour cannot
// describe keep their working RGB.
#include "engine/render/DerivedFile.h"
#include "raw/DecodedPicture.h"
#include "raw/WhiteBalance.h"

#include <QtTest>

#include <algorithm>

namespace {

// The fixture camera's XYZ-to-camera matrix.
const Matrix3 kCamera =
    matrixFromRows({0.6461, -0.0907, -0.0882, -0.4300, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931});

float3 cameraWhiteOf(float3 xyz)
{
    const float3 c = kCamera * xyz;
    return {c.r / c.g, 1.0f, c.b / c.g};
}

// A decode of the camera balanced for `balanced` (camera RGB), as the plan
// makes it without a camera colour entry, shot under `asShot`.
DecodedPicture decodeBalancedFor(float3 balanced, float3 asShot)
{
    DecodedPicture p;
    p.mosaic.cameraMatrix = kCamera;
    p.mosaic.asShotNeutral[0] = asShot.r;
    p.mosaic.asShotNeutral[1] = asShot.g;
    p.mosaic.asShotNeutral[2] = asShot.b;
    const float3 xyz = inverse(kCamera) * balanced;
    p.cameraToWorking = workingFromXyz() * bradfordAdaptation(xyz * (1.0f / xyz.g), d65White()) *
                        inverse(kCamera) * diagonalMatrix(balanced.r, 1.0f, balanced.b);
    p.gains[0] = 1.0f / balanced.r;
    p.gains[2] = 1.0f / balanced.b;
    return p;
}

bool near(float3 a, float3 b)
{
    return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f;
}

QString textOf(float3 v)
{
    return QStringLiteral("%1 %2 %3").arg(v.r).arg(v.g).arg(v.b);
}

} // namespace

class TestDerivedColour : public QObject {
    Q_OBJECT

private slots:
    void cameraValuesComeBack_data()
    {
        QTest::addColumn<float3>("balanced");
        QTest::addColumn<float3>("asShot");
        QTest::addColumn<float3>("neutral");
        const float3 tungsten = cameraWhiteOf(xyzOfChromaticity(0.44757f, 0.40745f));
        const float3 daylight = cameraWhiteOf(d65White());
        QTest::newRow("decoded as shot") << tungsten << tungsten << tungsten;
        QTest::newRow("decoded for daylight") << daylight << tungsten << tungsten;
        // A neutral the decode could not use gives way to the decode's white.
        QTest::newRow("unusable as-shot white") << daylight << float3{0.0f, 1.0f, 0.6f} << daylight;
    }
    void cameraValuesComeBack()
    {
        QFETCH(float3, balanced);
        QFETCH(float3, asShot);
        QFETCH(float3, neutral);
        DecodedPicture p = decodeBalancedFor(balanced, asShot);
        p.mosaic.baselineExposure = 0.5f;
        const float3 camera{0.42f, 0.8f, 0.13f};
        const float3 back =
            cameraFromWorking(p, DecodeOptions{}) * (workingFromCamera(p, DecodeOptions{}) * camera);
        QVERIFY2(near(back, camera), qPrintable(textOf(back)));

        // A file that is no DNG: the reader's matrix unscaled, under D65,
        // and the camera's white; the baseline exposure is kept.
        const DngInfo dng = derivedDngInfo(p, DecodeOptions{}, QStringLiteral("/nonexistent/shot.cr2"));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(dng.colorMatrix[std::size_t(i)], at(kCamera, i / 3, i % 3));
        QCOMPARE(dng.illuminant, 21);
        QVERIFY(!dng.colorMatrix2 && !dng.forwardMatrix1);
        const float3 white{dng.asShotNeutral[0] / dng.asShotNeutral[1], 1.0f,
                           dng.asShotNeutral[2] / dng.asShotNeutral[1]};
        QVERIFY2(near(white, neutral), qPrintable(textOf(white) + " against " + textOf(neutral)));
        QCOMPARE(dng.baselineExposure, 0.5f);
    }

    // Samples above the recorded white (highlights a decode rebuilt) are
    // cut to it, and the recorded white becomes the file's white of 1, the
    // level kept in BaselineExposure; a white of 1 changes nothing but the
    // cut, and leaves an absent BaselineExposure absent.
    void samplesFitTheRecordedWhite_data()
    {
        QTest::addColumn<float>("baseline");
        QTest::addColumn<float>("recorded");
        QTest::addColumn<std::vector<float>>("written");
        QTest::addColumn<float>("written_baseline");
        QTest::newRow("one frame") << 0.25f << 1.0f << std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 1.0f}
                                   << 0.25f;
        QTest::newRow("without a baseline")
            << float(NAN) << 1.0f << std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 1.0f} << float(NAN);
        QTest::newRow("two stops of bracket")
            << 0.25f << 4.0f << std::vector<float>{1.0f, 0.125f, 0.0625f, 0.3125f, 0.0f, 0.5f} << 2.25f;
        // A float DNG whose reader folded a baseline of 2.654 into the samples.
        const float folded = std::exp2(2.654f);
        QTest::newRow("folded baseline")
            << 0.0f << folded
            << std::vector<float>{1.0f, 0.5f / folded, 0.25f / folded, 1.25f / folded, 0.0f, 2.0f / folded}
            << 2.654f;
    }
    void samplesFitTheRecordedWhite()
    {
        QFETCH(float, baseline);
        QFETCH(float, recorded);
        QFETCH(std::vector<float>, written);
        QFETCH(float, written_baseline);
        DngInfo dng;
        dng.baselineExposure = baseline;
        std::vector<float> rgb{7.0f, 0.5f, 0.25f, 1.25f, -0.0f, 2.0f};
        fitToRecordedWhite(rgb, dng, recorded);
        for (std::size_t i = 0; i < rgb.size(); ++i)
            QVERIFY2(
                std::fabs(rgb[i] - written[i]) < 1e-6f,
                qPrintable(QStringLiteral("sample %1: %2 against %3").arg(i).arg(rgb[i]).arg(written[i])));
        if (std::isnan(written_baseline))
            QVERIFY(std::isnan(dng.baselineExposure));
        else
            QVERIFY2(std::fabs(dng.baselineExposure - written_baseline) < 1e-5f,
                     qPrintable(QString::number(dng.baselineExposure)));
    }

    // A camera matrix without an inverse: the working RGB as decoded, with
    // the working space's matrix and a neutral of 1 1 1, named for what the
    // samples are rather than for the camera.
    void withoutTheCameraColourTheWorkingRgbStays()
    {
        DecodedPicture p = decodeBalancedFor({0.5f, 1.0f, 0.7f}, {0.5f, 1.0f, 0.7f});
        p.mosaic.cameraMatrix = Matrix3{};
        p.mosaic.make = "Maker";
        p.mosaic.model = "Camera";
        QCOMPARE(cameraFromWorking(p, DecodeOptions{}), identityMatrix());
        const DngInfo dng = derivedDngInfo(p, DecodeOptions{}, QStringLiteral("/nonexistent/shot.cr2"));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(dng.colorMatrix[std::size_t(i)], at(workingFromXyz(), i / 3, i % 3));
        QCOMPARE(dng.asShotNeutral, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
        QCOMPARE(dng.cameraModel, QStringLiteral("Halvex linear BT.2020 RGB"));
    }
};

QTEST_GUILESS_MAIN(TestDerivedColour)
#include "tst_derivedcolour.moc"
