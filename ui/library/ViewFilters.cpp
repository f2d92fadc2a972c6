#include "ui/library/ViewFilters.h"

#include "ui/library/Filmstrip.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

KeepChoice::KeepChoice(QAbstractItemView *view) : QObject(view), view(view) {}

bool KeepChoice::eventFilter(QObject *, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::RightButton || !view->selectionModel())
        return false;
    // A right click on a tile never moves the selection: moving it would open
    // that picture for editing (or browse to it) before its menu shows, and the
    // menu acts on the tile under the pointer anyway.
    return view->indexAt(mouse->position().toPoint()).isValid();
}

RateKeys::RateKeys(Filmstrip *strip, When when) : QObject(strip), strip(strip), when(when) {}

bool RateKeys::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || (when == When::Browsing && !strip->browsing()))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    return strip->rateKey(key->key(), QString());
}
