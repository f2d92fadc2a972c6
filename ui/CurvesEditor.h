#pragma once
// The print curves editor: five point curves (RGB, Red, Green, Blue, Luma)
// shown one at a time over the histogram they receive. Every user change is
// reported at once; setCurves and setHistogram never emit.

#include "engine/model/PrintHistograms.h"
#include "recipe/Curves.h"

#include <QImage>
#include <QPainterPath>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QToolButton;
class Segmented;
class CurvesEditor;

class CurvesGraph : public QWidget {
    Q_OBJECT

public:
    explicit CurvesGraph(CurvesEditor *editor);

    QRectF plotRect() const;
    PrintCurves currentCurves() const;
    void setChannelPoints(const PointCurve &points);
    // The grabbed point's index, or nothing.
    std::pair<int, bool> grabOrInsert(QPointF position);
    void dragTo(int index, QPointF position);
    QPainterPath curvePath(const PointCurve &curve) const;
    // The points curvePath draws through, in the widget's coordinates.
    std::vector<QPointF> curveSamples(const PointCurve &curve) const;
    QPointF toWidget(const PointD &point) const;
    // The drag readout: empty while nothing is dragged.
    QString readout() const;
    PointD toCurve(QPointF position) const;

    PrintHistograms histograms;
    CurvesEditor *editor;
    int dragIndex = -1;
    bool dragging = false;
    bool offGraph = false;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    PointCurve shownPoints() const;
    // The channels of the histogram drawn behind the shown curve, its scale
    // and the colours' alpha.
    struct HistogramShown {
        int first = 0;
        int last = 2;
        quint32 peak = 1;
        double alpha = 0.16;
    };
    HistogramShown histogramShown(const QList<quint32> &hist) const;
    // The histogram behind the curve, filled without changing the painter's
    // composition mode.
    void paintHistogram(QPainter &p, const QList<quint32> &hist) const;
    // A point's outline and fill colours.
    std::pair<QColor, QColor> pointColours(int index, const QColor &opaque) const;
    // The grid, the identity line and the other bent curves.
    void paintGuides(QPainter &p, const std::vector<std::pair<int, PointCurve>> &others) const;

    // What the last paint drew into its layers, and the layers.
    struct Layers {
        qreal ratio = 0;
        QSize pixels;
        QList<quint32> histogram;
        int histogramChannel = -1;
        std::vector<std::pair<int, PointCurve>> others;
        QImage histogramImage;
        QImage guidesImage;
        QImage panelImage;
        // The three folded into one image of one pixel per device pixel.
        QImage backdrop;
        // The backdrop with the shown curve and its points, copied whole.
        QImage frame;
    } layers;
};

class CurvesEditor : public QWidget {
    Q_OBJECT

public:
    explicit CurvesEditor(QWidget *parent = nullptr);

    void setCurves(const std::optional<PrintCurves> &value);
    void setHistogram(const PrintHistograms &histograms);
    void refresh();
    void straighten(int channel);
    void tighten(int channel);
    // Empties the curves and reports it.
    void straightenAll();

    Segmented *channels;
    QToolButton *straightenButton;
    QToolButton *tightenButton;
    CurvesGraph *graph;
    std::optional<PrintCurves> curves;
    int channel = 0;

signals:
    void curvesChanged(std::optional<PrintCurves> curves);

private:
    // Keeps the copy, or nothing when all five are straight, and reports it.
    void takeUnlessStraight(const PrintCurves &copy);
};
