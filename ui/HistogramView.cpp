#include "ui/HistogramView.h"

#include "engine/render/PrintHistograms.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <array>

namespace {

constexpr int kBins = 256;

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
    for (int i = 0; i < kBins; ++i) {
        const double v = std::min(counts[channel * kBins + i] / scale, 1.0);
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
    if (counts.size() != 3 * kBins)
        return tip;
    static const char *const names[] = {"red", "green", "blue"};
    for (const auto &[bin, end] : {std::pair{0, "black"}, std::pair{kBins - 1, "white"}}) {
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
    counts_ = counts.size() == 3 * kBins ? counts : QList<quint32>();
    setToolTip(tipFor(counts_));
    update();
}

void HistogramView::setLumaCounts(const QList<quint32> &counts)
{
    lumaCounts_ = counts.size() == kBins ? counts : QList<quint32>();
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
    paintHistogramPanel(p, frame);
    if (counts_.isEmpty()) {
        p.restore();
        return;
    }
    const QRectF area(frame.left(), frame.top() + 3, frame.width(), frame.height() - 6);
    const quint32 peak = histogram::scalePeak(counts_, 0, 2);
    p.setPen(Qt::NoPen);
    if (mode_ != 1) {
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        for (int c = 0; c < 3; ++c)
            p.fillPath(histogramPath(counts_, c, peak, area), channelColor(c, 0.72));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (mode_ != 0 && lumaCounts_.size() == kBins) {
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
         {std::tuple{0, frame.left(), 1.0}, std::tuple{kBins - 1, frame.right(), -1.0}}) {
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
