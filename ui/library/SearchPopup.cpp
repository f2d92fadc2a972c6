/*
 * Shows a search field over a list of entries in a popup under a widget, and reports the value of
 * the one picked. Typing refills the list from the stored entries, puts the current row on the
 * first one that can be chosen, and lets the popup grow. The keyboard focus stays in the field: an
 * event filter on it sends the arrow keys to the list and turns Enter into a pick. A pick emits
 * the value and then closes the popup, which deletes it.
 */
#include "ui/library/SearchPopup.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Rows are filled before they join the list: an item made inside its list
// searches every row already there when its text is set, which makes a long
// list quadratic to fill.
QListWidgetItem *messageRow(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setForeground(QColor(120, 120, 120));
    // Without flags the row is neither enabled nor selectable, which is what refill and pick test
    // to pass over headings and messages.
    item->setFlags(Qt::NoItemFlags);
    list->addItem(item);
    return item;
}

} // namespace

SearchPopup::SearchPopup(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    // Closing deletes the popup, so it must be made with new and not be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(
        "SearchPopup { background: #232323; border: 1px solid #4a4a4a; }QLineEdit { background: #2c2c2c; "
        "color: #e6e6e6; border: 1px solid #4a4a4a; border-radius: 4px; padding: 3px 6px; }QListWidget { "
        "background: #232323; color: #e0e0e0; border: none; outline: none; }QListWidget::item { padding: "
        "3px 6px; }QListWidget::item:selected { background: #3d3d3d; color: #ffffff; }QLabel { color: "
        "#8a8a8a; }");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    edit = new QLineEdit(this);
    edit->setPlaceholderText(QStringLiteral("Type to find…"));
    note = new QLabel(this);
    note->hide();
    list = new QListWidget(this);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QWidget *widget :
         {static_cast<QWidget *>(edit), static_cast<QWidget *>(note), static_cast<QWidget *>(list)}) {
        widget->setFont(theme::smallFont());
        layout->addWidget(widget);
    }
    connect(edit, &QLineEdit::textChanged, this, &SearchPopup::refill);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pick(list->row(item)); });
    connect(list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { pick(list->row(item)); });
    edit->installEventFilter(this);
}

// Rebuilds the list from scratch. An entry matches when its text holds every typed word, in any
// order and whatever the case: "50 sum" finds "Summer 50". With nothing typed there are no words
// to fail, so all entries show.
void SearchPopup::refill()
{
    const QString needle = edit->text().trimmed();
    const QStringList words = needle.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list->clear();
    bool offered = false;
    // Offers the typed text itself as a value. It stands first, so Enter picks it unless the user
    // moves down to another row.
    if (offerTyped && !needle.isEmpty()) {
        auto *use = new QListWidgetItem(QStringLiteral("Use “%1”").arg(needle));
        use->setData(Qt::UserRole, needle);
        use->setForeground(theme::accentColor());
        list->addItem(use);
        offered = true;
    }
    // A heading waits here until an entry under it matches. If the next heading comes first it
    // takes its place, so a section without matches leaves no heading behind. Headings themselves
    // are not searched.
    const Entry *pending = nullptr;
    bool anyShown = false;
    for (const Entry &entry : entries) {
        if (entry.header) {
            pending = &entry;
            continue;
        }
        bool matches = true;
        for (const QString &word : words)
            matches = matches && entry.text.contains(word, Qt::CaseInsensitive);
        if (!matches)
            continue;
        if (pending) {
            QListWidgetItem *heading = messageRow(list, pending->text.toUpper());
            QFont bold = theme::smallFont();
            bold.setWeight(QFont::Bold);
            heading->setFont(bold);
            pending = nullptr;
        }
        // A negative count means there is none to show. The count is part of the row's text alone;
        // the value to report is kept apart in UserRole.
        const QString text =
            entry.count >= 0 ? QStringLiteral("%1    %2").arg(entry.text).arg(entry.count) : entry.text;
        auto *item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, entry.value);
        list->addItem(item);
        anyShown = true;
    }
    if (!anyShown && !offered)
        messageRow(list, entries.empty() ? QStringLiteral("Nothing in these pictures")
                                         : QStringLiteral("No matches"));
    list->setCurrentRow(-1);
    // Headings are disabled, so this lands on the first real row. If there is none the current row
    // stays -1, and Enter does nothing.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->flags() & Qt::ItemIsEnabled) {
            list->setCurrentRow(row);
            break;
        }
    }
    // Grows but does not shrink while open, so the popup stays steady as typing narrows the list.
    if (isVisible() && height() < neededHeight())
        resize(width(), neededHeight());
}

int SearchPopup::neededHeight() const
{
    // Allows 22 pixels a row for up to 14 rows, then the list scrolls. Five rows need 5 * 22 + 52
    // = 162, or 180 with the note; the most is 378.
    return std::min(list->count(), 14) * 22 + 52 + (note->isHidden() ? 0 : 18);
}

// The list must be filled before this call, since the height comes from its rows.
void SearchPopup::popUnder(QWidget *anchor)
{
    const int w = std::max(anchor->width(), 280);
    const int h = neededHeight();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 2));
    if (const QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Too little room below puts the popup above the widget, with the same gap of 2.
        if (at.y() + h > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - h - 2);
        // Slides the popup sideways to stay on the screen: with the right edge at 1919 and a width
        // of 280, it starts at 1639 at the latest.
        if (at.x() > room.right() - w)
            at.setX(room.right() - w);
        else if (at.x() < room.left())
            at.setX(room.left());
    }
    setGeometry(QRect(at, QSize(w, h)));
    show();
    edit->setFocus();
}

void SearchPopup::pick(int row)
{
    QListWidgetItem *item = list->item(row);
    // Row -1, when nothing is current, gives a null item; headings and messages are turned away by
    // their flags.
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    emit picked(item->data(Qt::UserRole).toString());
    close();
}

bool SearchPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != edit || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        // The first Escape empties the field and brings the full list back; with the field already
        // empty it closes the popup.
        if (!edit->text().isEmpty())
            edit->clear();
        else
            close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pick(list->currentRow());
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The list moves its own current row, while the field keeps the focus and typing can go
        // on.
        QApplication::sendEvent(list, event);
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}
