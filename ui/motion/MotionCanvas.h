#pragma once
// The picture area of the motion page: the current graded frame fitted and
// centred on a plain surround, turned by the clip's rotation, with its
// overlays (empty state, "Open…", status pill, notice pill, export bar).
// Everything shown is read from the Motion document; the viewer tells the
// document the render size, the probed clip pixel, a dismissed notice and a
// cancelled export.

#include "ui/motion/FrameFit.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class MotionDocument;
class QLabel;
class QPainter;
class QProgressBar;
class QPushButton;

class MotionCanvas : public QWidget {
    Q_OBJECT

public:
    using FrameLayout = ::FrameLayout;

    MotionCanvas(MotionDocument &document, QWidget *parent = nullptr);
    ~MotionCanvas() override;

    void setBackground(int surround);
    std::optional<FrameLayout> frameLayout() const;
    void placeOverlays();

    // One text of a pill with its colour.
    using PillItem = std::pair<QString, QColor>;
    // Draws a rounded pill of items centred on centreX with its bottom at
    // bottomY; returns its rectangle.
    static QRectF drawPill(QPainter &painter, double centreX, double bottomY,
                           const std::vector<PillItem> &items, const QFont &font, const QColor &background);

    // Read by tests.
    QPushButton *openButtonWidget() const { return openButton; }
    QWidget *exportBarWidget() const { return exportBar; }
    QProgressBar *exportProgressBar() const { return exportProgress; }
    QLabel *exportPercentLabel() const { return exportPercent; }
    QRectF noticeRectangle() const { return noticeRect; }

signals:
    void openRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawEmptyState(QPainter &painter);
    void drawStatusPill(QPainter &painter);
    void refreshExportBar();
    int quarterTurns() const;

    MotionDocument &document;
    int surround = 0;
    QPushButton *openButton = nullptr;
    QWidget *exportBar = nullptr;
    QLabel *exportText = nullptr;
    QLabel *exportPercent = nullptr;
    QProgressBar *exportProgress = nullptr;
    QRectF noticeRect;
};
