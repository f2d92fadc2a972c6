// The shared per-value maths: the two unit clamps differ only where callers
// rely on it (not-a-number, negative zero), the curves meet their known values.
#include "platform/ScalarMaths.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Signs and not-a-number need their own checks, since -0.0f == 0.0f is true and a not-a-number
// equals nothing, itself included.
class TestScalarMaths : public QObject {
    Q_OBJECT

private slots:
    void clampsTellNotANumberAndNegativeZeroApart()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QCOMPARE(maths::clamp01(nan), 0.0f);
        QVERIFY(!std::signbit(maths::clamp01(-0.0f)));
        QVERIFY(std::isnan(maths::clampUnit(nan)));
        QVERIFY(std::signbit(maths::clampUnit(-0.0f)));
        // Below, inside, on the edge and above: for ordinary values both clamps agree, and so do
        // the float and double forms.
        for (const float x : {-2.0f, 0.25f, 1.0f, 3.0f}) {
            QCOMPARE(maths::clamp01(x), maths::clampUnit(x));
            QCOMPARE(maths::clamp01(double(x)), double(maths::clamp01(x)));
        }
        QVERIFY(std::isnan(maths::smoothstep(nan)));
    }

    void smoothstepRampsBetweenItsEdges()
    {
        QCOMPARE(maths::smoothstep(1.0f, 3.0f, 0.5f), 0.0f);
        // 2 lies halfway from 1 to 3, so t = 0.5 and t * t * (3 - 2t) = 0.25 * 2 = 0.5.
        QCOMPARE(maths::smoothstep(1.0f, 3.0f, 2.0f), 0.5f);
        QCOMPARE(maths::smoothstep(1.0f, 3.0f, 5.0f), 1.0f);
        QCOMPARE(maths::smoothstep(0.25), 0.15625);
        // 2 * 2 * (3 - 4) = -4: callers must bring the value into 0..1 themselves.
        QCOMPARE(maths::smoothCubic(2.0f), -4.0f); // not clamped
    }

    void srgbCurveMeetsItsKnownValuesAndInverts()
    {
        QVERIFY(std::abs(maths::srgbEncode(1.0) - 1.0) < 1e-12);
        QVERIFY(std::abs(maths::srgbEncode(0.18) - 0.4613561) < 1e-6);
        QVERIFY(std::abs(maths::srgbEncode(0.0031308f) - 0.04045f) < 1e-6f); // the two pieces meet
        // 0.001 lies on the straight piece near black, the others on the power piece, so both
        // inverses are tried.
        for (const float v : {0.001f, 0.05f, 0.5f, 0.9f})
            QVERIFY(std::abs(maths::srgbDecode(maths::srgbEncode(v)) - v) < 1e-6f);
    }

    void luminanceOfGreyIsTheGrey()
    {
        QVERIFY(std::abs(maths::luminance(0.5, 0.5, 0.5) - 0.5) < 1e-12);
        const float pixel[3] = {0.0f, 1.0f, 0.0f};
        // With green alone at 1, the result is the green weight itself.
        QCOMPARE(maths::luminance(pixel), 0.678f);
    }
};

QTEST_GUILESS_MAIN(TestScalarMaths)
#include "tst_scalarmaths.moc"
