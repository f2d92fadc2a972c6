#pragma once
// The develop panel's painted slider: a thin track with a round knob over a
// free double range. It reports the user's own changes through moved and asks
// its owner for a reset; setting it never emits.

#include <QColor>
#include <QWidget>

class ValueSlider : public QWidget {
    Q_OBJECT

public:
    explicit ValueSlider(QWidget *parent = nullptr);

    void setRange(double min, double max);
    void setValue(double value);
    void setFillColor(const QColor &color);
    void setTrackGradient(const QColor &left, const QColor &right);
    void setHueSweep();
    void setWedge(bool on);

    double value() const { return value_; }
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    bool isWedge() const { return wedge_; }

    QSize sizeHint() const override { return {120, 20}; }
    QSize minimumSizeHint() const override { return {40, 20}; }

    // Track geometry shared by painting and input.
    static constexpr double kInset = 7;
    double trackLength() const;
    double xOf(double value) const;

signals:
    void moved(double value);
    void resetRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Stores the clamped value; emits moved when it changed.
    void moveTo(double value);
    double clamped(double value) const;

    double min_ = 0;
    double max_ = 1;
    double value_ = 0;
    QColor fillColor_;
    QColor gradientStart_;
    QColor gradientEnd_;
    bool wedge_ = false;
    bool hueSweep_ = false;
    bool dragging_ = false;
    bool hovered_ = false;
    double anchorX_ = 0;
    double anchorValue_ = 0;
};
