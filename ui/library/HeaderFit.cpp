/*
 * Keeps the controls of a header row within its width by folding some into the menu of a "more"
 * button. Each control is a slot with a fold rank; fit() finds the smallest number of folds that
 * makes the row fit, then shows and hides controls to match. It runs when the header is resized or
 * asks for layout, and when a slot's wanted state or room changes. The menu is filled as it opens,
 * from the slots folded at that moment.
 */
#include "ui/library/HeaderFit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpacerItem>
#include <QToolButton>

#include <algorithm>

namespace {

// The width a layout gives a control at the least: its explicit minimum,
// else nothing for an Ignored policy, else its minimum size hint.
int smallestWidth(const QWidget *control)
{
    if (control->minimumWidth() > 0)
        return control->minimumWidth();
    if (control->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        return 0;
    // A widget with no minimum of its own reports an invalid hint of -1; then the size hint
    // serves, held at 0 or more.
    const QSize hint = control->minimumSizeHint();
    return hint.isValid() ? hint.width() : std::max(0, control->sizeHint().width());
}

QString menuTextOf(const QToolButton *button, const QString &given)
{
    if (!given.isEmpty())
        return given;
    QString text = button->text();
    if (text.endsWith(QStringLiteral(" \u25BE")))
        text.chop(2);
    return text;
}

} // namespace

HeaderFit::HeaderFit(QWidget *header, QHBoxLayout *row) : QObject(header), header(header), row(row)
{
    header->installEventFilter(this);
}

// The order of calls is the order in the row. Controls with a negative rank never fold; among the
// others, lower ranks go first. The layout owns the spacer, and the slot keeps a pointer to it to
// close the gap along with the control.
void HeaderFit::add(QWidget *control, int gapAfter, int foldRank, const QString &menuText)
{
    row->addWidget(control);
    Slot slot{control, nullptr, gapAfter, foldRank, menuText};
    if (gapAfter > 0) {
        slot.gap = new QSpacerItem(gapAfter, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(slot.gap);
    }
    items.append(slot);
}

void HeaderFit::addMoreButton(QToolButton *button, int gapAfter)
{
    more = button;
    moreMenu = new QMenu(more);
    moreMenu->setToolTipsVisible(true);
    more->setMenu(moreMenu);
    more->setPopupMode(QToolButton::InstantPopup);
    // Filled on each opening, so texts, tooltips and check marks match the buttons as they are
    // then.
    connect(moreMenu, &QMenu::aboutToShow, this, &HeaderFit::fillMenu);
    add(more, gapAfter);
    setFolded(items.last(), true); // until something folds
}

void HeaderFit::addHint(QLabel *label)
{
    // Kept out of items, so neededWidth does not count it and fit() adds its width separately.
    hint = label;
    // Shown whole or not at all: the row's stretch goes to the labels that may shrink.
    hint->setSizePolicy(QSizePolicy::Fixed, hint->sizePolicy().verticalPolicy());
    hint->setMinimumWidth(0);
    row->addWidget(hint);
}

// Answers from the last fit(): the first foldCount slots of the fold order are folded. A control
// that is not wanted is hidden but does not count as folded.
bool HeaderFit::folded(const QWidget *control) const
{
    const QList<const Slot *> order = foldOrder();
    for (int i = 0; i < foldCount && i < order.size(); ++i)
        if (order[i]->control == control)
            return true;
    return false;
}

void HeaderFit::setWanted(QWidget *control, bool wanted)
{
    for (Slot &slot : items)
        if (slot.control == control && slot.wanted != wanted) {
            slot.wanted = wanted;
            // A foldable control that is wanted again stays hidden here, since fit() decides
            // whether there is room; showing it first could make it flash up.
            if (slot.foldRank < 0 || !wanted)
                setFolded(slot, !wanted);
            fit();
        }
}

// The wanted foldable slots, first to fold first. Equal ranks keep their row order: ranks 2, 1, 1
// for A, B, C give B, C, A. The pointers lead into items and do not outlive a change to that list.
QList<const HeaderFit::Slot *> HeaderFit::foldOrder() const
{
    QList<const Slot *> order;
    for (const Slot &slot : items)
        if (slot.foldRank >= 0 && slot.wanted)
            order.append(&slot);
    std::stable_sort(order.begin(), order.end(),
                     [](const Slot *a, const Slot *b) { return a->foldRank < b->foldRank; });
    return order;
}

// Tells what would show with count slots folded, without touching any widget. The slot must be the
// element of items itself, as the fold order is searched by address.
bool HeaderFit::shownAt(const Slot &slot, int count) const
{
    if (slot.control == more)
        return count > 0;
    if (!slot.wanted)
        return false;
    if (slot.foldRank < 0)
        return !slot.control->isHidden(); // the owner's choice (a loading mark, say)
    return foldOrder().indexOf(&slot) >= count;
}

void HeaderFit::setRoom(QWidget *control, int width)
{
    for (Slot &slot : items)
        if (slot.control == control && slot.room != width) {
            slot.room = width;
            fit();
        }
}

// With margins of 10 and 10, spacing 4, and two shown controls of 100 and 60 with a gap of 8 after
// the first, the result is 20 + 160 + 8 + 4 = 192. Spacing counts between shown controls, one
// fewer than their number.
int HeaderFit::neededWidth(int count, bool withRooms) const
{
    const QMargins margins = row->contentsMargins();
    int width = margins.left() + margins.right();
    int shown = 0;
    for (const Slot &slot : items) {
        const bool isShown = shownAt(slot, count);
        // A gap stays in the row while its control is only hidden by its owner.
        if (isShown || (slot.foldRank < 0 && slot.wanted && slot.control != more))
            width += slot.gapWidth;
        if (!isShown)
            continue;
        width += withRooms ? std::max(slot.room, smallestWidth(slot.control)) : smallestWidth(slot.control);
        ++shown;
    }
    return width + std::max(0, row->spacing()) * std::max(0, shown - 1);
}

void HeaderFit::fit()
{
    // Showing controls and activating the row can lead back here through the event filter; the
    // flag ends such a nested call.
    if (fitting)
        return;
    fitting = true;
    const int available = header->width();
    const int foldable = int(foldOrder().size());
    // As few folded as leave every control its room; all of them when
    // even that is short (a shrinking control then takes less).
    int count = 0;
    // Measured anew for each count, because the first fold also brings in the more button. With
    // 300 available and needs of 360, 320 and 280, the loop stops at 2.
    while (count < foldable && neededWidth(count, true) > available)
        ++count;
    const QList<const Slot *> order = foldOrder();
    bool changed = count != foldCount;
    foldCount = count;
    // Only controls whose state differs are touched. isHidden() also holds true to their own state
    // while the header is not on screen yet.
    for (int i = 0; i < order.size(); ++i)
        if (order[i]->control->isHidden() != (i < count)) {
            setFolded(*order[i], i < count);
            changed = true;
        }
    for (const Slot &slot : items)
        if (slot.control == more && more->isHidden() != (count == 0)) {
            setFolded(slot, count == 0);
            changed = true;
        }
    // Comes after the folds are settled, so the hint takes leftover room and never causes a
    // control to fold.
    if (hint) {
        const int whole = hint->sizeHint().width();
        const bool fits = neededWidth(count, true) + std::max(0, row->spacing()) + whole <= available;
        if (hint->isHidden() == fits) {
            hint->setVisible(fits);
            changed = true;
        }
    }
    if (changed) {
        // Laid out at once, so that no control shows for a moment where it was.
        row->invalidate();
        row->activate();
    }
    fitting = false;
}

// Closes the gap with the control, or it would leave a hole in the row. A resized spacer counts
// only once the layout is invalidated, which fit() does after its changes.
void HeaderFit::setFolded(const Slot &slot, bool isFolded)
{
    slot.control->setVisible(!isFolded);
    if (slot.gap)
        slot.gap->changeSize(isFolded ? 0 : slot.gapWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void HeaderFit::fillMenu()
{
    moreMenu->clear();
    auto addEntry = [this](QToolButton *button, const QString &text) {
        // A button with its own menu appears as a submenu. addMenu does not take ownership, so
        // clearing moreMenu later leaves that menu with its button.
        if (QMenu *menu = button->menu()) {
            menu->setTitle(menuTextOf(button, text));
            moreMenu->addMenu(menu);
            return;
        }
        QAction *action = moreMenu->addAction(menuTextOf(button, text));
        action->setToolTip(button->toolTip());
        action->setCheckable(button->isCheckable());
        action->setChecked(button->isChecked());
        // The entry clicks the real button, so its handlers run and a checkable one toggles
        // itself. The action's own check mark lasts until the next filling.
        connect(action, &QAction::triggered, button, &QToolButton::click);
    };
    for (const Slot &slot : items) {
        if (slot.foldRank < 0 || !folded(slot.control))
            continue;
        if (auto *button = qobject_cast<QToolButton *>(slot.control)) {
            addEntry(button, slot.menuText);
            continue;
        }
        // A box of buttons: its buttons between separators.
        moreMenu->addSeparator();
        for (QToolButton *button : slot.control->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            addEntry(button, {});
        moreMenu->addSeparator();
    }
}

bool HeaderFit::eventFilter(QObject *watched, QEvent *event)
{
    // LayoutRequest arrives when a child's size hint or visibility changes, so a longer button
    // text can lead to a new fold without any resize.
    if (watched == header && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fit();
    return QObject::eventFilter(watched, event);
}
