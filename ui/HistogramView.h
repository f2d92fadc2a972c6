#pragma once
// The print's histogram strip: red, green and blue added up towards white, an
// optional luma histogram, and corner marks where the print clips. Also the
// drawing pieces the curve graph shares.

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QWidget>

class QPainter;

QColor channelColor(int channel, double alpha);
void paintHistogramPanel(QPainter &painter, const QRectF &frame);
QPainterPath histogramPath(const QList<quint32> &counts, int channel, unsigned peak, const QRectF &area);

class HistogramView : public QWidget {
    Q_OBJECT

public:
    explicit HistogramView(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {260, 56}; }
    void setCounts(const QList<quint32> &counts);
    void setLumaCounts(const QList<quint32> &counts);
    void setMode(int mode);
    // Whether the mode draws the luma counts (1 luma, 2 both).
    bool showsLuma() const { return mode_ != 0; }

    // The tooltip for these counts: the first sentence, and the shares that
    // clip at either end.
    static QString tipFor(const QList<quint32> &counts);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws the panel and the colour channels from layers of the device's
    // pixels, when the painter maps logical pixels onto whole device pixels.
    bool paintLayers(QPainter &p, const QRectF &frame, const QRectF &area, unsigned peak);

    QList<quint32> counts_;
    QList<quint32> lumaCounts_;
    int mode_ = 0;

    // What the layers were drawn for, and the layers: the panel alone, and
    // the three channels added up over a clear image, cut to the panel.
    struct Layers {
        qreal ratio = 0;
        QSize pixels;
        QList<quint32> counts;
        QImage panel;
        QImage light;
    } layers_;
};
