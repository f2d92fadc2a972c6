#pragma once
// The filmstrip's header bar as a person sees it: every shown control whole
// and inside the bar, none over another, and every folded control in the
// more menu.

#include "ui/library/Filmstrip.h"
#include "ui/library/HeaderFit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace stripheader {

inline QWidget *bar(const Filmstrip &strip)
{
    return strip.headerFit()->moreButton()->parentWidget();
}

inline QString nameOf(const QWidget *control)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(control);
        button && !button->text().isEmpty())
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return QStringLiteral("label \"%1\"").arg(label->text());
    if (qobject_cast<const QLineEdit *>(control))
        return QStringLiteral("search box");
    if (const QList<QAbstractButton *> inside = control->findChildren<QAbstractButton *>(); !inside.isEmpty())
        return QStringLiteral("box of %1").arg(inside.first()->text());
    return QString::fromLatin1(control->metaObject()->className());
}

// The narrowest a control may be without cutting what it shows; a label
// with an Ignored policy (the status line) may shrink to nothing.
inline int wholeWidth(const QWidget *control)
{
    if (control->minimumWidth() > 0)
        return control->minimumWidth();
    if (control->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        return 0;
    return control->minimumSizeHint().width();
}

inline QList<QWidget *> shownControls(const QWidget *header)
{
    QList<QWidget *> shown;
    for (QWidget *child : header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            shown.append(child);
    return shown;
}

// What is wrong with the bar's layout, or nothing.
inline QString fault(const QWidget *header)
{
    // A layout still asked for would move the controls yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QWidget *> shown = shownControls(header);
    for (const QWidget *control : shown) {
        if (!header->rect().contains(control->geometry()))
            return QStringLiteral("%1 at x %2..%3 leaves the %4-px bar")
                .arg(nameOf(control))
                .arg(control->x())
                .arg(control->geometry().right())
                .arg(header->width());
        if (control->width() < wholeWidth(control))
            return QStringLiteral("%1 is cut: %2 px of %3")
                .arg(nameOf(control))
                .arg(control->width())
                .arg(wholeWidth(control));
    }
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->width() > 0 && shown[j]->width() > 0 &&
                shown[i]->geometry().intersects(shown[j]->geometry()))
                return QStringLiteral("%1 overlaps %2").arg(nameOf(shown[i]), nameOf(shown[j]));
    return {};
}

// The more menu's entries as it opens.
inline QStringList moreEntries(const Filmstrip &strip)
{
    QMenu *menu = strip.headerFit()->moreButton()->menu();
    emit menu->aboutToShow();
    QStringList entries;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            entries.append(action->text());
    return entries;
}

// The header's buttons folded away, each hidden from the bar; -1 when a
// folded one still shows.
inline int foldedButtons(const Filmstrip &strip)
{
    const QWidget *header = bar(strip);
    int folded = 0;
    for (const QToolButton *button : header->findChildren<QToolButton *>()) {
        const QWidget *control = button->parentWidget() == header ? button : button->parentWidget();
        if (!strip.headerFit()->folded(control))
            continue;
        if (button->isVisibleTo(header))
            return -1;
        ++folded;
    }
    return folded;
}

} // namespace stripheader
