// The colour of derived DNG samples, for decodes made by hand: a grey under
// the camera's as-shot white comes out equal in every channel whatever white
// the decode balanced for, the matrix keeps the scale the writer gives it, and
// decodes the camera's colour cannot describe keep their working RGB.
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

float spread(float3 v)
{
    return std::max({v.r, v.g, v.b}) / std::min({v.r, v.g, v.b});
}

float brightestD65Response(const MatrixRows<float> &m)
{
    const float3 r = matrixFromRows<float, float>(m) * float3{0.95047f, 1.0f, 1.08883f};
    return std::max({r.r, r.g, r.b});
}

} // namespace

class TestDerivedColour : public QObject {
    Q_OBJECT

private slots:
    void greyUnderTheAsShotWhiteIsEqual_data()
    {
        QTest::addColumn<float3>("balanced");
        QTest::addColumn<float3>("asShot");
        QTest::addColumn<float3>("grey");
        const float3 tungsten = cameraWhiteOf(xyzOfChromaticity(0.44757f, 0.40745f));
        const float3 daylight = cameraWhiteOf(d65White());
        QTest::newRow("decoded as shot") << tungsten << tungsten << tungsten;
        QTest::newRow("decoded for daylight") << daylight << tungsten << tungsten;
        // A neutral the decode would refuse gives way to the decode's white.
        QTest::newRow("unusable as-shot white") << daylight << float3{0.01f, 1.0f, 0.6f} << daylight;
    }
    void greyUnderTheAsShotWhiteIsEqual()
    {
        QFETCH(float3, balanced);
        QFETCH(float3, asShot);
        QFETCH(float3, grey);
        const DecodedPicture p = decodeBalancedFor(balanced, asShot);
        const DerivedColour colour = derivedColourOf(p, DecodeOptions{});
        const float3 samples = colour.fromWorking * (workingFromCamera(p, DecodeOptions{}) * grey);
        QVERIFY2(spread(samples) < 1.001f,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(samples.r).arg(samples.g).arg(samples.b)));
        // The matrix, applied to the camera's white, answers a grey too: the
        // neutral of 1 1 1 is that white.
        const float3 white = matrixFromRows<float, float>(colour.colorMatrix) * (inverse(kCamera) * grey);
        QVERIFY(spread(white) < 1.001f);
        QVERIFY(std::fabs(brightestD65Response(colour.colorMatrix) - 1.0f) < 1e-5f);
    }

    // A camera matrix without an inverse: the working RGB as decoded, with
    // the working space's matrix.
    void withoutTheCameraColourTheWorkingRgbStays()
    {
        DecodedPicture p = decodeBalancedFor({0.5f, 1.0f, 0.7f}, {0.5f, 1.0f, 0.7f});
        p.mosaic.cameraMatrix = Matrix3{};
        const DerivedColour colour = derivedColourOf(p, DecodeOptions{});
        QCOMPARE(colour.fromWorking, identityMatrix());
        for (int i = 0; i < 9; ++i)
            QCOMPARE(colour.colorMatrix[std::size_t(i)], at(workingFromXyz(), i / 3, i % 3));
    }
};

QTEST_GUILESS_MAIN(TestDerivedColour)
#include "tst_derivedcolour.moc"
