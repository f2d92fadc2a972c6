#include "ui/HistogramView.h"

#include "engine/model/PrintHistograms.h"
#include "ui/HistogramPixels.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Rows per copy of the channel layer: the raster engine hands a blend of
// many rows to other threads, which costs more than the blend itself here.
constexpr int kBandRows = 64;

} // namespace

QColor channelColor(int channel, double alpha)
{
    static const std::array<QColor, 3> base{QColor::fromRgbF(1.0f, 0.27f, 0.27f),
                                            QColor::fromRgbF(0.30f, 1.0f, 0.38f),
                                            QColor::fromRgbF(0.35f, 0.52f, 1.0f)};
    QColor colour = base[std::clamp(channel, 0, 2)];
    colour.setAlphaF(float(alpha));
    return colour;
}

void paintHistogramPanel(QPainter &painter, const QRectF &frame)
{
    QPainterPath panel;
    panel.addRoundedRect(frame, 5, 5);
    painter.fillPath(panel, QColor(0, 0, 0, 72));
    painter.setClipPath(panel);
}

QPainterPath histogramPath(const QList<quint32> &counts, int channel, unsigned peak, const QRectF &area)
{
    const double scale = peak == 0 ? 1.0 : double(peak);
    const double bottom = area.top() + area.height();
    QPainterPath path(QPointF(area.left(), bottom));
    for (int i = 0; i < kHistogramBins; ++i) {
        const double v = std::min(counts[channel * kHistogramBins + i] / scale, 1.0);
        path.lineTo(area.left() + i * area.width() / 255, bottom - v * area.height());
    }
    path.lineTo(area.left() + area.width(), bottom);
    path.closeSubpath();
    return path;
}

HistogramView::HistogramView(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("The print's histogram."));
}

QString HistogramView::tipFor(const QList<quint32> &counts)
{
    QString tip = QStringLiteral("The finished print's histogram, as its file will hold it: red, green and "
                                 "blue, white where they agree.");
    if (counts.size() != 3 * kHistogramBins)
        return tip;
    static const char *const names[] = {"red", "green", "blue"};
    for (const auto &[bin, end] : {std::pair{0, "black"}, std::pair{kHistogramBins - 1, "white"}}) {
        const auto shares = histogram::sharesAt(counts, bin);
        QStringList pieces;
        for (int c = 0; c < 3; ++c)
            if (shares[c] > histogram::clipShare)
                pieces
                    << QStringLiteral("%1 %2%").arg(QLatin1String(names[c])).arg(shares[c] * 100, 0, 'f', 1);
        if (!pieces.isEmpty())
            tip += QStringLiteral(" At %1: %2.").arg(QLatin1String(end), pieces.join(QStringLiteral(", ")));
    }
    return tip;
}

void HistogramView::setCounts(const QList<quint32> &counts)
{
    counts_ = counts.size() == 3 * kHistogramBins ? counts : QList<quint32>();
    setToolTip(tipFor(counts_));
    update();
}

void HistogramView::setLumaCounts(const QList<quint32> &counts)
{
    lumaCounts_ = counts.size() == kHistogramBins ? counts : QList<quint32>();
    update();
}

void HistogramView::setMode(int mode)
{
    mode_ = mode;
    update();
}

void HistogramView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0.5, 0.5, width() - 1, height() - 1);
    if (!paintLayers(p, frame, QRectF(), 0))
        paintHistogramPanel(p, frame);
    if (counts_.isEmpty()) {
        p.restore();
        return;
    }
    const QRectF area(frame.left(), frame.top() + 3, frame.width(), frame.height() - 6);
    const quint32 peak = histogram::scalePeak(counts_, 0, 2);
    p.setPen(Qt::NoPen);
    if (paintLayers(p, frame, area, peak)) {
        // drawn
    } else if (mode_ != 1) {
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        for (int c = 0; c < 3; ++c)
            p.fillPath(histogramPath(counts_, c, peak, area), channelColor(c, 0.72));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (mode_ != 0 && lumaCounts_.size() == kHistogramBins) {
        const QPainterPath luma =
            histogramPath(lumaCounts_, 0, histogram::scalePeak(lumaCounts_, 0, 0), area);
        if (mode_ == 1) {
            p.fillPath(luma, QColor(210, 210, 210, 220));
        } else {
            p.fillPath(luma, QColor(235, 235, 235, 70));
            p.strokePath(luma, QPen(QColor(245, 245, 245, 230), 1));
        }
    }
    for (const auto &[bin, x, direction] :
         {std::tuple{0, frame.left(), 1.0}, std::tuple{kHistogramBins - 1, frame.right(), -1.0}}) {
        const auto shares = histogram::sharesAt(counts_, bin);
        if (std::none_of(shares.begin(), shares.end(), [](double s) { return s > histogram::clipShare; }))
            continue;
        QPainterPath mark(QPointF(x, frame.top()));
        mark.lineTo(x + 9 * direction, frame.top());
        mark.lineTo(x, frame.top() + 9);
        mark.closeSubpath();
        auto level = [&](int c) { return shares[c] > histogram::clipShare ? 1.0f : 0.2f; };
        p.fillPath(mark, QColor::fromRgbF(level(0), level(1), level(2)));
    }
    p.restore();
}

bool HistogramView::paintLayers(QPainter &p, const QRectF &frame, const QRectF &area, unsigned peak)
{
    const QTransform device = p.deviceTransform();
    const qreal ratio = device.m11();
    const bool aligned = device.type() <= QTransform::TxScale && ratio > 0 && device.m22() == ratio &&
                         device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    if (!aligned)
        return false;
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const auto toDevice = [&] {
        p.save();
        p.setClipping(false);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    };
    if (area.isNull()) {
        // The panel, and its rounded outline as the clip for what follows.
        if (layers_.ratio != ratio || layers_.pixels != pixels || layers_.panel.isNull()) {
            layers_ = Layers{ratio, pixels, {}, QImage(pixels, QImage::Format_ARGB32_Premultiplied), {}};
            layers_.panel.setDevicePixelRatio(ratio);
            layers_.panel.fill(Qt::transparent);
            QPainter layer(&layers_.panel);
            layer.setRenderHint(QPainter::Antialiasing);
            paintHistogramPanel(layer, frame);
            layers_.panel.setDevicePixelRatio(1);
        }
        toDevice();
        p.drawImage(QPointF(0, 0), layers_.panel);
        p.restore();
        QPainterPath outline;
        outline.addRoundedRect(frame, 5, 5);
        p.setClipPath(outline);
        return true;
    }
    if (mode_ == 1)
        return true;
    if (layers_.light.isNull() || layers_.counts != counts_) {
        if (layers_.light.size() != pixels)
            layers_.light = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layers_.light.setDevicePixelRatio(ratio);
        drawHistogramAreas(layers_.light, counts_, 0, 2, peak, area,
                           {channelColor(0, 0.72), channelColor(1, 0.72), channelColor(2, 0.72)});
        layers_.light.setDevicePixelRatio(1);
        // Cut to the panel's rounded outline, as its clip cuts the fills:
        // each pixel scaled by the share of it the panel covers.
        const quint32 full = qAlpha(layers_.panel.pixel(pixels.width() / 2, pixels.height() / 2));
        for (int y = 0; y < pixels.height(); ++y) {
            const auto *cover = reinterpret_cast<const QRgb *>(layers_.panel.constScanLine(y));
            auto *light = reinterpret_cast<QRgb *>(layers_.light.scanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                const quint32 a = qAlpha(cover[x]);
                if (a >= full || !light[x])
                    continue;
                const quint32 share = full == 0 ? 0 : a * 255 / full;
                light[x] = qRgba(qRed(light[x]) * share / 255, qGreen(light[x]) * share / 255,
                                 qBlue(light[x]) * share / 255, qAlpha(light[x]) * share / 255);
            }
        }
        layers_.counts = counts_;
    }
    toDevice();
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int top = 0; top < pixels.height(); top += kBandRows) {
        const QRect band(0, top, pixels.width(), std::min(kBandRows, pixels.height() - top));
        p.drawImage(band, layers_.light, band);
    }
    p.restore();
    return true;
}
