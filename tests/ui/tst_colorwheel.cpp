// The colour wheel: picking by angle and distance, the double-click that
// clears, silent setValue, and the painted hue at an angle.

#include "WidgetImages.h"
#include "ui/ColorWheel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

class TestColorWheel : public QObject {
    Q_OBJECT

private slots:
    void picking_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("saturation");
        QTest::newRow("centre") << QPoint(48, 48) << 0.0 << 0.0;
        QTest::newRow("lower right corner") << QPoint(95, 95) << 315.0 << 100.0;
        QTest::newRow("top, half way") << QPoint(48, 25) << 90.0 << 49.0; // 23 / 47
        QTest::newRow("left rim") << QPoint(1, 48) << 180.0 << 100.0;
    }
    void picking()
    {
        QFETCH(QPoint, at);
        QFETCH(double, hue);
        QFETCH(double, saturation);
        ColorWheel wheel;
        QSignalSpy changed(&wheel, &ColorWheel::valueChanged);
        QTest::mousePress(&wheel, Qt::LeftButton, {}, at);
        QCOMPARE(wheel.hue(), hue);
        QCOMPARE(wheel.saturation(), saturation);
        QCOMPARE(changed.count(), 1);
    }

    void otherButtonsAndSetterAreSilent()
    {
        ColorWheel wheel;
        QSignalSpy changed(&wheel, &ColorWheel::valueChanged);
        QTest::mousePress(&wheel, Qt::RightButton, {}, QPoint(90, 48));
        QTest::mouseMove(&wheel, QPoint(80, 20));
        wheel.setValue(200, 40);
        QCOMPARE(wheel.hue(), 200.0);
        QCOMPARE(changed.count(), 0);
        QTest::mouseDClick(&wheel, Qt::LeftButton, {}, QPoint(90, 48));
        QCOMPARE(wheel.hue(), 0.0);
        QCOMPARE(wheel.saturation(), 0.0);
        QCOMPARE(changed.last().at(1).toDouble(), 0.0);
    }

    // Pure hue at 60 % of the radius, 0.75 × 0.6 saturation at value 0.82.
    void paintedHue_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<double>("degrees");
        for (qreal dpr : {qreal(1), qreal(2)})
            for (double degrees : {30.0, 150.0, 250.0})
                QTest::addRow("%g deg, dpr %g", degrees, dpr) << dpr << degrees;
    }
    void paintedHue()
    {
        QFETCH(qreal, dpr);
        QFETCH(double, degrees);
        ColorWheel wheel;
        wheel.setValue(0, 0); // marker at the centre, out of the way
        const QImage image = widgetimages::render(wheel, dpr);
        const double a = degrees * M_PI / 180;
        const double distance = 47 * 0.6;
        const QColor expected = QColor::fromHsvF(float(degrees / 360), 0.45f, 0.82f);
        QVERIFY(widgetimages::expectColor(image, 48 + std::cos(a) * distance, 48 - std::sin(a) * distance,
                                          expected, QStringLiteral("wheel-hue")));
        QCOMPARE(wheel.wheelImage().width(), int(96 * dpr));
    }
};

QTEST_MAIN(TestColorWheel)
#include "tst_colorwheel.moc"
