/*
 * Edits tone curves on a graph and keeps them as an optional set in the editor, where no value
 * stands for straight curves. Mouse input is turned from widget coordinates into curve
 * coordinates, applied to a copy of the shown channel's points, then stored, reported and
 * repainted by setChannelPoints. Straightening and tightening go through the editor's own methods,
 * which store no value once the curves are straight. Painting keeps the panel, histogram and
 * guides in cached layers and puts the shown curve, its points and the drag readout on top; a
 * device transform that doesn't line up with whole pixels gets plain painter calls instead.
 */
#include "ui/CurvesEditor.h"

#include "recipe/CurveMath.h"
#include "ui/CurvePixels.h"
#include "ui/GraphBackdrop.h"
#include "ui/HistogramPixels.h"
#include "ui/HistogramView.h"
#include "ui/PanelParts.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// In curve units, where the axis runs from 0 to 1: on a plot 200 wide, neighbouring points stay at
// least 2 apart. The radii and the margin below are in widget coordinates instead.
constexpr double kMinGap = 0.01;
constexpr double kGrabRadius = 9;
constexpr double kOffMargin = 18;
constexpr double kMenuRadius = 11;
const QColor kOrange(255, 149, 0);
const char *const kChannelLabels[] = {"RGB", "Red", "Green", "Blue", "Luma"};

// Channels 1 to 3 are shifted down by one because channelColor counts red, green and blue from 0.
// Channel 4 gets a warm off-white, so that it can be told from the white of channel 0.
QColor curveColor(int channel, double alpha)
{
    if (channel >= 1 && channel <= 3)
        return channelColor(channel - 1, alpha);
    QColor colour = channel == 4 ? QColor(236, 226, 196) : QColor(255, 255, 255);
    colour.setAlphaF(float(alpha));
    return colour;
}

// The index before which x would go, when it leaves the gap to both sides.
int insertionIndex(const PointCurve &points, double x)
{
    // The search needs points sorted by x. With points at 0, 0.5 and 1, an x of 0.3 gives index 1.
    const auto next = std::find_if(points.begin(), points.end(), [x](const PointD &p) { return p.x > x; });
    // An x left of the first point, or at or right of the last, is refused, so an insertion never
    // replaces an end point.
    if (next == points.end() || next == points.begin())
        return -1;
    // Because the search is for a strictly greater x, a point at exactly x is the previous one,
    // and its distance of 0 is refused here. With a point at 0.5, an x of 0.505 is refused too.
    if (x - std::prev(next)->x < kMinGap || next->x - x < kMinGap)
        return -1;
    return int(next - points.begin());
}

} // namespace

CurvesGraph::CurvesGraph(CurvesEditor *owner) : QWidget(owner), editor(owner)
{
    setFixedHeight(176);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    setToolTip(QStringLiteral(
        "Curves on the finished print, as its file will hold it, after everything else. RGB moves all three "
        "channels; Red, Green and Blue each move one, after RGB. Click to add a point, drag it, drag it off "
        "the graph "
        "to take it away. Shift-click puts a point on the curve right above or below the pointer without "
        "bending it. "
        "Behind the curve is the histogram of the print it is given. The meters read the print before the "
        "curves."));
}

// The inset of 6 on each side leaves room for the discs of points on the edge, whose radius is 4
// plus half the pen. At the fixed height of 176 the plot runs from y 6 to 170.
QRectF CurvesGraph::plotRect() const
{
    return QRectF(6, 6, width() - 12, height() - 12);
}

PrintCurves CurvesGraph::currentCurves() const
{
    return editor->curves.value_or(PrintCurves());
}

// Point indices used for grabbing, dragging and deleting refer to this normalized list, not to the
// stored one, so code that takes an index must look it up here.
PointCurve CurvesGraph::shownPoints() const
{
    return normalizeCurve(curves::channel(currentCurves(), editor->channel));
}

// Curve y grows upwards and widget y downwards, hence the subtraction. With a widget 212 wide and
// 176 high, the point (0.25, 0.5) lands at (56, 88).
QPointF CurvesGraph::toWidget(const PointD &point) const
{
    const QRectF plot = plotRect();
    return {plot.left() + point.x * plot.width(), plot.top() + plot.height() - point.y * plot.height()};
}

PointD CurvesGraph::toCurve(QPointF position) const
{
    const QRectF plot = plotRect();
    // max(1, …): a tiny graph never divides by zero.
    const double x = (position.x() - plot.left()) / std::max(1.0, plot.width());
    const double y = (plot.top() + plot.height() - position.y()) / std::max(1.0, plot.height());
    // Positions outside the plot land on its edge, so the result can't tell whether the pointer
    // has left the graph; dragTo tests the raw position for that.
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

// Changes the shown channel only. The set is kept as a value even if the curve has become
// straight, unlike in takeUnlessStraight. It is stored before the signal goes out, so a receiver
// that hands the same value back to setCurves meets its early return.
void CurvesGraph::setChannelPoints(const PointCurve &points)
{
    PrintCurves copy = currentCurves();
    curves::channel(copy, editor->channel) = points;
    editor->curves = copy;
    emit editor->curvesChanged(editor->curves);
    editor->refresh();
}

// Looks for the nearest point first, and only when none is within reach tries to add one at the
// pointer. The flag is false when the spot is too close in x to a neighbour or beyond the end
// points; nothing is changed then. An insertion is reported at once, before any drag.
std::pair<int, bool> CurvesGraph::grabOrInsert(QPointF position)
{
    PointCurve points = shownPoints();
    int nearest = -1;
    double best = 0;
    for (int i = 0; i < int(points.size()); ++i) {
        const QPointF at = toWidget(points[i]);
        const double distance = std::hypot(at.x() - position.x(), at.y() - position.y());
        // The strict comparison lets the lower index win when two points are equally far away.
        if (nearest < 0 || distance < best) {
            nearest = i;
            best = distance;
        }
    }
    if (nearest >= 0 && best <= kGrabRadius)
        return {nearest, true};
    const PointD at = toCurve(position);
    const int index = insertionIndex(points, at.x);
    if (index < 0)
        return {-1, false};
    points.insert(points.begin() + index, at);
    setChannelPoints(points);
    return {index, true};
}

// Moves one point to the pointer while keeping its place in the order: x is held between the
// neighbours, less the gap, and y is free from 0 to 1. The index therefore stays good from one
// move to the next.
void CurvesGraph::dragTo(int index, QPointF position)
{
    PointCurve points = shownPoints();
    // The curve can be replaced through setCurves during a drag, which may leave the index beyond
    // the new list.
    if (index < 0 || index >= int(points.size()))
        return;
    const PointD at = toCurve(position);
    const bool first = index == 0;
    const bool last = index == int(points.size()) - 1;
    // End points may slide along x as well, up to the edge of the graph on their open side. With
    // neighbours at 0.2 and 0.6, a point between them is held to 0.21 to 0.59.
    const double lo = first ? 0.0 : points[index - 1].x + kMinGap;
    const double hi = last ? 1.0 : points[index + 1].x - kMinGap;
    // Not std::clamp, which requires lo <= hi: neighbours less than two gaps apart break that.
    points[index].x = at.x > hi ? hi : std::max(at.x, lo);
    points[index].y = at.y;
    // Only marks the point for removal, so dragging back within the margin keeps it; the erasing
    // waits for the release. The end points are never marked. With the plot's bottom at 170, a
    // pointer below 188 counts as off the graph.
    offGraph = !first && !last &&
               !plotRect().adjusted(-kOffMargin, -kOffMargin, kOffMargin, kOffMargin).contains(position);
    setChannelPoints(points);
}

// Evaluates the curve at 161 evenly spaced x values, both ends included, which makes 160 segments.
// The result is never empty, and curvePath relies on that when it takes the front sample.
std::vector<QPointF> CurvesGraph::curveSamples(const PointCurve &curve) const
{
    const MonotoneCurve shape(curve);
    std::vector<QPointF> samples;
    samples.reserve(161);
    for (int i = 0; i <= 160; ++i) {
        const double t = i / 160.0;
        samples.push_back(toWidget({t, shape.evaluate(t)}));
    }
    return samples;
}

QPainterPath CurvesGraph::curvePath(const PointCurve &curve) const
{
    const std::vector<QPointF> samples = curveSamples(curve);
    QPainterPath path(samples.front());
    for (size_t i = 1; i < samples.size(); ++i)
        path.lineTo(samples[i]);
    return path;
}

QString CurvesGraph::readout() const
{
    const PointCurve points = shownPoints();
    if (!dragging || dragIndex < 0 || dragIndex >= int(points.size()))
        return QString();
    if (offGraph)
        return QStringLiteral("Let go to remove");
    const PointD &point = points[dragIndex];
    // Curve units are shown on a scale of 0 to 255: the point (0.2, 0.4) reads as 51 and 102.
    return QStringLiteral("%1 \u2192 %2").arg(point.x * 255, 0, 'f', 0).arg(point.y * 255, 0, 'f', 0);
}

void CurvesGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & Qt::ShiftModifier) {
        PointCurve points = shownPoints();
        const double x = toCurve(event->position()).x;
        const int index = insertionIndex(points, x);
        if (index >= 0) {
            // The height is evaluated on the list as it was before the insertion, so the new point
            // sits on the present curve. No drag begins, so the pointer's own height is never
            // applied.
            points.insert(points.begin() + index, PointD{x, MonotoneCurve(points).evaluate(x)});
            setChannelPoints(points);
        }
        return;
    }
    const auto [index, grabbed] = grabOrInsert(event->position());
    if (!grabbed)
        return;
    dragIndex = index;
    dragging = true;
    // Applies the press position at once, so a point grabbed off its centre jumps to the pointer
    // without waiting for a move.
    dragTo(dragIndex, event->position());
}

void CurvesGraph::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging && (event->buttons() & Qt::LeftButton))
        dragTo(dragIndex, event->position());
}

void CurvesGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    PointCurve points = shownPoints();
    // Must run before the flags are cleared below. The index is checked against the current list
    // because that may have changed since the last move.
    if (dragging && offGraph && dragIndex >= 0 && dragIndex < int(points.size())) {
        points.erase(points.begin() + dragIndex);
        setChannelPoints(points);
    }
    dragging = false;
    offGraph = false;
    update();
}

void CurvesGraph::contextMenuEvent(QContextMenuEvent *event)
{
    const PointCurve points = shownPoints();
    int target = -1;
    double best = kMenuRadius;
    // Only points between the two ends can be deleted, so a curve with fewer than three has no
    // candidate.
    if (points.size() >= 3)
        for (int i = 1; i + 1 < int(points.size()); ++i) {
            const QPointF at = toWidget(points[i]);
            const double distance = std::hypot(at.x() - event->pos().x(), at.y() - event->pos().y());
            if (distance < best) {
                target = i;
                best = distance;
            }
        }
    const PrintCurves current = currentCurves();
    QMenu menu(this);
    QAction *remove = nullptr;
    if (target >= 0) {
        remove = menu.addAction(QStringLiteral("Delete Point"));
        menu.addSeparator();
    }
    QAction *straightenOne = menu.addAction(
        QStringLiteral("Straighten %1 Curve").arg(QLatin1String(kChannelLabels[editor->channel])));
    straightenOne->setEnabled(!isStraightCurve(curves::channel(current, editor->channel)));
    QAction *straightenAll = menu.addAction(QStringLiteral("Straighten All Curves"));
    straightenAll->setEnabled(!curves::isStraight(current));
    QAction *picked = menu.exec(event->globalPos());
    if (!picked)
        return;
    // Without a target, remove is null and can't match, since picked is known to be set here. The
    // target index belongs to the points copied before the menu opened, so the erase works on that
    // same copy.
    if (picked == remove) {
        PointCurve changed = points;
        changed.erase(changed.begin() + target);
        setChannelPoints(changed);
    } else if (picked == straightenOne) {
        editor->straighten(editor->channel);
    } else if (picked == straightenAll) {
        editor->straightenAll();
    }
}

CurvesGraph::HistogramShown CurvesGraph::histogramShown(const QList<quint32> &hist) const
{
    const int shown = editor->channel;
    // Channels 0 and 4 are shown over all three colour histograms, the others over their own one:
    // channel 2 gives first and last 1. The single area gets a higher alpha, as no others overlap
    // it.
    const bool allThree = shown == 0 || shown == 4;
    HistogramShown out;
    out.first = allThree ? 0 : shown - 1;
    out.last = allThree ? 2 : shown - 1;
    out.peak = histogram::scalePeak(hist, out.first, out.last);
    out.alpha = allThree ? 0.16 : 0.22;
    return out;
}

void CurvesGraph::paintHistogram(QPainter &p, const QList<quint32> &hist) const
{
    const HistogramShown shown = histogramShown(hist);
    p.setPen(Qt::NoPen);
    for (int c = shown.first; c <= shown.last; ++c)
        p.fillPath(histogramPath(hist, c, shown.peak, plotRect()), channelColor(c, shown.alpha));
}

void CurvesGraph::paintGuides(QPainter &p, const std::vector<std::pair<int, PointCurve>> &others) const
{
    const QRectF plot = plotRect();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 18), 0.5));
    for (int i = 1; i <= 3; ++i) {
        const double x = plot.left() + plot.width() * i / 4;
        const double y = plot.top() + plot.height() * i / 4;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    QPen identity(QColor(255, 255, 255, 46), 0.75);
    // Dash lengths count in pen widths, so 3 at a width of 0.75 is 2.25 in widget coordinates.
    identity.setDashPattern({3, 3});
    p.setPen(identity);
    p.drawLine(plot.bottomLeft(), plot.topRight());
    for (const auto &[other, curve] : others) {
        p.setPen(QPen(curveColor(other, 0.35), 1));
        p.drawPath(curvePath(curve));
    }
}

// A resting point is dark inside with an outline in the curve's colour, a grabbed one is filled
// with that colour, and one that would be removed on release is orange throughout.
std::pair<QColor, QColor> CurvesGraph::pointColours(int index, const QColor &opaque) const
{
    const bool grabbed = dragging && index == dragIndex;
    const QColor outline = grabbed && offGraph ? kOrange : opaque;
    const QColor fill = !grabbed ? QColor(0, 0, 0, 178) : offGraph ? kOrange : opaque;
    return {outline, fill};
}

void CurvesGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotRect();
    const int shown = editor->channel;

    QList<quint32> hist = histogramBehindCurve(histograms, shown, editor->curves);
    // From here on an empty list means that no histogram is drawn.
    if (hist.size() != 768)
        hist.clear();
    const PrintCurves current = currentCurves();
    std::vector<std::pair<int, PointCurve>> others;
    // With channel 0 shown, the four others are drawn as guides; with another one shown, only
    // channel 0 is. Straight curves are left out, since they would lie on the identity line.
    for (int other : shown == 0 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{0}) {
        PointCurve curve = normalizeCurve(curves::channel(current, other));
        if (!isStraightCurve(curve))
            others.emplace_back(other, std::move(curve));
    }

    // The panel, the histogram and the guides stay put while a point is
    // dragged: they are drawn once into layers of the device's pixels,
    // folded into one backdrop and copied after. Many small antialiased
    // spans cost more to draw than the copy; the histogram goes into its
    // layer's pixels directly, column by column.
    const QTransform device = p.deviceTransform();
    const qreal ratio = device.m11();
    // The layers can be copied pixel for pixel only under an equal, positive scale without
    // rotation or shear, and with an offset of whole device pixels. Anything else would resample
    // them and takes the painter branch below.
    const bool aligned = device.type() <= QTransform::TxScale && ratio > 0 && device.m22() == ratio &&
                         device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    if (aligned) {
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // These tests compare with the state of the last paint, so they must come before the
        // layers' fields are updated. The stored ratio starts at 0 and can't equal a positive one,
        // so the first paint builds everything.
        const bool sameFrame = layers.ratio == ratio && layers.pixels == pixels;
        const bool histogramKept = sameFrame && layers.histogram == hist && layers.histogramChannel == shown;
        const bool guidesKept = sameFrame && !layers.guidesImage.isNull() && layers.others == others;
        const auto clearLayer = [&] {
            QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            return layer;
        };
        if (!sameFrame || layers.panelImage.isNull()) {
            layers.panelImage = clearLayer();
            QPainter layer(&layers.panelImage);
            layer.setRenderHint(QPainter::Antialiasing);
            paintHistogramPanel(layer, QRectF(0.5, 0.5, width() - 1, height() - 1));
        }
        if (!histogramKept) {
            if (hist.isEmpty()) {
                // The null image tells foldBackdrop that there is no light to add.
                layers.histogramImage = QImage();
            } else {
                // A new render's histogram reuses the layer's pixels.
                if (layers.histogramImage.size() != pixels)
                    layers.histogramImage = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                layers.histogramImage.setDevicePixelRatio(ratio);
                const HistogramShown drawn = histogramShown(hist);
                drawHistogramAreas(layers.histogramImage, hist, drawn.first, drawn.last, drawn.peak, plot,
                                   {channelColor(0, drawn.alpha), channelColor(1, drawn.alpha),
                                    channelColor(2, drawn.alpha)});
            }
            layers.histogram = hist;
            layers.histogramChannel = shown;
        }
        if (!guidesKept) {
            layers.guidesImage = clearLayer();
            QPainter layer(&layers.guidesImage);
            layer.setRenderHint(QPainter::Antialiasing);
            paintGuides(layer, others);
            layers.others = others;
        }
        // Rebuilding any one layer makes the backdrop stale. While a point of the shown curve is
        // dragged with the same histogram, none is rebuilt and the fold is skipped.
        if (!sameFrame || !histogramKept || !guidesKept || layers.backdrop.isNull()) {
            foldBackdrop(layers.backdrop, layers.panelImage, layers.histogramImage, layers.guidesImage);
            layers.backdrop.setDevicePixelRatio(1);
        }
        layers.ratio = ratio;
        layers.pixels = pixels;
        // The shown curve and its points go onto a copy of the backdrop,
        // which is then drawn in device pixels, so that the copy is an
        // untransformed blend. No clip: the panel is in the backdrop, and
        // the rest lies within the plot, well inside its rounded corners.
        if (layers.frame.size() != layers.backdrop.size())
            layers.frame = QImage(layers.backdrop.size(), QImage::Format_ARGB32_Premultiplied);
        // One block copy is enough because both images have the same size and 32-bit format, and
        // so the same row length. It also wipes the curve drawn by the last paint.
        std::memcpy(layers.frame.bits(), layers.backdrop.constBits(), size_t(layers.backdrop.sizeInBytes()));
        const PointCurve points = shownPoints();
        std::vector<QPointF> samples = curveSamples(points);
        // The frame is addressed in device pixels, so positions, widths and radii are all
        // multiplied by the ratio: at ratio 2 the 1.5 stroke is 3 pixels wide.
        for (QPointF &sample : samples)
            sample *= ratio;
        strokePolylinePixels(layers.frame, samples, 1.5 * ratio, curveColor(shown, 0.95));
        const QColor opaque = curveColor(shown, 1);
        for (int i = 0; i < int(points.size()); ++i) {
            const auto [outline, fill] = pointColours(i, opaque);
            drawDotPixels(layers.frame, toWidget(points[i]) * ratio, 4 * ratio, 1.2 * ratio, fill, outline);
        }
        p.save();
        p.setClipping(false);
        p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        p.drawImage(QPointF(0, 0), layers.frame);
        p.restore();
    } else {
        paintHistogramPanel(p, QRectF(0.5, 0.5, width() - 1, height() - 1));
        if (!hist.isEmpty()) {
            // Adds the colours where areas overlap, as the folded backdrop adds its light. The
            // mode must go back to SourceOver before the guides, or they would be added too.
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            paintHistogram(p, hist);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        paintGuides(p, others);

        const PointCurve points = shownPoints();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(curveColor(shown, 0.95), 1.5));
        p.drawPath(curvePath(points));
        const QColor opaque = curveColor(shown, 1);
        for (int i = 0; i < int(points.size()); ++i) {
            const auto [outline, fill] = pointColours(i, opaque);
            p.setPen(QPen(outline, 1.2));
            p.setBrush(fill);
            p.drawEllipse(toWidget(points[i]), 4, 4);
        }
    }

    // Drawn straight onto the widget in both cases, so the changing text never touches the cached
    // layers.
    const QString text = readout();
    if (!text.isEmpty()) {
        p.setFont(theme::monoFont(9));
        p.setPen(offGraph ? kOrange : theme::dimTextColor());
        p.drawText(QRectF(plot.left() + 2, plot.top() + 2, plot.width(), 14), Qt::AlignLeft | Qt::AlignTop,
                   text);
    }
    p.restore();
}

CurvesEditor::CurvesEditor(QWidget *parent) : QWidget(parent)
{
    // The order of the segments is the channel number used throughout, and must match
    // kChannelLabels and curveColor.
    channels = new Segmented({QStringLiteral("RGB"), QStringLiteral("Red"), QStringLiteral("Green"),
                              QStringLiteral("Blue"), QStringLiteral("Luma")},
                             this);
    channels->setToolTip(QStringLiteral("RGB moves all three channels, which brightens and saturates "
                                        "together; Red, Green and Blue one each. Luma "
                                        "moves brightness alone: the colors keep their hue and saturation."));
    channels->setCurrent(0);
    tightenButton = new QToolButton(this);
    tightenButton->setText(QStringLiteral("Tighten"));
    tightenButton->setAutoRaise(true);
    tightenButton->setToolTip(QStringLiteral(
        "Brings this curve's black point and white point in to where the histogram starts at either end, so "
        "the "
        "darkest tones reach black and the brightest reach white. The points in between are kept."));
    straightenButton = new QToolButton(this);
    straightenButton->setText(QStringLiteral("\u21BA"));
    straightenButton->setAutoRaise(true);
    straightenButton->setToolTip(QStringLiteral("Straighten this curve again."));
    graph = new CurvesGraph(this);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(channels, 1);
    row->addWidget(tightenButton, 0);
    row->addWidget(straightenButton, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addLayout(row);
    layout->addWidget(graph);

    connect(channels, &Segmented::chosen, this, [this](int index) {
        channel = index;
        refresh();
    });
    connect(straightenButton, &QToolButton::clicked, this, [this] { straighten(channel); });
    connect(tightenButton, &QToolButton::clicked, this, [this] { tighten(channel); });
    // Has to come after the button and the graph are created, as refresh uses both.
    refresh();
}

void CurvesEditor::setCurves(const std::optional<PrintCurves> &value)
{
    // An equal value costs no repaint, which also ends the round trip when an owner returns what
    // curvesChanged has just reported.
    if (value == curves)
        return;
    curves = value;
    refresh();
}

void CurvesEditor::setHistogram(const PrintHistograms &histograms)
{
    graph->histograms = histograms;
    graph->update();
}

void CurvesEditor::refresh()
{
    straightenButton->setEnabled(!isStraightCurve(curves::channel(curves.value_or(PrintCurves()), channel)));
    graph->update();
}

void CurvesEditor::takeUnlessStraight(const PrintCurves &copy)
{
    // Having a single form for straight curves lets setCurves and its callers compare sets without
    // a special case.
    curves = curves::isStraight(copy) ? std::nullopt : std::optional<PrintCurves>(copy);
    emit curvesChanged(curves);
    refresh();
}

void CurvesEditor::straighten(int index)
{
    PrintCurves copy = curves.value_or(PrintCurves());
    curves::channel(copy, index) = straightPointCurve();
    takeUnlessStraight(copy);
}

void CurvesEditor::straightenAll()
{
    curves.reset();
    emit curvesChanged(curves);
    refresh();
}

// Replaces the end points with (low, 0) and (high, 1), taken from the histogram behind this curve.
// When tightenedEnds finds no ends, nothing is changed or reported.
void CurvesEditor::tighten(int index)
{
    const auto ends = histogram::tightenedEnds(histogramBehindCurve(graph->histograms, index, curves), index);
    if (!ends)
        return;
    PrintCurves copy = curves.value_or(PrintCurves());
    const PointCurve points = normalizeCurve(curves::channel(copy, index));
    const double low = ends->first / 255.0;
    const double high = ends->second / 255.0;
    PointCurve tightened{{low, 0}};
    // Inner points survive only if they lie more than 0.02 inside the new ends, which keeps x
    // rising and avoids very steep end pieces. With ends 51 and 204, low is 0.2 and high 0.8: a
    // point at 0.21 is dropped and one at 0.5 stays.
    for (size_t i = 1; i + 1 < points.size(); ++i)
        if (points[i].x > low + 0.02 && points[i].x < high - 0.02)
            tightened.push_back(points[i]);
    tightened.push_back({high, 1});
    curves::channel(copy, index) = tightened;
    takeUnlessStraight(copy);
}
