#pragma once
// The hue and saturation wheel of the colour grading panel: hue around the
// wheel (0 right, counter-clockwise), saturation out from the middle.
// setValue never emits.

#include <QImage>
#include <QWidget>

class ColorWheel : public QWidget {
    Q_OBJECT

public:
    explicit ColorWheel(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {96, 96}; }
    void setValue(double hue, double saturation);
    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    const QImage &wheelImage() const { return wheelImage_; }

    // The wheel at side n device pixels.
    static QImage makeWheel(int n);

signals:
    void valueChanged(double hue, double saturation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void pick(QPointF at);

    double hue_ = 0;
    double saturation_ = 0;
    QImage wheelImage_;
};
