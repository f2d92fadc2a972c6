#pragma once
// The picture view of the stills page: the Document's display image fitted
// or zoomed with its print border and frame, the crop view and guides, the
// tool overlays, the loupe, the readouts and waiting cards. Each press picks
// one Document tool in a fixed order; the canvas keeps only the drag under way.

#include "platform/TestSwitches.h"
#include "recipe/PointD.h"
#include "ui/canvas/CropDrag.h"
#include "ui/canvas/OverlaySprites.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class Document;
class QLabel;
class QPushButton;
class QTimer;

class Canvas : public QWidget {
    Q_OBJECT
public:
    // What the canvas reads of the machine; tests put their own in.
    struct Platform {
        std::function<bool()> primaryButtonDown;
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    };

    explicit Canvas(Document &document, QWidget *parent = nullptr);
    // The test switches come from the program's record; tests hand in their own.
    Canvas(Document &document, Platform platform, testswitches::Canvas switches, QWidget *parent = nullptr);
    ~Canvas() override;

    // --- view geometry, zoom and pan (CanvasGeometry.cpp) ---
    void setZoom(double z, QPointF anchor);
    void zoomIn();
    void zoomOut();
    void fitToWindow();
    void zoomTo100();
    void setSurround(int surround);
    void clampPan();
    QRectF fittedRect() const;
    QRectF framedRect(const QRectF &r) const;
    QPointF fitOffset() const;
    QRect viewRect() const;
    double fitScale() const;
    QPointF toWidget(PointD p) const;
    PointD toPicture(QPointF point) const;
    double brushRadiusPixels(PointD p) const;
    double zoomNow() const { return zoom; }
    QPointF panNow() const { return pan; }
    int surroundNow() const { return surround; }

    // --- shapes of the tools, shared by painting and hit tests (CanvasTools.cpp) ---
    struct SpotShape {
        QPointF centre;
        QPointF source;
        double radius = 0;
        std::vector<QPointF> path;
        // Distance from q to the spot (or its source), along the path when brushed.
        double distance(QPointF q, bool toSource) const;
    };
    struct DustRing {
        QPointF centre;
        double radius = 0;
    };
    std::vector<SpotShape> spotShapes() const;
    std::vector<DustRing> dustRings() const;
    std::vector<PointD> selectedHandles() const;
    double spotRadiusPixels(QPointF at) const;
    bool spotOutlinesShown() const;

    // --- crop (CanvasCrop.cpp) ---
    QSizeF cropImageSize() const;
    double cropScale() const;
    QRectF cropRectToWidget(const QRectF &r) const;
    bool cropGeometryReady() const;
    cropdrag::Hit hitCrop(QPointF point) const;
    QRectF dragCropRect(const cropdrag::Hit &hit, const QRectF &start, QPointF delta) const;
    QCursor rotateCursor() const;
    std::optional<QRectF> pendingCropNow() const { return pendingCrop; }

    // What the paint caches hold (tests look at them).
    qint64 fitPixmapCacheKey() const { return fitPixmap.cacheKey(); }
    const QImage &dustMap() const { return dustViewImage; }
    const QImage &brushOverlay() const { return overlayImage; }
    const overlaysprites::Cache &outlineSpriteCache() const { return outlineSprites; }

signals:
    void openRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildCropBar();
    void resetOnNewPicture();
    void updateCropBar();
    void updateWaitingAnimations();
    void repaintWaitingCards();
    QRectF loadingNoteRect() const;
    QString loadingPillText() const;
    QRectF loadingPillRect() const;
    bool loadingPillShown() const;
    QPointF openingCardAnchor() const; // the tank card's centre, a little above the view's
    QRectF openingCardRect() const;
    bool insidePicture(QPointF point) const;
    QPointF viewFraction(QPointF point) const;
    QRectF loupeBox() const;

    // Painting (CanvasPaint.cpp and the painters of the other files).
    // Where the picture paints opaque pixels over the whole of its view rectangle, if it does.
    QRect opaquePictureRect() const;
    void paintPicture(QPainter &p, const QRect &covered);
    void paintBackdrop(QPainter &p, const QRect &covered);
    void paintShadow(QPainter &p, const QRect &covered);
    void paintFailure(QPainter &p);
    void paintEmpty(QPainter &p);
    void paintGuidesOutsideCrop(QPainter &p);
    void paintDustView(QPainter &p);
    void paintCropView(QPainter &p);
    void paintMaskOutlines(QPainter &p);
    void paintSpots(QPainter &p);
    void paintDustRings(QPainter &p);
    void paintLoupe(QPainter &p);
    void paintBrushOverlay(QPainter &p);
    void paintZoomBadge(QPainter &p);
    void paintBeforeBadge(QPainter &p);
    void paintReadouts(QPainter &p);
    void paintLoadingNote(QPainter &p);
    void paintProbe(QPainter &p);
    void paintOpening(QPainter &p);
    void paintPresetLoading(QPainter &p);
    void paintJobCard(QPainter &p);
    void paintLoadingPill(QPainter &p);
    void ensureJobTimer();
    void jobTick();

    // Pointer branches (CanvasPointer.cpp, CanvasTools.cpp, CanvasCrop.cpp).
    void startPan(QPointF point);
    void spotPress(QMouseEvent *event);
    void finishSpotStroke();
    void dustPress(QPointF point);
    void handlePressAt(QMouseEvent *event);
    void moveHandle(QPointF point);
    void cropPressAt(QPointF point);
    void cropMove(QMouseEvent *event);
    void cropRelease(QPointF point);
    void cropHover(QPointF point);
    void hoverHandles(QPointF point);

    Document &doc;
    Platform platform;
    testswitches::Canvas switches;

    // Children and timers.
    QPushButton *openButton = nullptr;
    QWidget *cropBar = nullptr;
    QLabel *cropHint = nullptr;
    QPushButton *levelButton = nullptr;
    QPixmap leaderCanister;
    QPixmap leaderStrip;
    QTimer *animationTimer = nullptr;
    QTimer *jobTimer = nullptr;
    QTimer *noticeTimer = nullptr;
    QTimer *guideTimer = nullptr;

    // View.
    double zoom = 1;
    QPointF pan;
    int surround = 0;
    QString rememberedPath;
    bool rememberedCropping = false;

    // Paint caches.
    QPixmap zoomPixmap;
    qint64 zoomPixmapKey = 0;
    QPixmap fitPixmap;
    qint64 fitPixmapKey = 0;
    QSize fitPixmapSize;
    QPixmap framePixmap;
    QString framePixmapKey;
    QImage backdropImage; // surround and shadow, device pixels
    QString backdropKey;
    QImage dustViewImage;
    QString dustViewKey;
    QImage overlayImage;
    QString overlayKey;
    QString ringKey;
    overlaysprites::Cache outlineSprites; // mask outlines and spot rings
    QElapsedTimer ringShown;

    // Waiting cards.
    qint64 openingSince = -1;
    qint64 presetSince = -1;
    qint64 jobCardSince = -1;
    qint64 detailWaitStart = -1;
    std::vector<QPixmap> tankFrames;
    bool tankArtMissing = false; // a frame failed to load during this showing
    bool openingFadedIn = false; // the whole canvas was asked to repaint at full opacity

    // Pointer state.
    bool spaceHeld = false;
    bool panning = false;
    QPointF panPress;
    QPointF panAtPress;
    bool loupeDrag = false;
    QPointF loupeGrab;
    int spotDrag = -1;
    bool spotDragSource = false;
    QPointF spotGrab;
    bool spotStroke = false;
    std::vector<PointD> strokePoints;
    QPointF lastStrokeSample;
    bool brushing = false;
    QPointF lastBrushSample;
    bool mixerDrag = false;
    double mixerStartY = 0;
    int handleDrag = -1;
    std::vector<PointD> handleCopy;
    QPointF handlePress;
    cropdrag::Hit cropHit;
    QRectF cropStartRect;
    std::optional<QRectF> pendingCrop;
    bool cropDragging = false;
    double straightenAtPress = 0;
    QPointF rotatePivot;
    QPointF cropPress;
    QPointF cropPoint;
    QPointF hoverPoint;
    bool hoverValid = false;
};
