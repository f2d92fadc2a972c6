#include "ui/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace wheelguard {

namespace {

class Guard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget *>(watched)->hasFocus())
            return false;
        // Unhandled: the wheel goes on to the parents, up to the scroll area.
        event->ignore();
        return true;
    }
};

void guard(QWidget *control, Guard *filter)
{
    // A wheel turn no longer gives the focus, only a click or Tab does.
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(filter);
}

} // namespace

void guardChildren(QWidget *root)
{
    auto *filter = new Guard(root);
    for (QComboBox *box : root->findChildren<QComboBox *>())
        guard(box, filter);
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>())
        guard(box, filter);
    for (QAbstractSlider *slider : root->findChildren<QAbstractSlider *>())
        if (!qobject_cast<QScrollBar *>(slider))
            guard(slider, filter);
}

void guardControl(QWidget *control)
{
    guard(control, new Guard(control));
}

} // namespace wheelguard
