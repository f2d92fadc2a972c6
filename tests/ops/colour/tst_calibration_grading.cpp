// Calibration matrix and grading curves: the matrix's golden rows, white kept,
// the grading curve shapes, and hostile recipe values.
#include "ops/colour/Calibration.h"
#include "ops/colour/GradingCurves.h"
#include "platform/Matrix3.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
using Nine = Matrix3;
using Three = std::array<float, 3>;
// The nine values are compared by position, and in matrixKeepsWhite indices j, 3 + j and 6 + j
// together must sum to 1.
const Nine identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The negated comparison matters: a NaN in either matrix makes the difference NaN, every
// comparison with it is false, and the matrices count as different. With tolerance 0 the entries
// must be equal.
bool near(const Nine &a, const Nine &b, float tolerance)
{
    for (std::size_t i = 0; i < 9; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

// Four decimals serve the failure message only. In a row with tolerance 0 the two printed matrices
// can look alike and still differ in later digits.
QString text(const Nine &m)
{
    QStringList s;
    for (float v : m)
        s << QString::number(v, 'f', 4);
    return s.join(' ');
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot named with _data fills the table
// for the slot of the same name without it. The column names given there must match the QFETCH
// names.
class CalibrationGradingTest : public QObject {
    Q_OBJECT

private slots:
    void matrix_data()
    {
        QTest::addColumn<Calibration>("calibration");
        QTest::addColumn<Nine>("expected");
        QTest::addColumn<float>("tolerance");
        QTest::newRow("neutral is the exact identity") << Calibration{} << identity << 0.0f;
        Calibration red;
        red.redHue = 50;
        // Each column sums to 1, which is what keeps white: 0.1645 + 0.8355 + 0 and -0.1413 + 0 +
        // 1.1413. The figures carry four decimals, hence the tolerance of 2e-4 below.
        const Nine golden{1, 0.1645f, -0.1413f, 0, 0.8355f, 0, 0, 0, 1.1413f};
        QTest::newRow("red hue 50") << red << golden << 2e-4f;
        // The row above already holds its own copy of red, so changing the variable here leaves
        // the hue 50 case as it was.
        red.redHue = 1e300;
        Calibration red100;
        red100.redHue = 100;
        QTest::newRow("1e300 acts as 100") << red << calibrationMatrix(red100) << 0.0f;
        Calibration grey;
        grey.greenSaturation = -100; // green turns grey: white can only be kept with a negative scale
        QTest::newRow("grey primary gives the identity") << grey << identity << 0.0f;
        Calibration hostile;
        hostile.redHue = kNotANumber;
        hostile.greenSaturation = -kInfinite;
        hostile.blueHue = kInfinite;
        // Only the two infinite sliders are set here. The red hue stays at its default, which is
        // how the expected matrix says that NaN counts as 0.
        Calibration ends;
        ends.greenSaturation = -100;
        ends.blueHue = 100;
        QTest::newRow("NaN counts as 0, infinities as the ends")
            << hostile << calibrationMatrix(ends) << 0.0f;
        Calibration notANumber;
        notANumber.shadowsTint = kNotANumber;
        notANumber.redSaturation = kNotANumber;
        QTest::newRow("all NaN is neutral") << notANumber << identity << 0.0f;
    }
    void matrix()
    {
        QFETCH(Calibration, calibration);
        QFETCH(Nine, expected);
        QFETCH(float, tolerance);
        const Nine m = calibrationMatrix(calibration);
        QVERIFY2(near(m, expected, tolerance), qPrintable(text(m) + " vs " + text(expected)));
    }

    // Whatever the sliders, the rows sum to white and red turns toward green
    // for a positive hue.
    void matrixKeepsWhite()
    {
        // Four sliders move at once so that their combined effect is tested: v = 30 gives red hue
        // 30, green hue -15, blue saturation 10 and green saturation 40.
        for (double v : {-100.0, -60.0, -20.0, 30.0, 70.0, 100.0}) {
            Calibration c;
            c.redHue = v;
            c.greenHue = -v / 2;
            c.blueSaturation = v / 3;
            c.greenSaturation = 40;
            const Nine m = calibrationMatrix(c);
            for (int j = 0; j < 3; ++j)
                QVERIFY(std::fabs(m[std::size_t(j)] + m[std::size_t(3 + j)] + m[std::size_t(6 + j)] - 1) <
                        1e-5f);
            QCOMPARE(m[1] > 0, v > 0); // red's green share follows the hue's sign
        }
    }

    // The ramp holds three planes of n values one after the other, entry i being i / (n - 1).
    // Dividing by 4095 and not 4096 is what brings the last entry of each plane to 1.
    void identityRamps()
    {
        QVERIFY(identityRamp(0).empty());
        const std::vector<float> r = identityRamp(4096);
        QCOMPARE(r.size(), std::size_t(3 * 4096));
        for (std::size_t plane = 0; plane < 3; ++plane) {
            QCOMPARE(r[plane * 4096], 0.0f);
            QCOMPARE(r[plane * 4096 + 1], 1.0f / 4095.0f);
            QCOMPARE(r[plane * 4096 + 2048], 2048.0f / 4095.0f);
            QCOMPARE(r[plane * 4096 + 4095], 1.0f);
        }
    }

    void wheelOffsets_data()
    {
        QTest::addColumn<GradeWheel>("wheel");
        QTest::addColumn<Three>("expected");
        // Full saturation spreads 0.18 over the channels: red gains 0.12 while green and blue lose
        // 0.06 each. The three offsets sum to 0, so a wheel without lift tints but adds nothing
        // overall.
        const float a = 0.18f;
        QTest::newRow("red, full") << GradeWheel{0, 100, 0} << Three{a * 2 / 3, -a / 3, -a / 3};
        QTest::newRow("-30 is 330") << GradeWheel{-30, 100, 0} << gradeWheelOffset({330, 100, 0});
        QTest::newRow("saturation above 100 is 100")
            << GradeWheel{120, 250, 0} << gradeWheelOffset({120, 100, 0});
        // With saturation 0 the hue of 77 has no say, and a lift of 50 adds the same 0.075 to each
        // channel.
        QTest::newRow("saturation 0 is a pure lift")
            << GradeWheel{77, 0, 50} << Three{0.075f, 0.075f, 0.075f};
        QTest::newRow("hostile hue and lift")
            << GradeWheel{kNotANumber, 50, kInfinite} << gradeWheelOffset({0, 50, 100});
        // An angle has no end to clamp to, so an infinite wheel hue becomes 0, unlike the infinite
        // calibration hue above, which goes to its slider's end.
        QTest::newRow("infinite hue counts as 0")
            << GradeWheel{-kInfinite, 100, 0} << gradeWheelOffset({0, 100, 0});
    }
    void wheelOffsets()
    {
        QFETCH(GradeWheel, wheel);
        QFETCH(Three, expected);
        const Three o = gradeWheelOffset(wheel);
        for (std::size_t c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(o[c] - expected[c]) < 1e-6f, qPrintable(QString::number(o[c])));
    }

    // Curve shapes: the shadows tint goes magenta in the dark end only, the
    // balance moves the transition, the ends stay within 0..1.
    void rampShapes()
    {
        const int n = 4096;
        std::vector<float> neutral = identityRamp(n);
        std::vector<float> curves = neutral;
        gradeRamp(curves, n, ColorGrade{}, 0);
        // Exact equality is intended: a default grade with tint 0 must not even round the ramp
        // differently.
        QVERIFY(curves == neutral);

        curves = neutral;
        gradeRamp(curves, n, ColorGrade{}, 100);
        const std::size_t dark = 200, light = 3900; // input about 0.05 and 0.95
        // Offsets 0, n and 2 * n select the red, green and blue planes. Red and blue rising while
        // green falls is the magenta cast.
        QVERIFY(curves[dark] > neutral[dark] && curves[2 * n + dark] > neutral[2 * n + dark]);
        QVERIFY(curves[n + dark] < neutral[n + dark]);
        QCOMPARE(curves[0], 0.025f);
        QCOMPARE(curves[light], neutral[light]);
        QCOMPARE(curves[2 * n + light], neutral[2 * n + light]);

        // Both ends are pushed outward. The highlights wheel offers red 0.12 from its colour and
        // 0.15 from its lift, so the top of the red ramp would pass 1 if the result were not
        // limited. A NaN would fail the range check too.
        ColorGrade lift;
        lift.highlights = {0, 100, 100};
        lift.shadows = {180, 100, -100};
        curves = neutral;
        gradeRamp(curves, n, lift, -1e300);
        for (float v : curves)
            QVERIFY(v >= 0 && v <= 1);
        QCOMPARE(curves[n - 1], 1.0f);

        // Balance +100 makes an input of 0.4 count fully as shadows.
        ColorGrade shadows;
        shadows.shadows = {0, 0, 100};
        shadows.blending = 0;
        // Gives the change gradeRamp makes to the red plane at the entry nearest to input. For 0.4
        // that is entry 1638, whose ungraded value 1638 / 4095 is subtracted. Red alone is enough
        // because the wheel used here has saturation 0 and shifts the channels alike.
        const auto at = [&](const ColorGrade &g, double input) {
            std::vector<float> c = identityRamp(n);
            gradeRamp(c, n, g, 0);
            return c[std::size_t(std::lround(input * (n - 1)))] -
                   float(std::lround(input * (n - 1))) / (n - 1);
        };
        // With balance 0 the shadows end at 0.27, so 0.4 gets none of the lift. At balance 100 the
        // same input gets all of it, 0.15.
        QVERIFY(std::fabs(at(shadows, 0.4)) < 1e-6f);
        shadows.balance = 100;
        QVERIFY(std::fabs(at(shadows, 0.4) - 0.15f) < 1e-6f);
        // Blending 0: the transition from shadows is 0.04 wide and starts at 0.23.
        shadows.balance = 0;
        // The two inputs sit just outside the transition: 0.229 still has the full lift and 0.271,
        // past 0.23 + 0.04, has none.
        QVERIFY(std::fabs(at(shadows, 0.229) - 0.15f) < 1e-6f);
        QVERIFY(std::fabs(at(shadows, 0.271)) < 1e-6f);
    }

    void rampRefusesShortVectors()
    {
        ColorGrade g;
        g.midtones = {0, 100, 50};
        // Ten entries in three planes need 30 values and this vector has 29. The midtones wheel is
        // set so that a ramp that was processed would show a change.
        std::vector<float> shortOne(3 * 10 - 1, 0.5f);
        gradeRamp(shortOne, 10, g, 0);
        QVERIFY(std::all_of(shortOne.begin(), shortOne.end(), [](float v) { return v == 0.5f; }));
        // Here the length fits, but a single entry leaves n - 1 = 0 as the ramp's divisor, so the
        // vector has to come back untouched, as it must for a negative count.
        std::vector<float> one(3, 0.5f);
        gradeRamp(one, 1, g, 0);
        QVERIFY(one == std::vector<float>(3, 0.5f));
        gradeRamp(one, -7, g, 0);
        QVERIFY(one == std::vector<float>(3, 0.5f));
    }
};

QTEST_APPLESS_MAIN(CalibrationGradingTest)
#include "tst_calibration_grading.moc"
