// Which tool a press drives, tested in one fixed order; the moves feed the
// drag it started and the release finishes it. The Space-bar pan.

#include "document/Document.h"
#include "ui/canvas/Canvas.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

// Catches the bare Space bar before the watched object gets it. Returning true swallows the key;
// returning false lets it travel on to its target.
bool Canvas::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Space)
        return QWidget::eventFilter(watched, event);
    QWidget *focus = QApplication::focusWidget();
    // Text fields and spin boxes keep their own Space, so typing in them doesn't arm the pan. With
    // no focus widget every cast gives null and the key goes on to the next test.
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) ||
        qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus))
        return false;
    if (!isVisible() || !window()->isActiveWindow() || key->modifiers() != Qt::NoModifier)
        return false;
    if (type == QEvent::KeyPress) {
        // Repeats of a held key are swallowed as well, or they would reach the focused widget
        // while the user is panning.
        if (key->isAutoRepeat() || spaceHeld)
            return true;
        spaceHeld = true;
        // The hand shows only above zoom 1, where a press can start a pan; a pan under way keeps
        // its closed hand.
        if (!panning && zoom > 1)
            setCursor(Qt::OpenHandCursor);
    } else {
        // A held key can also send auto-repeat releases. Only the real one may clear spaceHeld, or
        // the pan would drop out while the key is still down.
        if (key->isAutoRepeat())
            return true;
        spaceHeld = false;
        if (!panning)
            unsetCursor();
    }
    return true;
}

// Keeps the press point and the pan of that moment. Moves work out the pan from these two and not
// step by step, so clamping doesn't build up an offset: a pan of (5, 0) pressed at (100, 100) and
// moved to (130, 90) gives (35, -10) before clampPan.
void Canvas::startPan(QPointF point)
{
    panPress = point;
    panAtPress = pan;
    panning = true;
    setCursor(Qt::ClosedHandCursor);
}

void Canvas::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const bool left = event->button() == Qt::LeftButton;
    const bool cropping = doc.croppingNow();
    const bool picture = !doc.image().isNull();
    const auto &pick = doc.pickers();

    // Panning comes before the tools, so Space with the left button, or the middle button, pans
    // even while a picker or the crop is on. Without zoom the press falls through to the tests
    // below.
    if ((spaceHeld && left && zoom > 1) || (event->button() == Qt::MiddleButton && zoom > 1)) {
        startPan(point);
        return;
    }
    // A review with rings to leave out takes the press; an empty one has
    // nothing to click, so the press goes on to the spot tool and the rest.
    const bool dustToReview =
        doc.dustCandidatesShown() && (!doc.dust().spots.empty() || doc.dust().searching);
    if (dustToReview && left && !cropping) {
        dustPress(point);
        return;
    }
    if (doc.loupeIsOn() && !cropping && left && loupeBox().contains(point)) {
        // The offset from the loupe's centre is kept so that the loupe doesn't jump to the pointer
        // on the first move.
        loupeGrab = point - loupeBox().center();
        loupeDrag = true;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (!cropping && left && picture && doc.spotToolOn()) {
        spotPress(event);
        return;
    }
    // The left button is part of this test, so for the pickers below that have an else branch, a
    // press with another button or beside the picture switches the picker off.
    const bool onPicture = left && insidePicture(point);
    if (pick.colorMixer != 0 && !cropping && picture) {
        if (onPicture) {
            mixerDrag = true;
            // The press picks the hue, and the same press begins a vertical drag measured from
            // this height.
            mixerStartY = point.y();
            doc.pickColorMixerHue(toPicture(point));
            setCursor(Qt::SizeVerCursor);
            update();
        } else {
            doc.setColorMixerPicking(0);
            unsetCursor();
        }
        return;
    }
    if (pick.skinTone && !cropping && picture) {
        if (onPicture)
            doc.pickSkinTone(toPicture(point));
        else
            doc.setPickingSkinTone(false);
        unsetCursor();
        return;
    }
    if (pick.printNeutral && !cropping && picture) {
        if (onPicture) {
            const QPointF f = viewFraction(point);
            doc.pickPrintNeutral(PointD{f.x(), f.y()});
        } else {
            doc.setPickingPrintNeutral(false);
        }
        unsetCursor();
        return;
    }
    if (pick.whiteBalance && !cropping && picture) {
        if (onPicture)
            doc.pickWhiteBalance(toPicture(point));
        else
            doc.setPickingWhiteBalance(false);
        unsetCursor();
        return;
    }
    if (!cropping && left && picture && pick.rangeColor) {
        doc.pickRangeColor(toPicture(point));
        return;
    }
    if (!cropping && left && picture && doc.selectedBrushMask()) {
        brushing = true;
        lastBrushSample = point;
        const bool erase = doc.brushEraseOn() || event->modifiers().testFlag(Qt::AltModifier);
        doc.startBrushStroke(toPicture(point), erase);
        update();
        return;
    }
    // Past this test an uncropped press is a left press with a picture loaded, which handlePressAt
    // relies on.
    if (!cropping && (!left || !picture)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (!cropping) {
        handlePressAt(event);
        return;
    }
    if (cropGeometryReady() && left) {
        cropPressAt(point);
        return;
    }
    QWidget::mousePressEvent(event);
}

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const bool cropping = doc.croppingNow();
    // Space is down but no press has come yet: the move only shows the hand and leaves the hover
    // point as it was.
    if (spaceHeld && !panning && zoom > 1) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    if (panning) {
        pan = panAtPress + (point - panPress);
        clampPan();
        update();
        return;
    }
    // Set before the drag branches, since paintProbe and spotOutlinesShown read the hover point
    // whichever branch runs.
    hoverPoint = point;
    hoverValid = true;
    const auto &pick = doc.pickers();
    auto crossOrArrow = [&] { setCursor(insidePicture(point) ? Qt::CrossCursor : Qt::ArrowCursor); };
    if (spotStroke) {
        // Samples lie at least 3 widget pixels apart, which keeps a slow stroke from piling up
        // points; a 2 pixel move adds none.
        if (QLineF(point, lastStrokeSample).length() >= 3) {
            lastStrokeSample = point;
            strokePoints.push_back(toPicture(point));
        }
        update();
    } else if (spotDrag >= 0) {
        doc.moveSpot(spotDrag, toPicture(point - spotGrab), spotDragSource);
        update();
    } else if (mixerDrag) {
        // Half a unit for each pixel, upwards positive because y grows downwards: from 200 up to
        // 180 gives 10. It is the total since the press, not a step.
        doc.dragColorMixer((mixerStartY - point.y()) * 0.5);
    } else if (loupeDrag) {
        // Drags under way come before the hover cursors of the tools, so the
        // loupe and a handle follow the pointer while the spot tool or a
        // picker is on.
        const QRect v = viewRect();
        const QPointF c = point - loupeGrab - QPointF(v.topLeft());
        // The centre is passed as a fraction of the view rectangle; the lower bound of 1 avoids a
        // division by zero when the view is empty.
        doc.setLoupeCenter(PointD{c.x() / std::max(1, v.width()), c.y() / std::max(1, v.height())});
    } else if (handleDrag >= 0) {
        moveHandle(point);
    } else if (!cropping &&
               (pick.colorMixer != 0 || pick.whiteBalance || pick.printNeutral || pick.skinTone)) {
        crossOrArrow();
        update();
    } else if (doc.spotToolOn() && !cropping) {
        crossOrArrow();
        update();
    } else if (brushing) {
        if (QLineF(point, lastBrushSample).length() >= 3) {
            lastBrushSample = point;
            doc.extendBrushStroke(toPicture(point));
        }
        update();
    } else if (doc.selectedBrushMask() && !cropping) {
        crossOrArrow();
        update();
    } else if (cropping) {
        cropMove(event);
    } else {
        hoverHandles(point);
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (mixerDrag) {
        mixerDrag = false;
        hoverPoint = point;
        hoverValid = true;
        update();
        doc.endColorMixerDrag();
        setCursor(Qt::CrossCursor);
    } else if (spotDrag >= 0) {
        spotDrag = -1;
    } else if (spotStroke) {
        finishSpotStroke();
    } else if (panning) {
        panning = false;
        setCursor(zoom > 1 ? Qt::OpenHandCursor : Qt::ArrowCursor);
    } else if (brushing) {
        // The document got each sample as it was taken, so only the flag is left to clear. A spot
        // stroke is gathered here instead and handed over by finishSpotStroke.
        brushing = false;
        update();
    } else if (loupeDrag) {
        loupeDrag = false;
        setCursor(Qt::OpenHandCursor);
    } else if (handleDrag >= 0) {
        handleDrag = -1;
        handleCopy.clear();
        setCursor(Qt::OpenHandCursor);
    } else if (cropHit.kind == cropdrag::Kind::None) {
        QWidget::mouseReleaseEvent(event);
    } else {
        cropRelease(point);
    }
}
