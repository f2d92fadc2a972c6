// The switch and its row, and the three-slider trim row: silent setters, one
// signal per user act, and the painted switch at both device pixel ratios.

#include "WidgetImages.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/TrimRow.h"
#include "ui/ValueSlider.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class TestSwitchRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::install(*qApp); }

    void toggleRowSetterSilentClickEmits()
    {
        ToggleRow row(QStringLiteral("Halation"));
        row.show();
        QSignalSpy toggled(&row, &ToggleRow::toggled);
        QVERIFY(!row.isChecked());
        row.setChecked(true);
        QCOMPARE(toggled.count(), 0);
        QTest::mouseClick(row.switchButton(), Qt::LeftButton);
        QVERIFY(!row.isChecked());
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), false);
        row.click();
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(1).at(0).toBool(), true);
        QVERIFY(!row.switchButton()->hasFocus()); // a click never takes the focus

        row.setEnabled(false);
        QTest::mouseClick(row.switchButton(), Qt::LeftButton);
        QCOMPARE(toggled.count(), 2);
    }

    // Track 27 × 15 from (0.5, 0.5); the knob 12 px across, 1.5 px in from an end.
    void switchLook_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("track");
        QTest::addColumn<QColor>("knob");
        QTest::addColumn<qreal>("knobX");
        QTest::addColumn<qreal>("trackX");
        for (qreal dpr : {qreal(1), qreal(2)}) {
            const QByteArray suffix = dpr == 1 ? " dpr 1" : " dpr 2";
            QTest::newRow("on" + suffix) << dpr << true << true << QColor(226, 35, 26)
                                         << QColor(245, 245, 245) << qreal(20.5) << qreal(6);
            QTest::newRow("off" + suffix) << dpr << false << true << QColor(80, 80, 80)
                                          << QColor(245, 245, 245) << qreal(8) << qreal(22);
            QTest::newRow("disabled on" + suffix) << dpr << true << false << QColor(60, 60, 60)
                                                  << QColor(140, 140, 140) << qreal(20.5) << qreal(6);
        }
    }
    void switchLook()
    {
        QFETCH(qreal, dpr);
        QFETCH(bool, on);
        QFETCH(bool, enabled);
        QFETCH(QColor, track);
        QFETCH(QColor, knob);
        QFETCH(qreal, knobX);
        QFETCH(qreal, trackX);
        Switch button;
        button.setChecked(on);
        button.setEnabled(enabled);
        const QImage image = widgetimages::render(button, dpr);
        QVERIFY(widgetimages::expectColor(image, knobX, 8, knob, QStringLiteral("switch-knob")));
        QVERIFY(widgetimages::expectColor(image, trackX, 8, track, QStringLiteral("switch-track")));
    }

    void trimRowCaptionsAndColours()
    {
        TrimRow row(QStringLiteral("Shadows"), {QStringLiteral("R"), QStringLiteral("G")}, {}, -20, 20);
        QCOMPARE(row.caption(1)->text(), QStringLiteral("G"));
        QVERIFY(row.caption(2)->text().isEmpty());
        // No fill colours: the fill runs from zero in the accent colour.
        row.resize(300, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        ValueSlider *slider = row.slider(0);
        slider->setValue(10);
        const QImage image = widgetimages::render(*slider, 1);
        const qreal zero = slider->xOf(0);
        const qreal knob = slider->xOf(10);
        const qreal cy = slider->height() / 2.0;
        QVERIFY(knob - zero > 12);
        QVERIFY(widgetimages::expectColor(image, (zero + knob) / 2 - 3, cy, theme::accentColor(),
                                          QStringLiteral("trim-fill")));
        QVERIFY(!widgetimages::near(widgetimages::at(image, zero - 6, cy), theme::accentColor()));
    }

    void trimRowSignalsAndTitle()
    {
        TrimRow row(QStringLiteral("Shadows"), {"C", "M", "Y"}, {Qt::cyan, Qt::magenta, Qt::yellow}, -20, 20);
        auto *title = row.findChild<QLabel *>();
        QSignalSpy changed(&row, &TrimRow::valueChanged);
        QCOMPARE(title->palette().color(QPalette::WindowText), theme::dimTextColor());
        row.setValues(-50, 5, 50);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(row.slider(0)->value(), -20.0);
        QCOMPARE(row.slider(2)->value(), 20.0);
        row.setValues(0, 0, 0);

        QTest::keyClick(row.slider(1), Qt::Key_Right);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
        QCOMPARE(title->palette().color(QPalette::WindowText), theme::textColor());
        emit row.slider(1)->resetRequested();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 1);
        QCOMPARE(changed.at(1).at(1).toDouble(), 0.0);
        QCOMPARE(title->palette().color(QPalette::WindowText), theme::dimTextColor());
    }
};

QTEST_MAIN(TestSwitchRows)
#include "tst_switchrows.moc"
