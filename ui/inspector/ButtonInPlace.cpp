/*
 * Holds a button still on screen while its own action resizes what lies above it. A press records
 * the button's place in the viewport and keeps the block above from shrinking; moves of the button
 * or its ancestors, and changes of the scroll range, then scroll the page by the drift. Leaving,
 * hiding or unfocusing the button ends the hold and gives the block its old minimum height back.
 * The helper is a child of the button and is deleted with it.
 */
#include "ui/inspector/ButtonInPlace.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

class ButtonInPlace : public QObject {
public:
    ButtonInPlace(QAbstractButton *button, QWidget *above) : QObject(button), button(button), above(above)
    {
        button->installEventFilter(this);
        connect(button, &QAbstractButton::pressed, this, [this] { hold(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (held) {
            // The button or a panel it lies in moved within the scrolled page.
            if (event->type() == QEvent::Move)
                align();
            else if (watched == button && (event->type() == QEvent::Leave || event->type() == QEvent::Hide ||
                                           event->type() == QEvent::FocusOut))
                release();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea *scrollArea() const
    {
        for (QWidget *w = button->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w))
                return area;
        return nullptr;
    }

    // Where the button is in the scroll area's visible part.
    int shownAt() const { return button->mapTo(area->viewport(), QPoint(0, 0)).y(); }

    void hold()
    {
        area = scrollArea();
        if (!area || !above)
            return;
        // Only the first press of a run reads the minimum. On a later press the block still has
        // the raised one, say 300 instead of 0, and release() would then leave it at 300 for good.
        if (!held) {
            minimum = above->minimumHeight();
            if (!rangeFollowed)
                rangeFollowed =
                    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { align(); });
            // When an ancestor moves, the button itself gets no move event, so each widget up to
            // the viewport is watched too.
            for (QWidget *w = button->parentWidget(); w && w != area->viewport(); w = w->parentWidget())
                w->installEventFilter(this);
        }
        held = true;
        anchor = shownAt();
        above->setMinimumHeight(std::max(minimum, above->height()));
        // The layouts settle after the click's own changes: look once more then.
        QTimer::singleShot(0, this, [this] { align(); });
    }

    void align()
    {
        if (!held || !area)
            return;
        // If the button was at 400 and is now at 460, scrolling 60 further brings it back to 400.
        const int off = shownAt() - anchor;
        if (off != 0)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + off);
    }

    void release()
    {
        held = false;
        if (area)
            for (QWidget *w = button->parentWidget(); w && w != area->viewport(); w = w->parentWidget())
                w->removeEventFilter(this);
        if (above)
            above->setMinimumHeight(minimum);
    }

    QAbstractButton *button;
    // Guarded pointers, because the block or the scroll area may be deleted before the button.
    QPointer<QWidget> above;
    QPointer<QScrollArea> area;
    bool held = false;
    int anchor = 0;
    int minimum = 0;
    QMetaObject::Connection rangeFollowed;
};

} // namespace

void keepButtonInPlace(QAbstractButton *button, QWidget *above)
{
    new ButtonInPlace(button, above);
}
