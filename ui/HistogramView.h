#pragma once
// The print's histogram strip: red, green and blue added up towards white, an
// optional luma histogram, and corner marks where the print clips. Also the
// drawing pieces the curve graph shares.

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

    // The tooltip for these counts: the first sentence, and the shares that
    // clip at either end.
    static QString tipFor(const QList<quint32> &counts);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<quint32> counts_;
    QList<quint32> lumaCounts_;
    int mode_ = 0;
};
