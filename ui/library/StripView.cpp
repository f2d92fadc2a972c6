/*
 * Turns wheel, key and focus events into scrolling or callbacks. As a strip, wheel turns set
 * scrollTarget and one animation drives the horizontal bar towards it; as a grid, the list view
 * scrolls itself. An event whose callback is unset goes to the base class.
 */
#include "ui/library/StripView.h"

#include "ui/library/StripStepping.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

StripView::StripView(QWidget *parent) : QListView(parent), scrollAnimation(new QVariantAnimation(this))
{
    scrollAnimation->setDuration(160);
    scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        horizontalScrollBar()->setValue(int(std::lround(value.toDouble())));
    });
}

StripView::~StripView() = default;

namespace {

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

bool StripView::event(QEvent *event)
{
    // Accepting the override makes Qt deliver Return as a plain key press, so keyPressEvent gets
    // it before a shortcut bound to the same key.
    if (isGrid && event->type() == QEvent::ShortcutOverride &&
        isReturn(static_cast<QKeyEvent *>(event)->key())) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void StripView::wheelEvent(QWheelEvent *event)
{
    if (isGrid) {
        if (!(event->modifiers() & Qt::ControlModifier) || !onZoomStep) {
            QListView::wheelEvent(event);
            return;
        }
        const int dy = event->angleDelta().y();
        if (dy != 0)
            onZoomStep(dy > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QScrollBar *bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        scrollAnimation->stop();
        const int d = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
        bar->setValue(bar->value() - d);
        // Read back from the bar, which has clamped the value to its range.
        scrollTarget = bar->value();
        event->accept();
        return;
    }
    const QPoint angle = event->angleDelta();
    const int d = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    // A turn during the animation builds on the old target, not on the bar's halfway position, so
    // quick turns add up: from 0, two turns of -120 aim at 180, then 360, if the range allows.
    const double base = scrollAnimation->state() == QAbstractAnimation::Running ? scrollTarget : bar->value();
    scrollTarget = strip::wheelTarget(base, d, bar->minimum(), bar->maximum());
    scrollAnimation->stop();
    scrollAnimation->setStartValue(double(bar->value()));
    scrollAnimation->setEndValue(scrollTarget);
    scrollAnimation->start();
    event->accept();
}

void StripView::keyPressEvent(QKeyEvent *event)
{
    if (isGrid && onActivate && isReturn(event->key())) {
        onActivate();
        return;
    }
    if (onDeleteKey && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        onDeleteKey(event);
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void StripView::focusInEvent(QFocusEvent *event)
{
    // With no current index, the base class would make an item current on focus; this path skips
    // that and just repaints.
    if (!currentIndex().isValid()) {
        QWidget::focusInEvent(event);
        viewport()->update();
        return;
    }
    QAbstractItemView::focusInEvent(event);
}
