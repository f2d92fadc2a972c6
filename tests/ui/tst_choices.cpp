// Drop-down rows and the stock picker over the shipped pack's films: silent
// fills, steps and arrows that wrap and skip headings; the segmented control,
// link and disclosure.

#include "film/FilmTestData.h"
#include "film/StockCatalogue.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The film picker's groups of the shipped pack: colour negatives
// kodak_portra_400, kodak_portra_800, kodak_gold_200, kodak_gold_200_xpro;
// cine_500t; slides kodak_ektachrome_100, kodak_kodachrome_64; bw_pan_400;
// instant_color, each group under its heading.
std::vector<StockGroup> filmGroups()
{
    // The pack is gone when this returns, so the groups must carry their own names and keys.
    const FilmPack pack(filmtest::shippedPacks());
    return stockCatalogue(pack.filming, true);
}

// Tells the two arrow buttons apart by the character they show, and gives null when none matches.
QToolButton *arrow(StockPicker &picker, const QString &glyph)
{
    for (QToolButton *button : picker.findChildren<QToolButton *>())
        if (button->text() == glyph)
            return button;
    return nullptr;
}

} // namespace

// Programmatic fills and user actions are kept apart throughout: the first must emit nothing,
// while steps and clicks report through chosen.
class TestChoices : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so every widget below is built with the theme in place.
    void initTestCase() { theme::install(*qApp); }

    void fillingIsSilent()
    {
        // The braces matter: with round brackets this line would declare a function. An empty
        // caption must hide the label.
        Choice choice{QString()};
        QVERIFY(choice.label->isHidden());
        // The spy is attached before the first item is added, because a combo box selects an item
        // on its own while it is being filled.
        QSignalSpy chosen(&choice, &Choice::chosen);
        choice.addHeading(QStringLiteral("Group"));
        choice.addItem(QStringLiteral("One"), 1);
        choice.addItem(QStringLiteral("Two"), 2);
        choice.setValue(2);
        QCOMPARE(choice.value(), QVariant(2));
        // A value that no item holds clears the selection instead of keeping the 2, so value()
        // turns invalid.
        choice.setValue(7);
        QCOMPARE(choice.combo->currentIndex(), -1);
        QVERIFY(!choice.value().isValid());
        choice.clear();
        QCOMPARE(chosen.count(), 0);
        QVERIFY(!choice.filling);
    }

    void setIndexEmitsOnlyForAnotherItem()
    {
        Choice choice(QStringLiteral("Mode"));
        choice.addItem(QStringLiteral("One"), 1);
        choice.addItem(QStringLiteral("Two"), 2);
        choice.setValue(1);
        QSignalSpy chosen(&choice, &Choice::chosen);
        // Index 0 is already selected, and -1 and 2 lie outside the two items. None of them may
        // change or report anything.
        for (int index : {0, -1, 2})
            choice.setIndex(index);
        QCOMPARE(chosen.count(), 0);
        choice.setIndex(1);
        QCOMPARE(chosen.count(), 1);
        // The signal carries the item's value, here 2, and not its index 1.
        QCOMPARE(chosen.at(0).at(0), QVariant(2));
        choice.step(0);
        QCOMPARE(chosen.count(), 1);
        Choice empty(QStringLiteral("None"));
        QSignalSpy none(&empty, &Choice::chosen);
        // With no items there is nothing to wrap around to, so the step must end quietly.
        empty.step(1);
        QCOMPARE(none.count(), 0);
    }

    void stepsSkipHeadingsAndWrap_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("to");
        // Headings do not count as steps. From row 4 the first step passes the heading in row 5 to
        // row 6, the second passes row 7 to row 8.
        QTest::newRow("two on, over a heading") << "kodak_gold_200_xpro" << 2 << "kodak_ektachrome_100";
        QTest::newRow("past a heading") << "kodak_gold_200_xpro" << 1 << "cine_500t";
        QTest::newRow("back over a heading") << "cine_500t" << -1 << "kodak_gold_200_xpro";
        // Row 13 is the last. Wrapping lands on row 0, which is a heading, so the step goes on to
        // row 1.
        QTest::newRow("last wraps to first") << "instant_color" << 1 << "kodak_portra_400";
        QTest::newRow("first wraps to last") << "kodak_portra_400" << -1 << "instant_color";
    }
    void stepsSkipHeadingsAndWrap()
    {
        QFETCH(QString, from);
        QFETCH(int, delta);
        QFETCH(QString, to);
        StockPicker picker(QStringLiteral("Film"), filmGroups());
        picker.setValue(from);
        QSignalSpy chosen(&picker, &Choice::chosen);
        picker.step(delta);
        QCOMPARE(picker.value().toString(), to);
        // A step reports once, however many headings it passes on the way.
        QCOMPARE(chosen.count(), 1);
        if (std::abs(delta) == 1) { // the arrows agree
            // Going back to the start is silent, so the count of 2 below is the step and the
            // click. Rows that move by 2 are left out because one click moves by one.
            picker.setValue(from);
            arrow(picker, delta > 0 ? QStringLiteral("\u203A") : QStringLiteral("\u2039"))->click();
            QCOMPARE(picker.value().toString(), to);
            QCOMPARE(chosen.count(), 2);
        }
    }

    void pickerItems()
    {
        const std::vector<StockGroup> groups = filmGroups();
        StockPicker picker(QStringLiteral("Film"), groups);
        QCOMPARE(picker.combo->count(), 14); // nine stocks under five headings
        QCOMPARE(picker.combo->itemText(0), QStringLiteral("Color negative"));
        QVERIFY(!picker.combo->itemData(0).isValid());
        // Stocks are indented by three spaces under their heading. The headings carry no data,
        // which tells them from stocks.
        QCOMPARE(picker.combo->itemText(1), QStringLiteral("   ") + groups[0].entries[0].name);
        QCOMPARE(picker.combo->itemData(1).toString(), QStringLiteral("kodak_portra_400"));
        QCOMPARE(picker.combo->itemText(5), QStringLiteral("Motion picture"));
        QVERIFY(!picker.combo->itemData(5).isValid());
        QCOMPARE(picker.combo->itemData(13).toString(), QStringLiteral("instant_color"));
        // Headings without stocks: nothing to step to.
        StockPicker headingsOnly(QStringLiteral("Paper"), {{QStringLiteral("Nothing"), {}}});
        QSignalSpy chosen(&headingsOnly, &Choice::chosen);
        // A search for the next stock finds none here and has to stop after looking at all the
        // rows.
        headingsOnly.stepBy(1);
        QCOMPARE(chosen.count(), 0);
    }

    void segmented()
    {
        // A lone segment is rounded on all corners. In a row only the outer ends are, so that the
        // segments join without gaps.
        Segmented only({QStringLiteral("One")});
        QVERIFY(only.group->button(0)->styleSheet().contains(QStringLiteral("border-radius: 5px;")));
        Segmented modes({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QVERIFY(modes.group->button(0)->styleSheet().contains(QStringLiteral("border-radius: 5px 0 0 5px;")));
        QVERIFY(modes.group->button(1)->styleSheet().contains(QStringLiteral("border-radius: 0;")));
        QVERIFY(modes.group->button(2)->styleSheet().contains(QStringLiteral("border-radius: 0 5px 5px 0;")));
        QCOMPARE(modes.current(), -1);
        QCOMPARE(modes.labels(), QStringList({"A", "B", "C"}));
        QSignalSpy chosen(&modes, &Segmented::chosen);
        modes.setCurrent(1);
        // An index without a button is ignored, and the 1 set before stays current.
        modes.setCurrent(9);
        QCOMPARE(modes.current(), 1);
        QCOMPARE(chosen.count(), 0);
        // Clicking the segment that is already checked still reports, unlike setIndex() on a
        // Choice; the click on 9 adds nothing.
        modes.click(1); // the checked one again
        modes.click(9);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 1);
    }

    void disclosure()
    {
        Disclosure group(QStringLiteral("Portraits"));
        QList<bool> toggles;
        group.onToggled = [&](bool open) { toggles << open; };
        QCOMPARE(group.button->text(), QStringLiteral("\u25B8  Portraits"));
        // The group starts closed, so closing it again is no change and must not call back.
        group.setOpen(false);
        QVERIFY(toggles.isEmpty());
        group.button->click();
        QCOMPARE(group.button->text(), QStringLiteral("\u25BE  Portraits"));
        // The group is never shown on screen, so isHidden() is asked, which reflects only the
        // content's own state.
        QVERIFY(!group.content->isHidden());
        group.button->click();
        QCOMPARE(toggles, QList<bool>({true, false}));
        emit group.button->customContextMenuRequested(QPoint(3, 3)); // no onMenu: nothing

        const QString plain = group.button->styleSheet();
        // An invalid colour means no tint and must leave the style as it was.
        group.setTint(QColor());
        QCOMPARE(group.button->styleSheet(), plain);
        group.setTint(QColor(255, 40, 40));
        // The tint keeps only its hue: (255, 40, 40) has hue 0, and with saturation 0.75 and value
        // 0.42 the background becomes about (107, 27, 27).
        const QColor dark = QColor::fromHsvF(0, 0.75, 0.42);
        QVERIFY(group.button->styleSheet().contains(QStringLiteral("background: %1;").arg(dark.name())));
    }
};

QTEST_MAIN(TestChoices)
#include "tst_choices.moc"
