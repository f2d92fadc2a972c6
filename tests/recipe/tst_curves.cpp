// Point curves: cleaning up, the monotone spline, the parametric curve, the
// GPU curve tables and the JSON form.

#include "recipe/CurveMath.h"
#include "recipe/CurvesJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "RecipeTestUtil.h"
#include <cmath>
#include <limits>

// Follows tone curves from loose points to the finished tables. Points are first cleaned by
// normalizeCurve, then run through a monotone spline, and curveTables samples the result into
// blocks of 4096 floats, with a parametric curve worked in when one is passed. The JSON tests show
// the other side: points are stored and read back as they are, and cleaning is left to the code
// that uses them. The metatypes let both curve types travel through data columns.
Q_DECLARE_METATYPE(PointCurve)
Q_DECLARE_METATYPE(ParametricCurve)

namespace {

// Ten digits are needed to tell the test points apart: with the default six, 0.5000001 would print
// as 0.5.
QByteArray describe(const PointCurve &c)
{
    QByteArray out;
    for (const PointD &p : c)
        out += "(" + QByteArray::number(p.x, 'g', 10) + ", " + QByteArray::number(p.y, 'g', 10) + ") ";
    return out;
}

} // namespace

class TestCurves : public QObject {
    Q_OBJECT

private slots:
    // Rows cover points that are not finite, order, clamping and merging by x. If fewer than two
    // points are left at the end, the straight curve takes their place.
    void normalize_data()
    {
        QTest::addColumn<PointCurve>("input");
        QTest::addColumn<PointCurve>("expected");
        const PointCurve straight{{0, 0}, {1, 1}};
        QTest::newRow("empty") << PointCurve{} << straight;
        QTest::newRow("one point") << PointCurve{PointD{0.5, 0.2}} << straight;
        // The two points lie 0.0000001 apart in x and merge, and the count is judged after that,
        // so one remaining point means straight.
        QTest::newRow("all merge into one") << PointCurve{{0.5, 0.2}, {0.5000001, 0.3}} << straight;
        // A gap of 0.0000005 merges and the later point replaces the earlier one whole, its x
        // included. In the next row a gap of 0.000002 is wide enough to keep both.
        QTest::newRow("near-equal x: later wins") << PointCurve{{0, 0}, {0.3, 0.2}, {0.3000005, 0.5}, {1, 1}}
                                                  << PointCurve{{0, 0}, {0.3000005, 0.5}, {1, 1}};
        QTest::newRow("x one millionth apart stay")
            << PointCurve{{0, 0}, {0.3, 0.2}, {0.300002, 0.5}, {1, 1}}
            << PointCurve{{0, 0}, {0.3, 0.2}, {0.300002, 0.5}, {1, 1}};
        QTest::newRow("clamped") << PointCurve{{0, 0}, {1.4, -0.2}} << PointCurve{{0, 0}, {1, 0}};
        QTest::newRow("NaN dropped") << PointCurve{{0, 0}, {notANumber, 0.5}, {0.5, notANumber}, {1, 1}}
                                     << straight;
        // An infinite x is removed and not clamped to 1.
        QTest::newRow("infinity dropped")
            << PointCurve{{0, 0}, {std::numeric_limits<double>::infinity(), 0.5}, {0.4, 0.6}, {1, 1}}
            << PointCurve{{0, 0}, {0.4, 0.6}, {1, 1}};
        QTest::newRow("sorted") << PointCurve{{1, 1}, {0.5, 0.7}, {0, 0}}
                                << PointCurve{{0, 0}, {0.5, 0.7}, {1, 1}};
        // The sort has to be stable: (0.5, 0.1) stays ahead of (0.5, 0.9), so the later 0.9 wins
        // the merge. Otherwise either could win.
        QTest::newRow("equal x keep their order")
            << PointCurve{{0, 0}, {0.5, 0.1}, {1, 1}, {0.5, 0.9}} << PointCurve{{0, 0}, {0.5, 0.9}, {1, 1}};
        // Sorted by the stored x before clamping: 1.4 comes after 1.2 and wins.
        QTest::newRow("sort before clamp")
            << PointCurve{{1.4, 0.2}, {1.2, 0.8}, {0, 0}} << PointCurve{{0, 0}, {1, 0.2}};
    }

    // Exact comparison works because the expected coordinates are either taken over unchanged or
    // clamped to 0 or 1, not calculated.
    void normalize()
    {
        QFETCH(PointCurve, input);
        QFETCH(PointCurve, expected);
        const PointCurve actual = normalizeCurve(input);
        QVERIFY2(actual == expected, describe(actual).constData());
    }

    // Lying on the diagonal is not enough. A spline is level outside its end points, so a curve
    // that starts at 0.001 or ends at 0.999 is not the identity.
    void straightness_data()
    {
        QTest::addColumn<PointCurve>("curve");
        QTest::addColumn<bool>("straight");
        QTest::newRow("identity with a middle point") << PointCurve{{0, 0}, {0.5, 0.5}, {1, 1}} << true;
        QTest::newRow("starts after 0") << PointCurve{{0.001, 0.001}, {1, 1}} << false;
        QTest::newRow("ends before 1") << PointCurve{{0, 0}, {0.999, 0.999}} << false;
        // This row and the next enclose the tolerance: 1e-7 off the diagonal counts as a bend,
        // 1e-10 does not.
        QTest::newRow("off by 1e-7") << PointCurve{{0, 0}, {0.5, 0.5000001}, {1, 1}} << false;
        QTest::newRow("off by 1e-10") << PointCurve{{0, 0}, {0.5, 0.5000000001}, {1, 1}} << true;
        QTest::newRow("empty normalises to straight") << PointCurve{} << true;
        QTest::newRow("clamped onto the identity") << PointCurve{{-0.5, -0.5}, {1.5, 1.5}} << true;
        QTest::newRow("lifted") << PointCurve{{0, 0.1}, {1, 1}} << false;
    }

    void straightness()
    {
        QFETCH(PointCurve, curve);
        QFETCH(bool, straight);
        QCOMPARE(isStraightCurve(curve), straight);
    }

    void printCurvesStraightAndChannels()
    {
        PrintCurves curves;
        // The variable has the same name as the namespace. In front of :: the compiler does not
        // consider variables, so curves:: still means the namespace.
        QVERIFY(curves::isStraight(curves));
        curves.luma = {{0, 0.2}, {1, 1}};
        QVERIFY(!curves::isStraight(curves));
        // Addresses are compared because the untouched channels hold equal curves; comparing
        // values would not show which one came back. Indexes outside the range, 9 and -1, fall to
        // luma.
        QCOMPARE(&curves::channel(curves, 0), &curves.rgb);
        QCOMPARE(&curves::channel(curves, 3), &curves.blue);
        QCOMPARE(&curves::channel(curves, 4), &curves.luma);
        QCOMPARE(&curves::channel(curves, 9), &curves.luma);
        QCOMPARE(&curves::channel(curves, -1), &curves.luma);
    }

    void splineThroughKnots()
    {
        // Slopes worked by hand: interior 0.64, first 2.2, last clipped to 0.
        const MonotoneCurve curve({{0, 0}, {0.5, 0.8}, {1, 1}});
        QCOMPARE(curve.evaluate(0.5), 0.8);
        // The secants are 1.6 and 0.4. Their harmonic mean gives 0.64, and the first end slope is
        // 1.5 * 1.6 - 0.5 * 0.4 = 2.2. Halfway through a segment the spline is the mean of its
        // ends plus width / 8 times the slope difference: 0.4 + 0.0625 * (2.2 - 0.64) = 0.4975.
        QVERIFY(qAbs(curve.evaluate(0.25) - 0.4975) < 1e-12);
        // Likewise 0.9 + 0.0625 * (0.64 - 0) = 0.94; the last slope would be -0.2 and is clipped
        // to 0 so the curve cannot overshoot.
        QVERIFY(qAbs(curve.evaluate(0.75) - 0.94) < 1e-12);
        double previous = -1;
        for (int i = 0; i <= 1000; ++i) {
            const double y = curve.evaluate(i / 1000.0);
            QVERIFY2(y >= previous && y <= 1, qPrintable(QString::number(i)));
            previous = y;
        }
    }

    // With two points the spline is a straight line between them. Outside it holds the nearer end
    // value, and NaN gives the first one.
    void splineEndsAndSegments()
    {
        const MonotoneCurve two({{0.2, 0.2}, {0.8, 0.6}});
        QVERIFY(qAbs(two.evaluate(0.5) - 0.4) < 1e-12);
        QCOMPARE(two.evaluate(0.0), 0.2);
        QCOMPARE(two.evaluate(1.0), 0.6);
        QCOMPARE(two.evaluate(notANumber), 0.2);

        // A peak: the slope at it is 0, so the spline never goes above 1.
        const MonotoneCurve peak({{0, 0}, {0.5, 1}, {1, 0}});
        QCOMPARE(peak.evaluate(0.5), 1.0);
        for (int i = 0; i <= 100; ++i) {
            const double y = peak.evaluate(i / 100.0);
            QVERIFY(y >= 0 && y <= 1);
        }
        // Built from the normalised curve: NaN points are gone.
        const MonotoneCurve cleaned({{1, 1}, {notANumber, 3}, {0, 0}});
        QVERIFY(qAbs(cleaned.evaluate(0.3) - 0.3) < 1e-12);
    }

    // The fields are highlights, lights, darks, shadows, then three splits in percent. An amount
    // of 100 moves the peak of its band by 0.1, so -50 takes 0.625 to 0.575. Bands begin and end
    // at the middle between two splits or at 0 and 1, where the shift is 0.
    void parametric_data()
    {
        QTest::addColumn<ParametricCurve>("curve");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("all amounts 0") << ParametricCurve{} << 0.37 << 0.37;
        // Default splits: highlights on (0.625, 1), peak at 0.8125.
        QTest::newRow("highlights peak") << ParametricCurve{100, 0, 0, 0, 25, 50, 75} << 0.8125 << 0.9125;
        QTest::newRow("white stays white") << ParametricCurve{100, 0, 0, 0, 25, 50, 75} << 1.0 << 1.0;
        QTest::newRow("lights peak") << ParametricCurve{0, -50, 0, 0, 25, 50, 75} << 0.625 << 0.575;
        QTest::newRow("darks peak") << ParametricCurve{0, 0, 100, 0, 25, 50, 75} << 0.375 << 0.475;
        QTest::newRow("black stays black") << ParametricCurve{0, 0, 0, 100, 25, 50, 75} << 0.0 << 0.0;
        // split1 2 counts as 5 %: shadows on (0, 0.275), peak at 0.1375.
        QTest::newRow("split1 held at 5") << ParametricCurve{0, 0, 0, 100, 2, 50, 75} << 0.1375 << 0.2375;
        // split2 pushed to 5 above split1 (50), split3 to 5 above that (55).
        QTest::newRow("splits pushed apart") << ParametricCurve{100, 0, 0, 0, 45, 30, 40} << 0.7625 << 0.8625;
        // Ten times the usual amount shifts by 1.0. The result may leave 0 to 1 here, and
        // curveTables has to keep its entries inside.
        QTest::newRow("not clamped") << ParametricCurve{1000, 0, 0, 0, 25, 50, 75} << 0.8125 << 1.8125;
    }

    void parametric()
    {
        QFETCH(ParametricCurve, curve);
        QFETCH(double, x);
        QFETCH(double, expected);
        QVERIFY2(qAbs(curves::apply(curve, x) - expected) < 1e-12,
                 qPrintable(QString::number(curves::apply(curve, x))));
    }

    // Three blocks of 4096 make 12288 entries, and entry i stands for the input i / 4095. A
    // straight luma curve adds no block.
    void tablesStraight()
    {
        const std::vector<float> table = curveTables(PrintCurves{}, nullptr);
        QCOMPARE(table.size(), size_t(12288));
        for (int block = 0; block < 3; ++block)
            for (int i = 0; i < 4096; i += 7)
                QVERIFY(qAbs(table[size_t(block * 4096 + i)] - i / 4095.0) < 1e-6);
        // A parametric curve with all amounts 0 leaves the table as it is.
        const ParametricCurve idle{0, 0, 0, 0, 10, 60, 90};
        QVERIFY(curveTables(PrintCurves{}, &idle) == table);
    }

    // A bent luma curve adds a fourth block at 12288. It is not multiplied into the colours: red
    // ends at its own 0.5, not at 0.25, and green stays at 1.
    void tablesChannelsAndLuma()
    {
        PrintCurves curves;
        curves.red = {{0, 0}, {1, 0.5}};
        curves.luma = {{0, 0}, {1, 0.5}};
        const std::vector<float> table = curveTables(curves, nullptr);
        QCOMPARE(table.size(), size_t(16384));
        QVERIFY(qAbs(table[4095] - 0.5f) < 1e-6f);        // red block
        QVERIFY(qAbs(table[4096 + 4095] - 1.0f) < 1e-6f); // green block
        QVERIFY(qAbs(table[12288 + 2048] - 0.5 * 2048 / 4095) < 1e-6);
        QVERIFY(qAbs(table[12288 + 4095] - 0.5f) < 1e-6f);
    }

    void tablesNeverFallWithParametric()
    {
        // A strong negative highlight bump on a narrow band would bend the
        // composite back down; the table holds it level instead.
        const ParametricCurve bend{-100, 0, 0, 0, 45, 80, 95};
        // Proves that the raw curve really falls here; without that the loop below would pass for
        // any table.
        QVERIFY(curves::apply(bend, 0.95) < curves::apply(bend, 0.9));
        const std::vector<float> table = curveTables(PrintCurves{}, &bend);
        QCOMPARE(table.size(), size_t(12288));
        for (int i = 1; i < 4096; ++i)
            QVERIFY2(table[size_t(i)] >= table[size_t(i - 1)], qPrintable(QString::number(i)));
        QCOMPARE(table[4095], 1.0f);

        // The highlight band is 0.875 to 1, so the raw peak reaches 0.9375 + 0.1 = 1.0375 and the
        // table must limit it.
        const ParametricCurve lift{100, 0, 0, 0, 45, 80, 95};
        for (float v : curveTables(PrintCurves{}, &lift))
            QVERIFY(v >= 0 && v <= 1);
    }

    // Straight colour channels are written, but a straight luma is left out, which is why the
    // first key list has four names.
    void jsonWrite()
    {
        PrintCurves curves;
        curves.red = {{0.7, 0.2}, {0, 0.1}}; // stored as they are, not normalised
        QJsonObject json = printCurvesToJson(curves);
        QCOMPARE(json.keys(), (QStringList{"blue", "green", "red", "rgb"}));
        QCOMPARE(json.value("red").toArray(),
                 (QJsonArray{QJsonObject{{"x", 0.7}, {"y", 0.2}}, QJsonObject{{"x", 0}, {"y", 0.1}}}));
        curves.luma = {{0, 0}, {0.5, 0.6}, {1, 1}};
        json = printCurvesToJson(curves);
        QVERIFY(json.contains("luma"));
        // Red is still unsorted and lacks an end at 1, so equality also shows that reading does
        // not normalise.
        QCOMPARE(printCurvesFromJson(json), curves);
    }

    // Reading never fails. A channel of the wrong type becomes straight, while a broken point is
    // kept with 0 for whatever is missing or not a number, so the four red entries stay four.
    void jsonRead()
    {
        const auto read = [](const char *text) {
            return printCurvesFromJson(QJsonDocument::fromJson(text).object());
        };
        QCOMPARE(read("{}"), PrintCurves{});
        const PrintCurves odd =
            read(R"({"rgb": "x", "red": [{"x": 0.2}, {"y": 0.5}, 3, {"x": "1", "y": 1}]})");
        QCOMPARE(odd.rgb, straightPointCurve());
        QCOMPARE(odd.red, (PointCurve{{0.2, 0}, {0, 0.5}, {0, 0}, {0, 1}}));
        QCOMPARE(odd.luma, straightPointCurve());

        // An empty luma array reads as no points, which normalises straight.
        const PrintCurves emptyLuma = read(R"({"luma": []})");
        QVERIFY(emptyLuma.luma.empty());
        QCOMPARE(curveTables(emptyLuma, nullptr).size(), size_t(12288));
        QVERIFY(!printCurvesToJson(emptyLuma).contains("luma"));
    }

    // A value of the wrong type falls back to the field's default: the text "30" leaves split1 at
    // 25.
    void parametricJson()
    {
        QCOMPARE(parametricCurveFromJson({}), ParametricCurve{});
        const ParametricCurve read = parametricCurveFromJson(
            QJsonDocument::fromJson(R"({"darks": -20, "split1": "30", "split3": 90})").object());
        QCOMPARE(read, (ParametricCurve{0, 0, -20, 0, 25, 50, 90}));
        // Seven different values expose swapped keys. The splits 5, 6 and 7 come back untouched,
        // since they are pushed apart when the curve is applied, not when it is read.
        const ParametricCurve curve{1, 2, 3, 4, 5, 6, 7};
        const QJsonObject json = parametricCurveToJson(curve);
        QCOMPARE(json.size(), 7);
        QCOMPARE(parametricCurveFromJson(json), curve);
    }
};

QTEST_GUILESS_MAIN(TestCurves)
#include "tst_curves.moc"
