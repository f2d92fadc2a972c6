#include "ui/ColorWheel.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double degreesOf(double y, double x)
{
    double degrees = std::atan2(y, x) * 180 / std::numbers::pi;
    return degrees < 0 ? degrees + 360 : degrees;
}

} // namespace

ColorWheel::ColorWheel(QWidget *parent) : QWidget(parent)
{
    setFixedSize(96, 96);
    setCursor(Qt::CrossCursor);
    setToolTip(QStringLiteral("Drag to choose the tint: hue around the wheel, saturation out from the "
                              "middle. Double-click for none."));
}

void ColorWheel::setValue(double hue, double saturation)
{
    if (hue == hue_ && saturation == saturation_)
        return;
    hue_ = hue;
    saturation_ = saturation;
    update();
}

void ColorWheel::pick(QPointF at)
{
    const double x = at.x() - width() / 2.0;
    const double y = height() / 2.0 - at.y();
    const double radius = std::min(width(), height()) / 2.0 - 1;
    hue_ = std::round(degreesOf(y, x)); // std::round: halves away from zero
    saturation_ = std::round(std::min(std::hypot(x, y) / radius, 1.0) * 100);
    update();
    emit valueChanged(hue_, saturation_);
}

void ColorWheel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pick(event->position());
}

void ColorWheel::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        pick(event->position());
}

void ColorWheel::mouseDoubleClickEvent(QMouseEvent *)
{
    hue_ = 0;
    saturation_ = 0;
    update();
    emit valueChanged(0, 0);
}

QImage ColorWheel::makeWheel(int n)
{
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    const double half = n / 2.0;
    for (int i = 0; i < n; ++i) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(i));
        const double y = half - (i + 0.5);
        for (int j = 0; j < n; ++j) {
            const double x = j + 0.5 - half;
            const double r = std::hypot(x, y) / (half - 1);
            const double alpha = std::clamp((1 - r) * half, 0.0, 1.0);
            QColor colour =
                QColor::fromHsvF(float(degreesOf(y, x) / 360), float(std::min(r, 1.0) * 0.75), 0.82f);
            colour.setAlphaF(float(alpha));
            line[j] = qPremultiply(colour.rgba());
        }
    }
    return image;
}

void ColorWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The device painted on: the screen's ratio, or an image's when rendered.
    const QPaintDevice *target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal dpr = target ? target->devicePixelRatioF() : devicePixelRatioF();
    const int n = int(std::lround(std::min(width(), height()) * dpr));
    if (wheelImage_.width() != n) {
        wheelImage_ = makeWheel(n);
        wheelImage_.setDevicePixelRatio(dpr);
    }
    p.drawImage(QPointF(0, 0), wheelImage_);

    const QPointF centre(width() / 2.0, height() / 2.0);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.drawLine(centre - QPointF(4, 0), centre + QPointF(4, 0));
    p.drawLine(centre - QPointF(0, 4), centre + QPointF(0, 4));

    const double angle = hue_ * std::numbers::pi / 180;
    const double f = saturation_ > 100 ? 1.0 : std::max(saturation_, 0.0) / 100;
    const double distance = (std::min(width(), height()) / 2.0 - 1) * f;
    const QPointF marker(centre.x() + std::cos(angle) * distance, centre.y() - std::sin(angle) * distance);
    double wrapped = std::fmod(hue_, 360.0);
    if (wrapped < 0)
        wrapped += 360;
    const QColor fill =
        saturation_ > 0 ? QColor::fromHsvF(float(wrapped / 360), 0.8f, 0.9f) : QColor(200, 200, 200);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(fill);
    p.drawEllipse(marker, 6, 6);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(marker, 7.5, 7.5);
    p.restore();
}
