// The paint event: surround, the middle (failure card, empty view or the
// picture with its mat and frame), the overlays in their fixed order, then
// the readouts and waiting cards.

#include "document/Document.h"
#include "film/frames/FrameCompose.h"
#include "film/frames/FrameFit.h"
#include "film/frames/FrameRegistry.h"
#include "platform/AppSettings.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CropGuides.h"
#include "ui/canvas/ViewGeometry.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

// Paints the whole canvas in one pass. paintEvent works out the area an opaque picture hides, lays
// surround and shadow around it, picks the failure card, the empty view or the picture, and ends
// with the readouts. paintPicture draws picture and frame, then calls the overlay painters, whose
// order decides what covers what. Images for the backdrop, the fit and zoom views and the frame
// are kept between paints, each with a key of what it was made from, so a new input must also
// enter the key. Surround 2 is white, and other painters test for it to choose their tones.
QColor surroundColor(int surround)
{
    switch (surround) {
    case 0:
        return QColor::fromRgbF(0.07f, 0.07f, 0.07f);
    case 1:
        return QColor::fromRgbF(0.4663f, 0.4663f, 0.4663f);
    case 2:
        return QColor(255, 255, 255);
    default:
        return Qt::black;
    }
}

} // namespace

// A failed file takes precedence even if the document still holds a picture. While a file loads
// with no picture yet, no branch for the middle runs and the plain surround shows beneath the
// readouts.
void Canvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The surround and the picture's shadow leave out what the opaque picture
    // covers anyway: filling and blending under it cost most of a paint at
    // fit (4 ms goal), four times as much at dpr 2. The picture's outermost
    // pixel stays in, so edges at fractional device pixels come out as before.
    const bool failed = !doc.failedFile().isEmpty();
    const QRect covered = failed ? QRect() : opaquePictureRect().adjusted(1, 1, -1, -1);
    if (!failed && !doc.image().isNull() && !doc.image().hasAlphaChannel()) {
        paintBackdrop(p, covered);
    } else if (covered.isEmpty()) {
        p.fillRect(rect(), surroundColor(surround));
    } else {
        for (const QRect &r : QRegion(rect()).subtracted(QRegion(covered)))
            p.fillRect(r, surroundColor(surround));
    }
    p.setRenderHint(QPainter::Antialiasing);

    if (failed)
        paintFailure(p);
    else if (doc.image().isNull() && !doc.isLoading())
        paintEmpty(p);
    else if (!doc.image().isNull())
        paintPicture(p, covered);

    paintReadouts(p);
    outlineSprites.prune();
}

// The surround and the shadow of an opaque picture. The shadow's rounded
// rectangles span the whole view, and rasterizing them at every paint cost
// most of a paint at fit (4 ms goal, three times over at dpr 2); so both are
// painted once into an image kept while the view stays put, and copied out
// around the picture. The copy gives the same pixels only where the painter
// maps whole device pixels to whole device pixels; elsewhere (a fractional
// device pixel ratio) they are painted directly as before.
void Canvas::paintBackdrop(QPainter &p, const QRect &covered)
{
    const QRegion outside = QRegion(rect()).subtracted(QRegion(covered));
    if (outside.isEmpty())
        return;
    auto paintDirect = [&](QPainter &q) {
        for (const QRect &r : outside)
            q.fillRect(r, surroundColor(surround));
        q.setRenderHint(QPainter::Antialiasing);
        paintShadow(q, covered);
    };
    const QTransform t = p.deviceTransform();
    const qreal dpr = t.m11();
    // At dpr 2 with whole offsets the copy is exact; 1.5 differs from its rounded value, so the
    // direct path runs.
    const bool whole = t.type() <= QTransform::TxScale && t.m22() == dpr && dpr >= 1 &&
                       dpr == std::round(dpr) && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
    if (!whole) {
        p.save();
        paintDirect(p);
        p.restore();
        return;
    }
    const int k = int(dpr);
    const QRectF b = framedRect(QRectF(viewRect()));
    const QSize device = size() * k;
    // Seventeen digits tell any two doubles apart, so even the smallest shift of the framed rect
    // makes a new key.
    const QString key = QStringLiteral("%1x%2 %3 %4 %5 %6 %7 %8 %9")
                            .arg(device.width())
                            .arg(device.height())
                            .arg(k)
                            .arg(surround)
                            .arg(b.x(), 0, 'g', 17)
                            .arg(b.y(), 0, 'g', 17)
                            .arg(b.width(), 0, 'g', 17)
                            .arg(b.height(), 0, 'g', 17)
                            .arg(QStringLiteral("%1 %2 %3 %4")
                                     .arg(covered.x())
                                     .arg(covered.y())
                                     .arg(covered.width())
                                     .arg(covered.height()));
    if (key != backdropKey) {
        // An image of the right size is painted over again. Pixels inside `covered` may hold
        // anything, as only the outside region is copied; that is why `covered` is part of the
        // key.
        if (backdropImage.size() != device)
            backdropImage = QImage(device, QImage::Format_RGB32); // opaque: copies out as plain rows
        backdropImage.setDevicePixelRatio(k);
        QPainter q(&backdropImage);
        paintDirect(q);
        backdropKey = key;
    }
    // The target is in widget units and the source in image pixels: with k = 2, a strip at x = 10
    // is read from x = 20.
    for (const QRect &r : outside)
        p.drawImage(QRectF(r), backdropImage, QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
}

// Builds a soft edge from stacked black rounded rectangles around the framed rect, shifted down by
// 5. On a dark surround n goes from 18 to 2: the reach falls from 10.8 to 1.2 while alpha rises
// from 0 to about 0.12, so the layers add up to the darkest tone next to the edge.
void Canvas::paintShadow(QPainter &p, const QRect &covered)
{
    const QRectF b = framedRect(QRectF(viewRect()));
    const bool white = surround == 2;
    const int L = white ? 10 : 18;
    const double k = white ? 0.22 : 0.5;
    p.setPen(Qt::NoPen);
    for (int n = L; n >= 2; n -= 2) {
        const double alpha = std::min(1.0, (1.0 - double(n) / L) * k * 2 / L * 2.5);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha)));
        QPainterPath shadow;
        shadow.setFillRule(Qt::OddEvenFill);
        shadow.addRoundedRect(
            QRectF(b.x() - 0.6 * n, b.y() - 0.6 * n + 5, b.width() + 1.2 * n, b.height() + 1.2 * n), 0.6 * n,
            0.6 * n);
        if (!covered.isEmpty())
            shadow.addRect(QRectF(covered));
        p.drawPath(shadow);
    }
}

// An empty result makes paintEvent lay the surround everywhere, as pictures with alpha and framed
// ones need. The frame test has to match `framed` in paintPicture, or parts of the view could be
// left without a surround.
QRect Canvas::opaquePictureRect() const
{
    const QImage &image = doc.image();
    if (image.isNull() || image.hasAlphaChannel())
        return {};
    // A print frame shows the picture through its window only.
    PrintFrame frame;
    if (!doc.croppingNow() && findFrame(doc.currentLook().recipe.border.frame, frame))
        return {};
    return viewRect();
}

void Canvas::paintPicture(QPainter &p, const QRect &)
{
    const QImage &image = doc.image();
    const Recipe &recipe = doc.currentLook().recipe;
    const bool cropping = doc.croppingNow();
    const qreal dpr = devicePixelRatioF();
    const int w = image.width(), h = image.height();
    const QRect v = viewRect();
    const QRectF vf(v);
    const QRectF b = framedRect(vf);

    if (b != vf && recipe.border.style != Recipe::Border::None) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(b, recipe.border.color ? Qt::black : Qt::white);
        p.setRenderHint(QPainter::Antialiasing, true);
    }

    PrintFrame frame;
    const bool framed = !cropping && findFrame(recipe.border.frame, frame);
    FramePlacement placement;
    QRectF frameRect;
    if (framed) {
        placement = fitFrame(frame, w, h);
        // s turns picture pixels into widget units. For a picture 1000 wide shown at 500, s is
        // 0.5, and a placement.left of 100 starts the frame 50 to the left of the view, so the
        // picture itself stays put.
        const double s = v.width() / double(std::max(1, w));
        frameRect = QRectF(v.left() - placement.left * s, v.top() - placement.top * s,
                           placement.frameWidth * s, placement.frameHeight * s);
        const QRectF window(frameRect.x() + placement.window.x() * s,
                            frameRect.y() + placement.window.y() * s, placement.window.width() * s,
                            placement.window.height() * s);
        p.fillRect(frameRect, Qt::white);
        // Pairs with the restore after the picture is drawn; without that, the window clip would
        // also cut the frame and the overlays.
        p.save();
        p.setClipRect(window, Qt::IntersectClip);
    }

    if (zoom > 1) {
        if (zoomPixmapKey != image.cacheKey()) {
            zoomPixmap = QPixmap::fromImage(image);
            zoomPixmapKey = image.cacheKey();
        }
        // Device pixels per picture pixel. From 3 up smoothing is off and pixels show as sharp
        // squares: a view 3000 wide at dpr 2 for 1500 pixels gives 4.
        const double m = v.width() * dpr / std::max(1, w);
        p.setRenderHint(QPainter::SmoothPixmapTransform, m < 3);
        p.drawPixmap(vf, zoomPixmap, QRectF(zoomPixmap.rect()));
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);

        const QRectF q = vf.intersected(QRectF(rect()));
        const bool wanted =
            m > 1.05 && doc.fullQualityZoomOn() && !cropping && q.width() > 0 && q.height() > 0;
        if (wanted) {
            // The visible part as fractions of the picture. With v starting at -500 and 2000 wide
            // in a widget 1000 wide, x is 0.25 and the width 0.5.
            const QRectF region((q.x() - v.left()) / v.width(), (q.y() - v.top()) / v.height(),
                                q.width() / v.width(), q.height() / v.height());
            doc.setViewport(Document::Viewport{region, true}, (q.size() * dpr).toSize());
            const QImage &tile = doc.detailPicture();
            const Recipe &tileRecipe = doc.detailPictureLook().recipe;
            // The tile goes over the enlarged picture only if it belongs to this file and has the
            // same frame geometry and lens correction, as it would not line up otherwise. Other
            // recipe differences are let through, and the before and mask views never show it.
            if (!tile.isNull() && doc.detailPicturePath() == doc.currentFile() && !doc.showBeforeOn() &&
                !doc.showFlashMaskOn() && !doc.showRecoveryMaskOn() &&
                tileRecipe.frameGeometry == recipe.frameGeometry &&
                tileRecipe.lensCorrection == recipe.lensCorrection) {
                const QRectF r = doc.detailPictureRegion();
                // Placed by the region the tile was made for, not the one just asked for, so an
                // earlier tile still lines up after a pan.
                const QRectF target(v.left() + r.x() * v.width(), v.top() + r.y() * v.height(),
                                    r.width() * v.width(), r.height() * v.height());
                p.setRenderHint(QPainter::SmoothPixmapTransform,
                                dpr * target.width() / std::max(1, tile.width()) < 3);
                p.drawImage(target, tile);
                p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            }
        } else {
            doc.setViewport(Document::Viewport{}, QSize());
        }
    } else {
        doc.setViewport(Document::Viewport{}, QSize());
        const QSize device = (QSizeF(v.size()) * dpr).toSize();
        if (fitPixmapKey != image.cacheKey() || fitPixmapSize != device) {
            fitPixmap =
                device.isEmpty() ? QPixmap() : QPixmap::fromImage(canvasview::fitImage(image, device));
            // The image already has the exact device size; with the ratio set, drawing it at the
            // corner of v needs no further scaling.
            fitPixmap.setDevicePixelRatio(dpr);
            fitPixmapKey = image.cacheKey();
            fitPixmapSize = device;
        }
        p.drawPixmap(v.topLeft(), fitPixmap);
    }

    if (framed) {
        p.restore();
        QSize device = (frameRect.size() * dpr).toSize();
        const int longer = std::max(device.width(), device.height());
        // Caps the composed frame: 8000 x 6000 becomes 4096 x 3072 and is stretched to frameRect
        // when drawn.
        if (longer > 4096)
            device = (QSizeF(device) * 4096.0 / longer).toSize();
        const QString key = QStringLiteral("%1|%2|%3x%4")
                                .arg(frame.path)
                                .arg(placement.turned ? 1 : 0)
                                .arg(device.width())
                                .arg(device.height());
        if (key != framePixmapKey) {
            framePixmap =
                QPixmap::fromImage(composeFrame(frame, placement.turned, device.width(), device.height()));
            framePixmapKey = key;
        }
        if (!framePixmap.isNull()) {
            // Multiply leaves the picture unchanged under the frame's white parts and darkens it
            // under the rest. SourceOver has to be set back because the overlays use the same
            // painter.
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawPixmap(frameRect, framePixmap, QRectF(framePixmap.rect()));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        }
    }

    // From here on, later painters cover earlier ones, so the dust map comes before the outlines
    // and the badges come last. Cropping swaps the mask outlines for the crop view and drops the
    // dust map, dust rings, loupe and brush overlay, but not the spots.
    if (doc.dustViewOn() && !cropping)
        paintDustView(p);
    paintGuidesOutsideCrop(p);
    if (cropping)
        paintCropView(p);
    else
        paintMaskOutlines(p);
    if (doc.spotToolOn())
        paintSpots(p);
    if (!cropping)
        paintDustRings(p);
    if (doc.loupeIsOn() && !cropping)
        paintLoupe(p);
    if (!cropping)
        paintBrushOverlay(p);
    if (zoom > 1.001)
        paintZoomBadge(p);
    if (doc.showBeforeOn())
        paintBeforeBadge(p);
}

// Shows guides outside the crop view in two cases: while the button is held within 699 ms of the
// last geometry slider change, or steadily if the setting asks for it and the crop panel is shown.
// The first case returns early, so guides are not drawn twice.
void Canvas::paintGuidesOutsideCrop(QPainter &p)
{
    const QRectF v(viewRect());
    const bool held = platform.primaryButtonDown && platform.primaryButtonDown();
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - doc.geometrySliderTime();
    if (held && since <= 699) {
        if (!guideTimer) {
            guideTimer = new QTimer(this);
            guideTimer->setInterval(120);
            // Holding the button still sends no event that would clear the guides, so the timer
            // repaints every 120 ms. On release it stops after one last update.
            connect(guideTimer, &QTimer::timeout, this, [this] {
                if (!(platform.primaryButtonDown && platform.primaryButtonDown()))
                    guideTimer->stop();
                update();
            });
        }
        if (!guideTimer->isActive())
            guideTimer->start();
        if (!doc.croppingNow())
            drawCropGuides(p, v, 170, appSettings()->value("crop/guides", "thirds").toString());
        return;
    }
    if (!doc.croppingNow() && doc.cropPanelShownNow() &&
        appSettings()->value("crop/guidesAlways", false).toBool())
        drawCropGuides(p, v, 120, appSettings()->value("crop/guides", "thirds").toString());
}

// Centres a card at most 560 wide that keeps 30 free on each side in a narrow window: a width of
// 500 gives 440.
void Canvas::paintFailure(QPainter &p)
{
    const bool white = surround == 2;
    const int W = width(), H = height();
    const int L = std::min(W - 60, 560);
    const QRectF card((W - L) / 2, H / 2 - 90, L, 150);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(white ? QColor(0, 0, 0, 18) : QColor(255, 255, 255, 14));
    p.drawRoundedRect(card, 10, 10);
    QFont title = theme::bodyFont();
    title.setPixelSize(15);
    title.setWeight(QFont::Medium);
    p.setFont(title);
    p.setPen(white ? QColor(50, 50, 50) : QColor(230, 230, 230));
    const QString name = QFileInfo(doc.failedFile()).fileName();
    // Eliding in the middle keeps the end of the name, with its extension, readable. The title
    // font must be set before this, since the metrics come from the painter.
    const QString text =
        p.fontMetrics().elidedText(QStringLiteral("Can't open %1").arg(name), Qt::ElideMiddle, int(L - 40));
    p.drawText(QRectF(card.x() + 20, card.y() + 18, L - 40, 150 - 18), Qt::AlignHCenter | Qt::AlignTop, text);
    QString reason = doc.failedReason();
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    p.setFont(theme::smallFont());
    p.setPen(white ? QColor(110, 110, 110) : theme::dimTextColor());
    p.drawText(QRectF(card.x() + 24, card.y() + 50, L - 48, 150 - 64),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, reason);
    p.restore();
}

void Canvas::paintEmpty(QPainter &p)
{
    // Loaded on first use, when the application object that QPixmap needs exists, and kept for
    // later paints.
    static const QPixmap logo(QStringLiteral(":/branding/halvex.png"));
    const bool white = surround == 2;
    const int W = width(), H = height();
    // M anchors the column: for H = 600 it is 270, the logo runs from 204 to 300, the title to 322
    // and the format line to 340. A missing logo leaves the texts where they are.
    const int M = H / 2 - 30;
    p.save();
    if (!logo.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(W / 2 - 48, M - 66, 96, 96), logo, QRectF(logo.rect()));
    }
    QFont title = theme::bodyFont();
    title.setPixelSize(15);
    title.setWeight(QFont::Medium);
    p.setFont(title);
    p.setPen(white ? QColor(60, 60, 60) : theme::dimTextColor());
    p.drawText(QRectF(0, M + 30, W, 22), Qt::AlignCenter, QStringLiteral("Drop a RAW file here"));
    p.setFont(theme::smallFont());
    p.setPen(white ? QColor(130, 130, 130) : theme::faintTextColor());
    p.drawText(QRectF(0, M + 52, W, 18), Qt::AlignCenter,
               QStringLiteral("Nikon NEF, Canon CR3, Sony ARW, Fujifilm RAF, DNG and the other RAW formats"));
    p.restore();
}
