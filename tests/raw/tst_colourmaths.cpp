// Colour temperature and tint, named lights and the white-balance matrices.

#include "raw/ColourTemperature.h"
#include "raw/WhiteBalance.h"

#include <QTest>

#include <cmath>

namespace {
// A NaN on either side makes the comparison false, so a result that is not a number fails the
// check.
bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}
bool isIdentity(const Matrix3 &m, float tolerance)
{
    const Matrix3 id = identityMatrix();
    for (int i = 0; i < 9; ++i)
        if (std::fabs(m[size_t(i)] - id[size_t(i)]) > tolerance)
            return false;
    return true;
}
} // namespace

class TestColourMaths : public QObject {
    Q_OBJECT

private slots:
    void xyFromTemperature_data()
    {
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("tint");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("tolerance");
        // Daylight lies off the black-body curve, which is why D65 needs a tint of 9.786 as well
        // as a temperature. The reverse conversion below is tested with the same four numbers.
        QTest::newRow("D65") << 6503.01 << 9.786 << 0.31271 << 0.32902 << 2e-5;
        QTest::newRow("5500 K") << 5500.0 << 0.0 << 0.33240 << 0.34085 << 2e-5;
        // The x of -1 tells the test not to check x. The tint alone lifts y from 0.34085 in the
        // row above to 0.35422, so a flipped tint sign would fail.
        QTest::newRow("5500 K, tint 20 is greener") << 5500.0 << 20.0 << -1.0 << 0.35422 << 2e-5;
    }

    void xyFromTemperature()
    {
        QFETCH(double, kelvin);
        QFETCH(double, tint);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, tolerance);
        // The leading colons are needed because this slot has the same name and hides the free
        // function inside the class. The same holds for the other calls written this way.
        const Chromaticity xy = ::xyFromTemperature(kelvin, tint);
        if (x >= 0)
            QVERIFY2(near(xy[0], x, tolerance), qPrintable(QString::number(xy[0], 'f', 6)));
        QVERIFY2(near(xy[1], y, tolerance), qPrintable(QString::number(xy[1], 'f', 6)));
    }

    void temperatureFromXy_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("tint");
        QTest::addColumn<double>("kelvinTolerance");
        QTest::newRow("D65") << 0.31271 << 0.32902 << 6503.01 << 9.786 << 1.0;
        QTest::newRow("D50") << 0.34567 << 0.3585 << 5002.0 << 9.60 << 1.0;
        // The result stops at 100000 K, which is 10 mired. The NaN tint marks a value that is not
        // checked.
        QTest::newRow("beyond the hot end") << 0.1 << 0.1 << 100000.0 << qQNaN() << 0.01;
        // The cold end is 600 mired, and 1e6 / 600 = 1666.67 K. This direction stops there, while
        // xyFromTemperature goes on below it, so colder temperatures do not survive a round trip.
        QTest::newRow("beyond the cold end") << 0.6 << 0.38 << 1666.67 << -7.1 << 0.01;
    }

    void temperatureFromXy()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, kelvin);
        QFETCH(double, tint);
        QFETCH(double, kelvinTolerance);
        double k = 0, t = 0;
        ::temperatureFromXy({float(x), float(y)}, &k, &t);
        QVERIFY2(near(k, kelvin, kelvinTolerance), qPrintable(QString::number(k, 'f', 3)));
        if (!std::isnan(tint))
            QVERIFY2(near(t, tint, 0.05), qPrintable(QString::number(t, 'f', 3)));
    }

    // Round trips, extrapolation below 1666.7 K, and a point exactly on a line.
    void conversionsTogether()
    {
        double k = 0, t = 0;
        ::temperatureFromXy(::xyFromTemperature(3000, 15), &k, &t);
        // The trip through xy is not exact: interpolation and float chromaticities leave a small
        // error, which the tolerance allows for.
        QVERIFY2(near(k, 3000.001, 0.05), qPrintable(QString::number(k, 'f', 4)));
        QVERIFY(near(t, 15.0, 0.01));
        // 1000 K extrapolates the 575-600 mired segment: beyond the 600-mired point.
        const Chromaticity at600 = ::xyFromTemperature(1e6 / 600.0, 0);
        // 1000 K is 1000 mired, so the 25-mired segment is followed to (1000 - 575) / 25 = 17
        // times its length.
        const Chromaticity at1000 = ::xyFromTemperature(1000, 0);
        // Stopping at the last point would give the same x twice, so the required gap of 0.02
        // shows that the line really was extended.
        QVERIFY(at1000[0] > at600[0] + 0.02);
        // On the 300-mired line exactly: stops there.
        ::temperatureFromXy(::xyFromTemperature(1e6 / 300.0, 0), &k, &t);
        // The point has distance zero to its line, and rounding may put it on either side. Both
        // neighbouring segments have to give 3333.33 K.
        QVERIFY(near(k, 1e6 / 300.0, 0.5));
    }

    void namedLights_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("tint");
        QTest::addColumn<double>("x");
        QTest::newRow("D50") << "D50" << 5001.8 << 9.601 << 0.34567;
        QTest::newRow("D55") << "D55" << 5501.5 << 10.011 << 0.33242;
        QTest::newRow("D65") << "D65" << 6503.01 << 9.786 << 0.31271;
        // The name says 3200, but the expected temperature is 3186.04 with a small tint, so a
        // light's name cannot be read as its temperature.
        QTest::newRow("BB3200") << "BB3200" << 3186.04 << -0.403 << 0.42336;
        // The expected x comes from the conversion itself. Such rows check that a light's x agrees
        // with its temperature and tint, not the number as such.
        QTest::newRow("T") << "T" << 2856.0 << 0.0 << double(::xyFromTemperature(2856, 0)[0]);
        QTest::newRow("TH-KG3") << "TH-KG3" << 3400.0 << 0.0 << double(::xyFromTemperature(3400, 0)[0]);
        QTest::newRow("TH-KG3-L") << "TH-KG3-L" << 3400.0 << 0.0 << double(::xyFromTemperature(3400, 0)[0]);
        QTest::newRow("K75P") << "K75P" << 5400.0 << 0.0 << double(::xyFromTemperature(5400, 0)[0]);
        // Names have to match exactly. A trailing blank, lower case or an empty name gives the
        // fallback of 5503 K without tint, which differs from the lights above and so shows that
        // nothing matched.
        QTest::newRow("trailing blank") << "D50 " << 5503.0 << 0.0 << double(::xyFromTemperature(5503, 0)[0]);
        QTest::newRow("lower case") << "d65" << 5503.0 << 0.0 << double(::xyFromTemperature(5503, 0)[0]);
        QTest::newRow("empty") << "" << 5503.0 << 0.0 << double(::xyFromTemperature(5503, 0)[0]);
    }

    void namedLights()
    {
        QFETCH(QString, name);
        QFETCH(double, kelvin);
        QFETCH(double, tint);
        QFETCH(double, x);
        const Light light = namedLight(name.toStdString());
        QVERIFY(near(light.temperature, kelvin, 0.01));
        QVERIFY(near(light.tint, tint, 0.001));
        QVERIFY(near(light.x, x, 1e-6));
    }

    void lightOfOptions_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("cameraRgb");
        QTest::addColumn<double>("kelvin");
        QTest::newRow("film, its light") << "film" << false << 3400.0;
        // The options carry no white balance from a camera, so this mode falls back to the film's
        // light, as an unknown mode does.
        QTest::newRow("as-shot takes the film light") << "as-shot" << false << 3400.0;
        QTest::newRow("unknown mode") << "moonlight" << false << 3400.0;
        QTest::newRow("lab") << "lab" << false << 5501.5;
        QTest::newRow("daylight-d55") << "daylight-d55" << false << 5501.5;
        QTest::newRow("daylight") << "daylight" << false << 6503.01;
        // This is 2850 K, not the 2856 K of the light named "T", so the two must not be merged.
        QTest::newRow("tungsten") << "tungsten" << false << 2850.0;
        QTest::newRow("tungsten-3200") << "tungsten-3200" << false << 3186.04;
        QTest::newRow("custom") << "custom" << false << 4200.0;
        // The mode is custom with 4200 K set, yet camera RGB takes the D55 light instead.
        QTest::newRow("camera RGB wins") << "custom" << true << 5501.5;
    }

    void lightOfOptions()
    {
        QFETCH(QString, mode);
        QFETCH(bool, cameraRgb);
        QFETCH(double, kelvin);
        DecodeOptions options;
        options.whiteBalance = mode.toStdString();
        // The film's light is 3400 K and the custom temperature 4200 K, so the temperature that
        // comes back tells which source was used.
        options.filmLight = "TH-KG3";
        options.temperature = 4200;
        options.tint = 7;
        options.cameraRgb = cameraRgb;
        const Light light = ::lightOfOptions(options);
        QVERIFY2(near(light.temperature, kelvin, 0.01), qPrintable(QString::number(light.temperature)));
        if (mode == "custom" && !cameraRgb) {
            QCOMPARE(light.tint, 7.0f);
            // An exact comparison works because the same function gets the same arguments on both
            // sides.
            QCOMPARE(light.y, ::xyFromTemperature(4200, 7)[1]);
        }
    }

    void adaptationMatrices()
    {
        // The same white on both sides has to cancel to the identity. This one is far from
        // daylight, so the check does not rest on a matrix that is near the identity anyway.
        const float3 white = xyzOfChromaticity(0.4, 0.4);
        QVERIFY(isIdentity(bradfordAdaptation(white, white), 1e-6f));
        QVERIFY(isIdentity(whiteShiftMatrix({0.3, 0.33}, {0.3, 0.33}), 1e-5f));
        // It maps the from-white onto the to-white.
        const float3 mapped = bradfordAdaptation(white, d65White()) * white;
        // These are the XYZ values of D65 at Y = 1: X = 0.31271 / 0.32902 = 0.95043 and Z =
        // 0.35827 / 0.32902 = 1.08890.
        QVERIFY(near(mapped.r, 0.9504285, 1e-5) && near(mapped.g, 1, 1e-5) &&
                near(mapped.b, 1.0889004, 1e-5));
        // Daylight white under a tungsten balance turns blue.
        const float3 shifted = whiteShiftMatrix({0.31271f, 0.32902f}, {0.42336f, 0.39895f}) * float3{1, 1, 1};
        // The scene's light is the first argument and the balance the second. Swapping them would
        // lower blue and raise red, so these numbers also fix the order.
        QVERIFY2(near(shifted.r, 0.709, 0.002) && near(shifted.g, 1.085, 0.002) &&
                     near(shifted.b, 2.522, 0.005),
                 qPrintable(QString("%1 %2 %3").arg(shifted.r).arg(shifted.g).arg(shifted.b)));
    }

    void temperatureTintOfNeutral()
    {
        const Matrix3 C =
            matrixFromRows({0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931});
        // The test works backwards: it picks a light, computes what the camera records of it and
        // asks for 4000 K and tint 5 back.
        const Chromaticity xy = ::xyFromTemperature(4000, 5);
        const float3 camera = C * xyzOfChromaticity(xy[0], xy[1]);
        // The gains differ between channels, so a result that failed to divide them out again
        // would miss the temperature.
        const float3 gains{2.0f, 1.0f, 1.5f};
        // A decode matrix that is the identity on gain-balanced camera RGB.
        const Matrix3 cameraToWorking = identityMatrix();
        double k = -1, t = -1;
        QVERIFY(::temperatureTintOfNeutral(camera * gains, cameraToWorking, gains, nullptr, C, {}, &k, &t));
        QVERIFY2(near(k, 4000, 2) && near(t, 5, 0.1), qPrintable(QString("%1 %2").arg(k).arg(t)));

        // Refusals leave the out-values untouched.
        k = t = -1;
        // Blue is almost zero, too little to give a usable chromaticity, so the call has to return
        // false.
        QVERIFY(!::temperatureTintOfNeutral({1.0f, 1.0f, 0.00005f}, cameraToWorking, {1, 1, 1}, nullptr, C, {},
                                            &k, &t));
        // A gain of zero cannot be divided out again, so this is refused as well.
        QVERIFY(!::temperatureTintOfNeutral({1, 1, 1}, cameraToWorking, {1, 0, 1}, nullptr, C, {}, &k, &t));
        // No real temperature is -1, so finding it here shows that neither refusal wrote a result.
        QCOMPARE(k, -1.0);
        QCOMPARE(t, -1.0);
    }
};

QTEST_GUILESS_MAIN(TestColourMaths)
#include "tst_colourmaths.moc"
