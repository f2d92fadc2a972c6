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

    // A merge reaching 5 times the white is brought down by 8, a power of
    // two, and says so on top of the source's baseline; one within the
    // white stays as it is.
    void mergedRangeKeptWithinTheWhite()
    {
        DngInfo dng;
        dng.baselineExposure = 0.25f;
        std::vector<float> rgb{5.0f, 0.5f, 0.25f, 1.0f, 0.0f, 2.0f};
        keepWithinWhite(rgb, dng);
        QCOMPARE(rgb, (std::vector<float>{0.625f, 0.0625f, 0.03125f, 0.125f, 0.0f, 0.25f}));
        QCOMPARE(dng.baselineExposure, 3.25f);

        DngInfo plain;
        std::vector<float> within{1.0f, 0.5f, 0.0f};
        keepWithinWhite(within, plain);
        QCOMPARE(within, (std::vector<float>{1.0f, 0.5f, 0.0f}));
        QVERIFY(std::isnan(plain.baselineExposure));
    }

    // A camera matrix without an inverse: the working RGB as decoded, with
    // the working space's matrix and a neutral of 1 1 1.
    void withoutTheCameraColourTheWorkingRgbStays()
    {
        DecodedPicture p = decodeBalancedFor({0.5f, 1.0f, 0.7f}, {0.5f, 1.0f, 0.7f});
        p.mosaic.cameraMatrix = Matrix3{};
        QCOMPARE(cameraFromWorking(p, DecodeOptions{}), identityMatrix());
        const DngInfo dng = derivedDngInfo(p, DecodeOptions{}, QStringLiteral("/nonexistent/shot.cr2"));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(dng.colorMatrix[std::size_t(i)], at(workingFromXyz(), i / 3, i % 3));
        QCOMPARE(dng.asShotNeutral, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    }
};

QTEST_GUILESS_MAIN(TestDerivedColour)
#include "tst_derivedcolour.moc"
