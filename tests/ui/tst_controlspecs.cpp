// The print controls' specs: names in both vocabularies, the shown ranges and
// the mappings to stored values, and the paper-grade scale with its fallback.

#include "recipe/ControlSpecs.h"

#include <QTest>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(const ControlSpec *)

class TestControlSpecs : public QObject {
    Q_OBJECT

private slots:
    void tableEnds_data()
    {
        QTest::addColumn<const ControlSpec *>("spec");
        QTest::addColumn<QString>("photographic");
        QTest::addColumn<QString>("darkroom");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("storedAtMin");
        QTest::addColumn<double>("storedAtMax");
        auto row = [](const ControlSpec &spec, const char *p, const char *d, double min, double max,
                      const char *unit, double atMin, double atMax) {
            QTest::newRow(d) << &spec << QString(p) << QString(d) << min << max << QString(unit) << atMin
                             << atMax;
        };
        row(controls::brightness, "Brightness", "Midtone density", -100, 100, "", -0.2, 0.2);
        row(controls::density, "Print exposure", "Density", -100, 100, "", 3, -3);
        row(controls::shadowGrade, "Shadow contrast", "Shadow grade", -100, 100, "", 40, -40);
        row(controls::highlightGrade, "Highlight contrast", "Highlight grade", -100, 100, "", 40, -40);
        row(controls::shadows, "Shadows", "Shadow density", -100, 100, "", -1, 1);
        row(controls::highlights, "Highlights", "Highlight density", -100, 100, "", -1, 1);
        row(controls::toe, "Blacks", "Toe", -100, 100, "", -1, 1);
        row(controls::shoulder, "Whites", "Shoulder", -100, 100, "", 1, -1);
        row(controls::toeWidth, "Blacks range", "Toe reach", 10, 300, "%", 0.1, 3);
        row(controls::shoulderWidth, "Whites range", "Shoulder reach", 10, 300, "%", 0.1, 3);
        row(controls::snap, "Midtone contrast", "Snap", -100, 100, "", -0.5, 0.5);
        row(controls::yellowFilter, "Temperature", "Yellow filter", -100, 100, "", 40, -40);
        row(controls::magentaFilter, "Tint", "Magenta filter", -100, 100, "", 40, -40);
        row(controls::preflash, "Highlight protection", "Pre-flash", 0, 100, "%", 0, 0.3);
        row(controls::localBrightness, "Brightness", "Exposure", -100, 100, "", 2, -2);
        row(controls::localContrast, "Contrast", "Local grade", -100, 100, "", 30, -30);
    }
    void tableEnds()
    {
        QFETCH(const ControlSpec *, spec);
        QFETCH(QString, photographic);
        QFETCH(QString, darkroom);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, unit);
        QFETCH(double, storedAtMin);
        QFETCH(double, storedAtMax);
        QCOMPARE(spec->photographicName, photographic);
        QCOMPARE(spec->darkroomName, darkroom);
        QCOMPARE(spec->min, min);
        QCOMPARE(spec->max, max);
        QCOMPARE(spec->decimals, 0);
        QCOMPARE(spec->unit, unit);
        QVERIFY(!spec->tip.isEmpty());
        QVERIFY(std::abs(spec->fromShown(min) - storedAtMin) < 1e-12);
        QVERIFY(std::abs(spec->fromShown(max) - storedAtMax) < 1e-12);
        QVERIFY(std::abs(spec->toShown(storedAtMin) - min) < 1e-9);
        QVERIFY(std::abs(spec->toShown(storedAtMax) - max) < 1e-9);
    }

    void paperGrade_data()
    {
        QTest::addColumn<float>("softest");
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("grade");
        QTest::newRow("180 neutral") << 180.0f << 0.0 << 115.0;
        QTest::newRow("180 hardest") << 180.0f << 100.0 << 50.0;
        QTest::newRow("180 softest") << 180.0f << -100.0 << 180.0;
        QTest::newRow("180 half soft") << 180.0f << -50.0 << 147.5;
        QTest::newRow("180 half hard") << 180.0f << 50.0 << 82.5;
        QTest::newRow("140 softest") << 140.0f << -100.0 << 140.0;
        QTest::newRow("140 soft") << 140.0f << -40.0 << 125.0;
        QTest::newRow("140 hardest") << 140.0f << 100.0 << 50.0;
        // A softest grade that cannot span the soft half falls back to 180.
        QTest::newRow("115 falls back") << 115.0f << -50.0 << 147.5;
        QTest::newRow("100 falls back") << 100.0f << -100.0 << 180.0;
        QTest::newRow("NaN falls back") << std::numeric_limits<float>::quiet_NaN() << -50.0 << 147.5;
        QTest::newRow("inf falls back") << std::numeric_limits<float>::infinity() << -100.0 << 180.0;
    }
    void paperGrade()
    {
        QFETCH(float, softest);
        QFETCH(double, shown);
        QFETCH(double, grade);
        const ControlSpec spec = controls::contrast(softest);
        QVERIFY(std::abs(spec.fromShown(shown) - grade) < 1e-9);
        QVERIFY(std::abs(spec.toShown(grade) - shown) < 1e-9);
        QCOMPARE(spec.photographicName, QStringLiteral("Contrast"));
        QCOMPARE(spec.darkroomName, QStringLiteral("Grade"));
        QCOMPARE(spec.min, -100.0);
        QCOMPARE(spec.max, 100.0);
        QVERIFY(spec.unit.isEmpty());
    }

    void tooltipNamesTheOtherVocabulary()
    {
        const QString tip = controls::density.tip;
        QCOMPARE(controls::density.tooltip(true, -0.6),
                 tip + QStringLiteral("\n\nPhotographic name: Print exposure (currently -0.60)."));
        QCOMPARE(controls::density.tooltip(false, -0.6),
                 tip + QStringLiteral("\n\nDarkroom name: Density (currently -0.60)."));
        QCOMPARE(vocabularyName(true), QStringLiteral("Darkroom"));
        QCOMPARE(vocabularyName(false), QStringLiteral("Photographic"));
    }

    void tooltipLeavesPercentSignsInTheTip()
    {
        ControlSpec spec = controls::toeWidth;
        spec.tip = QStringLiteral("Up to 300% and %1 stays %2.");
        QCOMPARE(spec.tooltip(false, 1.5),
                 QStringLiteral("Up to 300% and %1 stays %2.\n\nDarkroom name: Toe reach (currently 1.50)."));
    }
};

QTEST_GUILESS_MAIN(TestControlSpecs)
#include "tst_controlspecs.moc"
