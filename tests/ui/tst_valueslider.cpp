// The painted slider: silent setters, one moved per user act, the knob grab
// distance, fine drags, keys, the refused wheel and the fill's anchor.

#include "WidgetImages.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Width 214: the track is 200 px long from x = 7, so on −100..100 one pixel
// is one unit and zero sits at x = 107.
struct Fixture {
    ValueSlider slider;
    QSignalSpy moved{&slider, &ValueSlider::moved};
    Fixture()
    {
        slider.resize(214, 20);
        slider.setRange(-100, 100);
        slider.setValue(0);
    }
};

} // namespace

class TestValueSlider : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::install(*qApp); }

    void settersAreSilentAndClamp()
    {
        ValueSlider slider;
        QSignalSpy moved(&slider, &ValueSlider::moved);
        slider.setValue(7);
        QCOMPARE(slider.value(), 1.0); // the initial range is 0..1
        slider.setRange(0, 10);
        slider.setValue(7);
        slider.setRange(5, 5);
        QCOMPARE(slider.minimum(), 5.0);
        QCOMPARE(slider.maximum(), 6.0);
        QCOMPARE(slider.value(), 6.0);
        QCOMPARE(moved.count(), 0);
    }

    void narrowSliderStillMaps()
    {
        ValueSlider slider;
        slider.resize(10, 20);
        slider.setRange(0, 10);
        QCOMPARE(slider.trackLength(), 1.0);
        QCOMPARE(slider.xOf(10), 8.0);
        // The whole range in one pixel of drag.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(7, 10));
        QTest::mouseMove(&slider, QPoint(8, 10));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(8, 10));
        QCOMPARE(slider.value(), 10.0);
    }

    void pressNearTheKnobKeepsTheValue()
    {
        Fixture f;
        QTest::mouseClick(&f.slider, Qt::LeftButton, {}, QPoint(107 + 9, 10));
        QCOMPARE(f.slider.value(), 0.0);
        QCOMPARE(f.moved.count(), 0);
        QTest::mouseClick(&f.slider, Qt::LeftButton, {}, QPoint(107 + 10, 10));
        QCOMPARE(f.slider.value(), 10.0);
        QCOMPARE(f.moved.count(), 1);
        QCOMPARE(f.moved.at(0).at(0).toDouble(), 10.0);
    }

    void shiftDragMovesATenth_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << Qt::KeyboardModifiers() << 20.0;
        QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2.0;
    }
    void shiftDragMovesATenth()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, expected);
        Fixture f;
        QTest::mousePress(&f.slider, Qt::LeftButton, {}, QPoint(107, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(127, 10), f.slider.mapToGlobal(QPointF(127, 10)),
                         Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&f.slider, &move);
        QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, QPoint(127, 10));
        QVERIFY(std::abs(f.slider.value() - expected) < 1e-9);
        QCOMPARE(f.moved.count(), 1);
    }

    void keysStep()
    {
        Fixture f;
        QTest::keyClick(&f.slider, Qt::Key_Right);
        QCOMPARE(f.slider.value(), 2.0);
        QTest::keyClick(&f.slider, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(f.slider.value(), 22.0);
        QTest::keyClick(&f.slider, Qt::Key_Down);
        QCOMPARE(f.slider.value(), 20.0);
        QTest::keyClick(&f.slider, Qt::Key_Home);
        QCOMPARE(f.slider.value(), -100.0);
        QCOMPARE(f.moved.count(), 4);
        QTest::keyClick(&f.slider, Qt::Key_End);
        QTest::keyClick(&f.slider, Qt::Key_Right); // at max: nothing
        QCOMPARE(f.slider.value(), 100.0);
        QCOMPARE(f.moved.count(), 5);
    }

    void wheelIsRefused()
    {
        Fixture f;
        QWheelEvent wheel(QPointF(107, 10), f.slider.mapToGlobal(QPointF(107, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.accept();
        QApplication::sendEvent(&f.slider, &wheel);
        QVERIFY(!wheel.isAccepted());
        QCOMPARE(f.slider.value(), 0.0);
        QCOMPARE(f.moved.count(), 0);
    }

    void doubleClickAsksForAReset()
    {
        Fixture f;
        f.slider.setValue(40);
        QSignalSpy reset(&f.slider, &ValueSlider::resetRequested);
        QTest::mouseDClick(&f.slider, Qt::LeftButton, {}, QPoint(147, 10));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(f.slider.value(), 40.0); // the owner resets it
    }

    // Value 50: the knob at x = 157 (radius 6), zero at 107.
    void fillAnchor_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("ownColor");
        QTest::newRow("accent, dpr 1") << qreal(1) << false;
        QTest::newRow("accent, dpr 2") << qreal(2) << false;
        QTest::newRow("own colour, dpr 1") << qreal(1) << true;
        QTest::newRow("own colour, dpr 2") << qreal(2) << true;
    }
    void fillAnchor()
    {
        QFETCH(qreal, dpr);
        QFETCH(bool, ownColor);
        Fixture f;
        const QColor blue(40, 90, 250);
        if (ownColor)
            f.slider.setFillColor(blue);
        f.slider.setValue(50);
        const QImage image = widgetimages::render(f.slider, dpr);
        const QColor fill = ownColor ? blue : theme::accentColor();
        const QString name = QStringLiteral("slider-fill-%1").arg(ownColor);
        QVERIFY(widgetimages::expectColor(image, 130, 10, fill, name));
        QVERIFY(widgetimages::expectColor(image, 157, 10, QColor(225, 225, 225), name)); // knob
        // From zero without a colour of its own; from the left end with one.
        QCOMPARE(widgetimages::near(widgetimages::at(image, 60, 10), fill), ownColor);
        QVERIFY(!widgetimages::near(widgetimages::at(image, 180, 10), fill));
    }
};

QTEST_MAIN(TestValueSlider)
#include "tst_valueslider.moc"
