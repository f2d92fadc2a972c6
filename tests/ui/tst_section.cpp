// The collapsible section: its state stored under its first title, the
// signals of clicks and setters, visibility from two flags, rearrange drags,
// the ON/OFF button, and the title band with and without a tint.

#include "WidgetImages.h"
#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestSection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::install(*qApp); }

    void stateIsStoredUnderTheFirstTitle()
    {
        appSettings()->remove(QStringLiteral("section/Grain"));
        {
            Section section(QStringLiteral("Grain"), QString(), true);
            QVERIFY(section.isExpanded());
            section.setTitle(QStringLiteral("Film grain"));
            QCOMPARE(section.title(), QStringLiteral("Film grain"));
            section.resize(240, 120);
            section.show();
            QTest::mouseClick(section.header(), Qt::LeftButton);
            section.setTint(QColor(200, 30, 30));
        }
        QCOMPARE(appSettings()->value(QStringLiteral("section/Grain")).toBool(), false);
        QCOMPARE(appSettings()->value(QStringLiteral("sectionTint/Grain")).toString(),
                 QStringLiteral("#c81e1e"));
        Section again(QStringLiteral("Grain"), QString(), true);
        QVERIFY(!again.isExpanded());
        QCOMPARE(again.tint(), QColor(200, 30, 30));
        again.setTint(QColor());
        QVERIFY(!appSettings()->contains(QStringLiteral("sectionTint/Grain")));
    }

    void clicksAndSetterSignals()
    {
        appSettings()->remove(QStringLiteral("section/Basic"));
        Section section(QStringLiteral("Basic"), QString(), true);
        section.resize(240, 120);
        section.show();
        QSignalSpy expanded(&section, &Section::expandedChanged);
        QSignalSpy opened(&section, &Section::openedByUser);
        QTest::mouseClick(section.header(), Qt::LeftButton);
        QCOMPARE(expanded.count(), 1);
        QCOMPARE(expanded.at(0).at(0).toBool(), false);
        QCOMPARE(opened.count(), 0);
        QTest::mouseClick(section.header(), Qt::LeftButton);
        QCOMPARE(expanded.count(), 2);
        QCOMPARE(opened.count(), 1);
        section.setExpanded(true); // same state: stored, silent
        QCOMPARE(expanded.count(), 2);
        QCOMPARE(opened.count(), 1);
    }

    void visibleOnlyWhenListedAndWanted()
    {
        QWidget panel;
        auto *section = new Section(QStringLiteral("Visible"), QString(), true, &panel);
        panel.show();
        section->setListed(false);
        section->setVisible(true);
        QVERIFY(!section->isVisible());
        section->setVisible(false);
        section->setListed(true);
        QVERIFY(!section->isVisible());
        section->setVisible(true);
        QVERIFY(section->isVisible());
    }

    void rearrangeDragMovesNotToggles()
    {
        Section section(QStringLiteral("Move"), QString(), true);
        section.resize(240, 120);
        section.show();
        section.setRearranging(true);
        QSignalSpy dragged(&section, &Section::moveDragged);
        QSignalSpy dropped(&section, &Section::moveDropped);
        QSignalSpy expanded(&section, &Section::expandedChanged);
        QTest::mousePress(section.header(), Qt::LeftButton, {}, QPoint(50, 16));
        QTest::mouseMove(section.header(), QPoint(50, 26));
        QTest::mouseRelease(section.header(), Qt::LeftButton, {}, QPoint(50, 26));
        QCOMPARE(expanded.count(), 0);
        QVERIFY(section.isExpanded());
        QVERIFY(dragged.count() >= 1);
        QCOMPARE(dragged.last().at(0).toInt(), section.header()->mapToGlobal(QPoint(50, 26)).y());
        QCOMPARE(dropped.count(), 1);
    }

    void onOffButton()
    {
        Section section(QStringLiteral("Halation"), QString(), true);
        section.resize(240, 120);
        const int plainWidth = section.header()->textRect().width();
        section.addOnOff(QStringLiteral("Switch the effect"));
        QCOMPARE(plainWidth - section.header()->textRect().width(), 44);
        section.show();
        QSignalSpy switched(&section, &Section::switched);
        QToolButton *button = section.header()->onOff();
        QCOMPARE(button->text(), QStringLiteral("ON"));
        section.setOn(false);
        QCOMPARE(button->text(), QStringLiteral("OFF"));
        QCOMPARE(switched.count(), 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0).at(0).toBool(), true);
        section.setRearranging(true);
        QVERIFY(!button->isVisible());
    }

    // The band's middle, away from the arrow, title and accent mark, where the
    // gradient has about its midpoint colour.
    void titleBand_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        const auto white = Section::bandColors(Qt::white);
        const auto red = Section::bandColors(QColor(255, 0, 0));
        // White: grey at value 0.5; bright red: a dark red.
        QCOMPARE(white.second, QColor::fromHsvF(0, 0, 0.5));
        QCOMPARE(red.second, QColor::fromHsvF(0, 0.75, 0.5));
        for (qreal dpr : {qreal(1), qreal(2)}) {
            QTest::newRow(dpr == 1 ? "none, dpr 1" : "none, dpr 2")
                << dpr << QColor() << QColor(68, 68, 68) << QColor(56, 56, 56);
            QTest::newRow(dpr == 1 ? "red, dpr 1" : "red, dpr 2")
                << dpr << QColor(255, 0, 0) << red.first << red.second;
        }
    }
    void titleBand()
    {
        QFETCH(qreal, dpr);
        QFETCH(QColor, tint);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        appSettings()->remove(QStringLiteral("sectionTint/Band"));
        Section section(QStringLiteral("Band"), QString(), false);
        section.setTint(tint);
        section.resize(400, 80);
        const QImage image = widgetimages::render(section, dpr);
        // Band from y = 4.5 to 36.5; sample near its top and bottom at x = 300.
        QVERIFY(widgetimages::expectColor(image, 390, 6, top, QStringLiteral("band-top")));
        QVERIFY(widgetimages::expectColor(image, 390, 35, bottom, QStringLiteral("band-bottom")));
        QVERIFY(widgetimages::expectColor(image, 5.5, 20, theme::accentColor(), QStringLiteral("band-mark")));
    }
};

QTEST_MAIN(TestSection)
#include "tst_section.moc"
