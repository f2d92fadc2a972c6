/*
 * Remembers the control last clicked or typed into within a panel, and puts one reusable label
 * under that control's row when an edit is refused. The application-wide event filter keeps the
 * remembered widget current, and showAtControl climbs from it to its row and inserts the label
 * into the row's own column. With no remembered, visible control the label is hidden and the
 * caller gets false.
 */
#include "ui/inspector/RefusalNote.h"

#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>

namespace {

// The row of the panel's column that holds `control`: a slider's whole row,
// not the bar inside it.
QWidget *rowOf(QWidget *control, const QWidget *panel)
{
    for (QWidget *w = control; w && w != panel; w = w->parentWidget())
        if (qobject_cast<ParamSlider *>(w)) {
            control = w;
            break;
        }
    // Climbs until a widget sits directly in a top-to-bottom box layout, so a button in a
    // horizontal strip yields the whole strip.
    for (QWidget *w = control; w && w != panel; w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        const auto *column = parent ? qobject_cast<QBoxLayout *>(parent->layout()) : nullptr;
        if (column && column->direction() == QBoxLayout::TopToBottom && column->indexOf(w) >= 0)
            return w;
    }
    return nullptr;
}

} // namespace

RefusalNote::RefusalNote(QWidget *panel, QObject *parent) : QObject(parent), panel(panel)
{
    qApp->installEventFilter(this);
}

bool RefusalNote::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A key press seen at a window counts for the widget with the focus.
        if (widget && widget->isWindow() && type == QEvent::KeyPress)
            widget = QApplication::focusWidget();
        // A press on the note itself keeps the control it stands under.
        if (widget && widget != note.data())
            touched = panel && panel->isAncestorOf(widget) ? widget : nullptr;
    }
    return QObject::eventFilter(watched, event);
}

bool RefusalNote::showAtControl(const QString &text)
{
    // The same text already on show stays where it is, even if another control was touched since.
    if (note && !note->isHidden() && text == shownText)
        return true;
    QWidget *row = touched && touched->isVisible() ? rowOf(touched, panel) : nullptr;
    if (!row) {
        hide();
        return false;
    }
    auto *column = static_cast<QBoxLayout *>(row->parentWidget()->layout());
    if (!note) {
        note = noteLabel(QString());
        note->setObjectName(QStringLiteral("refusalNote"));
        note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::accentColor().name()));
    }
    // Removed before the row's index is looked up, because leaving the same column can shift that
    // index by one.
    if (note->parentWidget() && note->parentWidget()->layout())
        note->parentWidget()->layout()->removeWidget(note);
    column->insertWidget(column->indexOf(row) + 1, note);
    note->setText(text);
    note->show();
    shownText = text;
    return true;
}

void RefusalNote::hide()
{
    shownText.clear();
    if (note)
        note->hide();
}
