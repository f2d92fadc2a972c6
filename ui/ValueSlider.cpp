#include "ui/ValueSlider.h"

#include "ui/Theme.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

ValueSlider::ValueSlider(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

double ValueSlider::clamped(double value) const
{
    return std::clamp(value, min_, max_);
}

double ValueSlider::trackLength() const
{
    return std::max(width() - 2 * kInset, 1.0);
}

double ValueSlider::xOf(double value) const
{
    return kInset + trackLength() * (value - min_) / (max_ - min_);
}

void ValueSlider::setRange(double min, double max)
{
    const double top = max > min ? max : min + 1;
    // Panels set every slider on each refresh: an unchanged one is not repainted.
    if (min == min_ && top == max_)
        return;
    min_ = min;
    max_ = top;
    value_ = clamped(value_);
    update();
}

void ValueSlider::setValue(double value)
{
    const double next = clamped(value);
    if (next == value_)
        return;
    value_ = next;
    update();
}

void ValueSlider::setFillColor(const QColor &color)
{
    fillColor_ = color;
    update();
}

void ValueSlider::setTrackGradient(const QColor &left, const QColor &right)
{
    gradientStart_ = left;
    gradientEnd_ = right;
    update();
}

void ValueSlider::setHueSweep()
{
    const QColor lightRed = QColor::fromHsvF(0, 0.5, 1.0);
    gradientStart_ = lightRed;
    gradientEnd_ = lightRed;
    hueSweep_ = true;
    update();
}

void ValueSlider::setWedge(bool on)
{
    if (on == wedge_)
        return;
    wedge_ = on;
    update();
}

void ValueSlider::moveTo(double value)
{
    const double next = clamped(value);
    if (next == value_)
        return;
    value_ = next;
    update();
    emit moved(value_);
}

void ValueSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    const QColor knobColor = !isEnabled()           ? theme::faintTextColor()
                             : fillColor_.isValid() ? fillColor_
                                                    : theme::accentColor();
    const bool active = hovered_ || dragging_;
    const double length = trackLength();
    const double cy = height() * 0.5;
    const double xk = xOf(value_);
    const bool spansZero = min_ < 0 && max_ > 0;
    const double xZero = xOf(0);
    const double knobRadius = active ? 7 : 6;

    if (gradientStart_.isValid()) {
        QLinearGradient gradient(kInset, 0, length + kInset, 0);
        if (isEnabled()) {
            gradient.setColorAt(0, gradientStart_);
            gradient.setColorAt(1, gradientEnd_);
            if (hueSweep_)
                for (int i = 1; i <= 11; ++i)
                    gradient.setColorAt(i / 12.0, QColor::fromHsvF(i / 12.0, 0.5, 1.0));
        } else {
            gradient.setColorAt(0, QColor(70, 70, 70));
            gradient.setColorAt(1, QColor(90, 90, 90));
        }
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(kInset, cy - 2.5, length, 5), 2.5, 2.5);
        if (spansZero)
            p.fillRect(QRectF(xZero - 0.5, cy - 5, 1, 10), QColor(255, 255, 255, 120));
    } else if (wedge_) {
        auto wedgeTo = [&](double xe) {
            const double h = ((xe - kInset) / length * 12 + 2) * 0.5;
            QPainterPath path;
            path.moveTo(kInset, cy - 1);
            path.lineTo(xe, cy - h);
            path.lineTo(xe, cy + h);
            path.lineTo(kInset, cy + 1);
            path.closeSubpath();
            return path;
        };
        p.fillPath(wedgeTo(length + kInset), QColor(255, 255, 255, active ? 50 : 34));
        p.fillPath(wedgeTo(xk), knobColor);
    } else {
        const double t = active ? 4 : 3;
        p.setBrush(QColor(255, 255, 255, active ? 50 : 34));
        p.drawRoundedRect(QRectF(kInset, cy - t / 2, length, t), t / 2, t / 2);
        const bool fromZero = !fillColor_.isValid() && spansZero;
        const double xa = fromZero ? xZero : kInset;
        p.setBrush(knobColor);
        p.drawRoundedRect(QRectF(std::min(xk, xa), cy - t / 2, std::abs(xk - xa), t), t / 2, t / 2);
        if (fromZero)
            p.fillRect(QRectF(xZero - 0.5, cy - 4, 1, 8), QColor(255, 255, 255, 90));
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(xk, cy + 1), knobRadius, knobRadius);
    const int knobGrey = !isEnabled() ? 120 : active ? 250 : 225;
    p.setBrush(QColor(knobGrey, knobGrey, knobGrey));
    p.setPen(QPen(QColor(0, 0, 0, 90), 0.5));
    p.drawEllipse(QPointF(xk, cy), knobRadius - 0.5, knobRadius - 0.5);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme::accentColor(), 1.5));
        p.drawEllipse(QPointF(xk, cy), knobRadius + 1.5, knobRadius + 1.5);
    }
    p.restore();
}

void ValueSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    const double x = event->position().x();
    // Grabbing the knob never makes it jump; a press elsewhere does.
    if (std::abs(x - xOf(value_)) > 9)
        moveTo(min_ + (max_ - min_) * std::clamp((x - kInset) / trackLength(), 0.0, 1.0));
    anchorX_ = x;
    anchorValue_ = value_;
    update();
}

void ValueSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_)
        return;
    const double x = event->position().x();
    const double fine = event->modifiers() & Qt::ShiftModifier ? 0.1 : 1.0;
    moveTo(anchorValue_ + (max_ - min_) * (x - anchorX_) / trackLength() * fine);
    // Re-anchoring after each move keeps Shift changes and turns at the ends
    // free of jumps.
    anchorX_ = x;
    anchorValue_ = value_;
}

void ValueSlider::mouseReleaseEvent(QMouseEvent *)
{
    dragging_ = false;
    update();
}

void ValueSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit resetRequested();
}

void ValueSlider::wheelEvent(QWheelEvent *event)
{
    // The panel's scroll area scrolls instead.
    event->ignore();
}

void ValueSlider::keyPressEvent(QKeyEvent *event)
{
    const double step = (max_ - min_) / (event->modifiers() & Qt::ShiftModifier ? 10 : 100);
    switch (event->key()) {
    case Qt::Key_Home:
        moveTo(min_);
        break;
    case Qt::Key_End:
        moveTo(max_);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        moveTo(value_ + step);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        moveTo(value_ - step);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool ValueSlider::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void ValueSlider::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ValueSlider::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}
