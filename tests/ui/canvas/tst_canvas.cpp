// The canvas as a person uses it, offscreen: where the picture lies, zoom
// and pan, which tool a press drives, the crop drags, and the image maths
// of the overlays and cards.

#include "CanvasPictures.h"
#include "CanvasRig.h"

#include "../../document/IsolatedFolders.h"
#include "library/Preset.h"
#include "platform/AppSettings.h"
#include "recipe/FrameGeometryMath.h"
#include "recipe/MaskRasterizer.h"
#include "recipe/RecipeJson.h"
#include "ui/Theme.h"
#include "ui/canvas/BrushOverlay.h"
#include "ui/canvas/CropDrag.h"
#include "ui/canvas/CropGuides.h"
#include "ui/canvas/DustView.h"
#include "ui/canvas/OverlaySprites.h"
#include "ui/canvas/ViewGeometry.h"
#include "ui/canvas/WaitingCards.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool close(QPointF a, QPointF b, double tolerance = 1e-3)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

bool close(const QRectF &a, const QRectF &b, double tolerance = 1e-3)
{
    return close(a.topLeft(), b.topLeft(), tolerance) && close(a.bottomRight(), b.bottomRight(), tolerance);
}

} // namespace

class CanvasTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fittedRectWithMats_data();
    void fittedRectWithMats();
    void zoomLimitsWheelAndDoubleClick();
    void withoutAPictureNothingZooms();
    void panStaysInsideAndPointsClamp();
    void newPictureReturnsToFit();
    void viewportFractionsOfAZoomedView();
    void fitPixmapMadeOncePerSize();
    void backdropFollowsTheView();
    void constructionAndCropBar();
    void pressOrder();
    void spaceBarPan();
    void spotsGrabRemoveAndStroke();
    void handlesMixerAndObjectPoints();
    void cropHitTest_data();
    void cropHitTest();
    void cropDragsStayInsideTheTurnedPicture();
    void rotateDragWrapsStopsAndSnaps_data();
    void rotateDragWrapsStopsAndSnaps();
    void cropOnCanvasAppliesAtRelease();
    void guidesAndHandles();
    void dustMap_data();
    void dustMap();
    void jobCardTexts_data();
    void jobCardTexts();
    void testSwitchesChangeTheCanvas();
    void brushOverlayRaster();
    void brushOverlayAndRingOnTheCanvas();
    void maskOutlines();
    void outlinesHeldToALength();
    void openingCardWaits();
    void openingCardsRepaintWhatMoves();
    void guidesOverThePicture();
    void statusPillWords_data();
    void statusPillWords();
    void spotsOnThePicture();
    void tankArtLackingAFrame();
    void presetCardStaysAtLeast700Ms();
    void loupeAsksForItsDevicePixels();
    void tunedRastersMatchThePlainOnes();
    void overlaySpritesStayBounded();

private:
    QTemporaryDir dir;
};

void CanvasTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
}

void CanvasTest::fittedRectWithMats_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QRectF>("fitted");
    QTest::addColumn<QRectF>("framed");
    // A 1000 x 500 preview in a 1056 x 656 canvas: the fit area is 1000 x 600
    // about (528, 328). Thin adds 20 px all round (2 % of 1000); gallery 80
    // on the sides and top and 110 below.
    const double thin = std::min(1000.0 / 1040, 600.0 / 540);
    QTest::newRow("none") << int(Recipe::Border::None) << QRectF(28, 78, 1000, 500)
                          << QRectF(28, 78, 1000, 500);
    QTest::newRow("thin") << int(Recipe::Border::Thin)
                          << QRectF(528 - 500 * thin, 328 - 250 * thin, 1000 * thin, 500 * thin)
                          << QRectF(528 - 520 * thin, 328 - 270 * thin, 1040 * thin, 540 * thin);
    const double gallery = std::min(1000.0 / 1160, 600.0 / 690);
    QTest::newRow("gallery") << int(Recipe::Border::Gallery)
                             << QRectF(528 - 500 * gallery, 328 - 265 * gallery, 1000 * gallery,
                                       500 * gallery)
                             << QRectF(528 - 580 * gallery, 328 - 345 * gallery, 1160 * gallery,
                                       690 * gallery);
}

void CanvasTest::fittedRectWithMats()
{
    QFETCH(int, style);
    QFETCH(QRectF, fitted);
    QFETCH(QRectF, framed);
    CanvasRig c;
    QVERIFY(c.open());
    c.rig.edit([&](Recipe &r) { r.border.style = style; });
    QVERIFY(c.rig.idle());
    QVERIFY(close(c.canvas->fittedRect(), fitted));
    QVERIFY(close(c.canvas->framedRect(c.canvas->fittedRect()), framed));
    // The print is centred; the picture sits higher by half the deeper bottom border.
    QVERIFY(close(c.canvas->fitOffset(), fitted.center() - QPointF(528, 328)));
    QCOMPARE(c.canvas->viewRect(), fitted.toRect());
    // The crop tool shows the picture without its mat.
    c.doc().setCropping(true);
    QVERIFY(close(c.canvas->fittedRect(), QRectF(28, 78, 1000, 500)));
}

void CanvasTest::zoomLimitsWheelAndDoubleClick()
{
    // A 1024-wide preview fitted one widget pixel per display pixel.
    CanvasRig::Options o;
    o.widget = QSize(1080, 700);
    o.image = QSize(1024, 600);
    CanvasRig c(o);
    QVERIFY(c.open());
    QCOMPARE(c.canvas->fitScale(), 1.0);
    QCOMPARE(canvasview::maxZoom(1, 1), 8.0);
    QCOMPARE(canvasview::maxZoom(2, 1), 4.0);
    c.canvas->setZoom(100, QPointF(540, 350));
    QCOMPARE(c.canvas->zoomNow(), 8.0);
    c.wheel(QPointF(540, 350), 120);
    QCOMPARE(c.canvas->zoomNow(), 8.0);

    // Each notch keeps the picture point under the pointer within a pixel;
    // equal notches in and out restore the zoom.
    c.canvas->fitToWindow();
    const QPointF anchor(560, 360); // where the pan limits never bind
    for (int delta : {120, 120, 120, -120, -120, -120}) {
        const PointD under = c.canvas->toPicture(anchor);
        c.wheel(anchor, delta);
        const QPointF held = c.canvas->toWidget(under);
        QVERIFY2(std::hypot(held.x() - anchor.x(), held.y() - anchor.y()) <= 1.0,
                 "the point left the pointer");
        if (delta > 0 && std::abs(c.canvas->zoomNow() - std::pow(1.2, 3)) < 1e-9)
            QVERIFY(c.canvas->panNow() != QPointF());
    }
    QVERIFY(std::abs(c.canvas->zoomNow() - 1) < 1e-9);
    QCOMPARE(c.canvas->panNow(), QPointF());

    // Double-click: 100 % is one display pixel per device pixel here, so
    // twice the fit wins; again returns to fit.
    c.doubleClick(anchor);
    QCOMPARE(c.canvas->zoomNow(), 2.0);
    c.doubleClick(anchor);
    QCOMPARE(c.canvas->zoomNow(), 1.0);
    // zoomTo100 with the fit already above one device pixel per display pixel stays at fit.
    *c.image = QSize(500, 300);
    QVERIFY(c.rerender());
    QVERIFY(c.canvas->fitScale() > 1);
    c.canvas->zoomTo100();
    QCOMPARE(c.canvas->zoomNow(), 1.0);
    // A double-click inside the open loupe does not zoom.
    c.doc().setLoupe(true);
    const QRect v = c.canvas->viewRect();
    c.doubleClick(QPointF(v.center()));
    QCOMPARE(c.canvas->zoomNow(), 1.0);
}

void CanvasTest::withoutAPictureNothingZooms()
{
    CanvasRig c;
    QVERIFY(c.canvas->fittedRect().isEmpty());
    c.canvas->zoomIn();
    c.canvas->zoomTo100();
    c.canvas->setZoom(3, QPointF(100, 100));
    QCOMPARE(c.canvas->zoomNow(), 1.0);
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.canvas, &e);
    QVERIFY(!e.isAccepted());
    c.canvas->fitToWindow();
    QCOMPARE(c.canvas->zoomNow(), 1.0);
    // The empty view paints without a picture.
    QVERIFY(!c.paint().isNull());
}

void CanvasTest::panStaysInsideAndPointsClamp()
{
    CanvasRig c;
    QVERIFY(c.open());
    QCOMPARE(c.canvas->toPicture(QPointF(-5000, 9000)).x, -0.5);
    QCOMPARE(c.canvas->toPicture(QPointF(-5000, 9000)).y, 1.5);
    c.canvas->setZoom(2, QPointF(528, 328));
    // Zoomed twice, the 2000 x 1000 picture overhangs 472 across and 172 down.
    c.press(QPointF(500, 300), Qt::MiddleButton);
    c.move(QPointF(5500, 5300), Qt::MiddleButton);
    c.release(QPointF(5500, 5300), Qt::MiddleButton);
    QVERIFY(close(c.canvas->panNow(), QPointF(472, 172)));
    QCOMPARE(c.canvas->cursor().shape(), Qt::OpenHandCursor);
    // A smaller canvas shrinks the limits at once.
    c.host.resize(800, 600);
    // The fit becomes 744 x 372 at (28, 142): zoomed twice it overhangs 344 and 72.
    QTRY_VERIFY(close(c.canvas->panNow(), QPointF(344, 72)));
    // At fit the pan is always zero, and the release shows the arrow.
    c.canvas->fitToWindow();
    c.canvas->clampPan();
    QCOMPARE(c.canvas->panNow(), QPointF());
}

void CanvasTest::newPictureReturnsToFit()
{
    CanvasRig c;
    QVERIFY(c.open("one.raw"));
    c.canvas->setZoom(3, QPointF(528, 328));
    QVERIFY(c.rerender());
    QCOMPARE(c.canvas->zoomNow(), 3.0); // a new render of the same picture keeps the zoom
    QVERIFY(c.open("two.raw"));
    QCOMPARE(c.canvas->zoomNow(), 1.0);
    // Entering the crop tool returns to fit too.
    c.canvas->setZoom(3, QPointF(528, 328));
    c.doc().setCropping(true);
    QCOMPARE(c.canvas->zoomNow(), 1.0);
}

void CanvasTest::viewportFractionsOfAZoomedView()
{
    CanvasRig c;
    QVERIFY(c.open());
    // Zoomed 4 about the middle of the 1000 x 500 picture at (28, 78): the
    // 4000 x 2000 view shows its middle 1056 x 656, that is from
    // (2000 - 528) / 4000 across and (1000 - 328) / 2000 down.
    c.canvas->setZoom(4, QPointF(528, 328));
    c.paint();
    QVERIFY(c.doc().zoomedView());
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().detailPicture().isNull(); }, 5000));
    QVERIFY(close(c.doc().detailPictureRegion(),
                  QRectF(1472.0 / 4000, 672.0 / 2000, 1056.0 / 4000, 656.0 / 2000), 1e-9));
    QVERIFY(c.rig.script->calls().contains("detail 1056x656"));
    c.canvas->fitToWindow();
    c.paint();
    QVERIFY(!c.doc().zoomedView());
}

void CanvasTest::fitPixmapMadeOncePerSize()
{
    CanvasRig c;
    QVERIFY(c.open());
    c.paint();
    const qint64 first = c.canvas->fitPixmapCacheKey();
    c.paint();
    QCOMPARE(c.canvas->fitPixmapCacheKey(), first);
    c.host.resize(1057, 656);
    QTRY_COMPARE(c.canvas->width(), 1057);
    c.paint();
    const qint64 second = c.canvas->fitPixmapCacheKey();
    QVERIFY(second != first);
    c.paint();
    QCOMPARE(c.canvas->fitPixmapCacheKey(), second);
}

// The surround and shadow kept between paints follow the view: after the
// surround, the zoom and the size change, the canvas paints what a new
// canvas in the same state paints.
void CanvasTest::backdropFollowsTheView()
{
    const QSize picture(2000, 1000); // zoomed below 1:1, so no detail render joins in
    CanvasRig a(CanvasRig::Options{.image = picture});
    QVERIFY(a.open());
    a.paint();
    struct Step {
        int surround;
        double zoom;
        QSize size;
    };
    for (const Step &step : {Step{2, 1, {1056, 656}}, Step{2, 1.25, {1056, 656}}, Step{0, 1.25, {1056, 656}},
                             Step{1, 1, {900, 700}}}) {
        auto show = [&](CanvasRig &c) {
            c.canvas->setSurround(step.surround);
            c.canvas->fitToWindow();
            if (step.zoom > 1)
                c.canvas->setZoom(step.zoom, QPointF(300, 200));
        };
        a.host.resize(step.size);
        QTRY_COMPARE(a.canvas->size(), step.size);
        show(a);
        CanvasRig b(CanvasRig::Options{.widget = step.size, .image = picture});
        QVERIFY(b.open());
        show(b);
        QVERIFY(a.paint() == b.paint());
    }
}

void CanvasTest::constructionAndCropBar()
{
    CanvasRig c;
    QCOMPARE(c.canvas->minimumSize(), QSize(600, 400));
    auto *open = c.canvas->findChild<QPushButton *>();
    QVERIFY(open);
    QCOMPARE(open->text(), QStringLiteral("Open…"));
    c.doc().setNotice(QString()); // the first changed shows the button
    QVERIFY(open->isVisible());
    QCOMPARE(open->pos(), QPoint(c.canvas->width() / 2 - open->width() / 2, c.canvas->height() / 2 + 40));
    QSignalSpy asked(c.canvas, &Canvas::openRequested);
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);

    auto *bar = c.canvas->findChild<QWidget *>(QStringLiteral("cropBar"));
    QVERIFY(bar && !bar->isVisible());
    QVERIFY(c.open());
    QVERIFY(!open->isVisible());
    c.doc().setCropping(true);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->y(), 8);
    QStringList texts;
    for (auto *b : bar->findChildren<QPushButton *>()) {
        texts << b->text();
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(texts, (QStringList{"Level", "Cancel", "Done"}));
    auto *level = bar->findChildren<QPushButton *>().at(0);
    QTest::mouseClick(level, Qt::LeftButton);
    QVERIFY(c.doc().levelToolNow());
    QVERIFY(level->isChecked());
    QTest::mouseClick(bar->findChildren<QPushButton *>().at(1), Qt::LeftButton);
    QVERIFY(!c.doc().croppingNow());
    QVERIFY(!bar->isVisible());
}

// Each row sets up the Document's modes, presses once and checks which tool
// answered; the rows follow the fixed order of the press.
void CanvasTest::pressOrder()
{
    struct Row {
        const char *name;
        std::function<void(CanvasRig &)> setup;
        Qt::MouseButton button;
        QPointF at; // relative to the view's top-left; (-20, -20) lies outside the picture
        std::function<bool(CanvasRig &, QPointF)> expect;
    };
    auto spotted = [](CanvasRig &c) { c.doc().setSpotToolActive(true); };
    auto findDust = [](CanvasRig &c, double x, double radius) {
        Spot speck;
        speck.x = x;
        speck.y = 0.5;
        speck.radius = radius;
        c.rig.script->dust = {speck};
        c.doc().detectDust(50);
        return QTest::qWaitFor([&] { return !c.doc().dust().searching && c.doc().dustCandidatesShown(); },
                               2000);
    };
    const std::vector<Row> rows = {
        {"space pans before the spot tool",
         [&](CanvasRig &c) {
             spotted(c);
             c.canvas->setZoom(2, QPointF(528, 328));
             QTest::keyPress(c.canvas, Qt::Key_Space);
         },
         Qt::LeftButton, QPointF(300, 200),
         [](CanvasRig &c, QPointF at) {
             c.move(at + QPointF(40, 0));
             c.release(at + QPointF(40, 0));
             QTest::keyRelease(c.canvas, Qt::Key_Space);
             return c.doc().currentLook().recipe.spots.empty() &&
                    c.rig.script->callsStartingWith("spot").isEmpty() && c.canvas->panNow().x() != 0;
         }},
        {"at fit space leaves the press to the spot tool",
         [&](CanvasRig &c) {
             spotted(c);
             QTest::keyPress(c.canvas, Qt::Key_Space);
         },
         Qt::LeftButton, QPointF(300, 200),
         [](CanvasRig &c, QPointF at) {
             c.release(at);
             QTest::keyRelease(c.canvas, Qt::Key_Space);
             return QTest::qWaitFor([&] { return c.rig.script->calls().contains("spotSource"); }, 2000);
         }},
        {"middle at fit turns the white-balance picker off without panning",
         [](CanvasRig &c) { c.doc().setPickingWhiteBalance(true); }, Qt::MiddleButton, QPointF(300, 200),
         [](CanvasRig &c, QPointF) {
             return !c.doc().pickers().whiteBalance && c.canvas->panNow() == QPointF();
         }},
        {"a right press ends the skin-tone picker", [](CanvasRig &c) { c.doc().setPickingSkinTone(true); },
         Qt::RightButton, QPointF(300, 200),
         [](CanvasRig &c, QPointF) {
             return !c.doc().pickers().skinTone && c.rig.script->callsStartingWith("pickSkinTone").isEmpty();
         }},
        {"a right press ends the print-neutral picker",
         [](CanvasRig &c) { c.doc().setPickingPrintNeutral(true); }, Qt::RightButton, QPointF(300, 200),
         [](CanvasRig &c, QPointF) { return !c.doc().pickers().printNeutral; }},
        {"a right press ends the colour-mixer tool", [](CanvasRig &c) { c.doc().setColorMixerPicking(2); },
         Qt::RightButton, QPointF(300, 200),
         [](CanvasRig &c, QPointF) { return c.doc().pickers().colorMixer == 0; }},
        {"range-colour picking takes a press outside the picture, clamped",
         [](CanvasRig &c) { c.doc().setPickingRangeColor(true); }, Qt::LeftButton, QPointF(-600, -20),
         [](CanvasRig &c, QPointF) {
             // (-572, 58) in the widget: -0.6 across, clamped to -0.5, and -0.04 down.
             return QTest::qWaitFor(
                        [&] { return c.rig.script->calls().contains("pickRangeColor -0.5 -0.04"); }, 2000) &&
                    !c.doc().pickers().rangeColor && c.canvas->cursor().shape() == Qt::ArrowCursor;
         }},
        {"a left press outside the picture ends the white-balance picker",
         [](CanvasRig &c) { c.doc().setPickingWhiteBalance(true); }, Qt::LeftButton, QPointF(-20, -20),
         [](CanvasRig &c, QPointF) {
             return !c.doc().pickers().whiteBalance &&
                    c.rig.script->callsStartingWith("pickWhiteBalance").isEmpty();
         }},
        {"the white-balance pick takes the picture point",
         [](CanvasRig &c) { c.doc().setPickingWhiteBalance(true); }, Qt::LeftButton, QPointF(250, 125),
         [](CanvasRig &c, QPointF) {
             return QTest::qWaitFor(
                 [&] { return c.rig.script->calls().contains("pickWhiteBalance 0.25 0.25"); }, 2000);
         }},
        {"the skin-tone picker comes before the white-balance picker",
         [](CanvasRig &c) {
             c.doc().setPickingWhiteBalance(true);
             c.doc().setPickingSkinTone(true);
         },
         Qt::LeftButton, QPointF(250, 125),
         [](CanvasRig &c, QPointF) {
             return QTest::qWaitFor([&] { return c.rig.script->calls().contains("pickSkinTone"); }, 2000) &&
                    c.rig.script->callsStartingWith("pickWhiteBalance").isEmpty();
         }},
        {"with the loupe on, a press in its box moves the loupe, not the spot tool",
         [&](CanvasRig &c) {
             spotted(c);
             c.doc().setLoupe(true);
         },
         Qt::LeftButton, QPointF(500, 250),
         [](CanvasRig &c, QPointF at) {
             c.move(at + QPointF(100, 50));
             c.release(at + QPointF(100, 50));
             const PointD centre = c.doc().loupeCentreNow();
             return std::abs(centre.x - 0.6) < 1e-3 && std::abs(centre.y - 0.6) < 1e-3 &&
                    c.rig.script->callsStartingWith("spot").isEmpty();
         }},
        {"shown dust candidates use up a press that hits no ring",
         [&](CanvasRig &c) {
             QVERIFY(findDust(c, 0.9, 0.015));
             spotted(c);
         },
         Qt::LeftButton, QPointF(100, 100),
         [](CanvasRig &c, QPointF at) {
             c.release(at);
             QTest::qWait(50);
             return c.rig.script->callsStartingWith("spot").isEmpty() && c.doc().dust().spots.size() == 1;
         }},
        {"a press 5 px outside the smallest ring (7 px) drops that candidate",
         [&](CanvasRig &c) { QVERIFY(findDust(c, 0.5, 0.001)); }, Qt::LeftButton, QPointF(500 + 12, 250),
         [](CanvasRig &c, QPointF) { return c.doc().dust().spots.empty(); }},
        {"13 px outside it misses", [&](CanvasRig &c) { QVERIFY(findDust(c, 0.5, 0.001)); }, Qt::LeftButton,
         QPointF(500 + 12.5, 250), [](CanvasRig &c, QPointF) { return c.doc().dust().spots.size() == 1; }},
        {"while cropping, a press before the map of the current turns is ignored",
         [](CanvasRig &c) {
             c.doc().setCropping(true);
             QVERIFY(c.rig.idle());
             c.rig.script->holdRenders = true;
             c.doc().turn(true);
         },
         Qt::LeftButton, QPointF(500, 250),
         [](CanvasRig &c, QPointF at) {
             c.move(at + QPointF(30, 30));
             const bool ignored = !c.canvas->cropGeometryReady() && !c.canvas->pendingCropNow();
             c.rig.script->holdRenders = false;
             c.rig.script->renderGate.release(10);
             return ignored;
         }},
    };
    for (const Row &row : rows) {
        CanvasRig c;
        QVERIFY2(c.open(), row.name);
        row.setup(c);
        const QPointF at = QPointF(c.canvas->viewRect().topLeft()) + row.at;
        c.press(at, row.button);
        QVERIFY2(row.expect(c, at), row.name);
        c.release(at, row.button);
    }
}

void CanvasTest::spaceBarPan()
{
    CanvasRig c;
    QVERIFY(c.open());
    c.host.activateWindow();
    c.canvas->setZoom(2, QPointF(528, 328));
    QObject *canvasObject = c.canvas;
    auto filter = [&](QObject *watched, QEvent *e) { return canvasObject->eventFilter(watched, e); };
    // Space with a modifier, or typed into a text field, is not eaten.
    QKeyEvent ctrlSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!filter(c.canvas, &ctrlSpace));
    QLineEdit field(&c.host);
    field.show();
    field.setFocus();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QVERIFY(!filter(&field, &typed));
    field.clearFocus();
    field.hide();
    // A first press opens the hand; repeats change nothing; the release unsets it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QVERIFY(filter(c.canvas, &press));
    QCOMPARE(c.canvas->cursor().shape(), Qt::OpenHandCursor);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QVERIFY(filter(c.canvas, &repeat));
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QVERIFY(filter(c.canvas, &repeatRelease));
    QCOMPARE(c.canvas->cursor().shape(), Qt::OpenHandCursor);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QVERIFY(filter(c.canvas, &release));
    QCOMPARE(c.canvas->cursor().shape(), Qt::ArrowCursor);
}

void CanvasTest::spotsGrabRemoveAndStroke()
{
    CanvasRig c;
    QVERIFY(c.open());
    c.doc().setSpotToolActive(true);
    // Two spots: a small one whose grab reach is 6 px, a large one reached
    // within its radius (0.05 of the 300 px long side over a 1000 px wide
    // view: 50 px).
    Recipe r = c.doc().currentLook().recipe;
    Spot small, large;
    small.x = 0.2, small.y = 0.5, small.radius = 0.001, small.sx = 0.2, small.sy = 0.9;
    large.x = 0.6, large.y = 0.5, large.radius = 0.05, large.sx = 0.9, large.sy = 0.5;
    r.spots = {small, large};
    c.doc().setRecipe(r);
    QVERIFY(c.rig.idle());
    const QPointF v = QPointF(c.canvas->viewRect().topLeft());
    const auto shapes = c.canvas->spotShapes();
    QCOMPARE(shapes.size(), std::size_t(2));
    QVERIFY(std::abs(shapes[1].radius - 50) < 1e-6);

    c.press(v + QPointF(200 + 5.5, 250));
    c.release(v + QPointF(200 + 5.5, 250));
    QCOMPARE(c.doc().selectedSpotIndex(), 0);
    c.press(v + QPointF(600 + 45, 250));
    c.move(v + QPointF(600 + 45, 300));
    c.release(v + QPointF(600 + 45, 300));
    QCOMPARE(c.doc().selectedSpotIndex(), 1);
    const Spot &moved = c.doc().currentLook().recipe.spots[1];
    QVERIFY(std::abs(moved.y - 0.6) < 1e-9);
    QVERIFY(std::abs(moved.sy - 0.6) < 1e-9); // the source moves along
    // Alt on the source only selects it; Alt on the spot removes it.
    c.press(v + QPointF(900, 300), Qt::LeftButton, Qt::AltModifier);
    c.release(v + QPointF(900, 300), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(c.doc().currentLook().recipe.spots.size(), std::size_t(2));
    c.press(v + QPointF(600, 300), Qt::LeftButton, Qt::AltModifier);
    c.release(v + QPointF(600, 300), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(c.doc().currentLook().recipe.spots.size(), std::size_t(1));

    // A short wiggle is a click; a long drag is a brushed spot.
    c.doc().setSpotRadius(0.05); // 50 px: a third is 16.7
    c.press(v + QPointF(400, 100));
    c.move(v + QPointF(410, 100));
    c.release(v + QPointF(410, 100));
    QVERIFY(QTest::qWaitFor([&] { return c.rig.script->calls().contains("spotSource"); }, 2000));
    c.press(v + QPointF(400, 400));
    for (int x = 404; x <= 480; x += 4)
        c.move(v + QPointF(x, 400));
    c.release(v + QPointF(480, 400));
    QVERIFY(
        QTest::qWaitFor([&] { return !c.rig.script->callsStartingWith("strokeSource").isEmpty(); }, 2000));
}

void CanvasTest::handlesMixerAndObjectPoints()
{
    CanvasRig c;
    QVERIFY(c.open());
    const QPointF v = QPointF(c.canvas->viewRect().topLeft());
    Recipe r = c.doc().currentLook().recipe;
    ExposureGradient g;
    g.id = "GRAD";
    g.points = {PointD{0.2, 0.2}, PointD{0.2, 0.6}, PointD{}};
    r.exposureGradients = {g};
    c.doc().setRecipe(r);
    c.doc().selectMask("GRAD");
    QVERIFY(c.rig.idle());
    QCOMPARE(c.canvas->selectedHandles().size(), std::size_t(3));
    // The midpoint (0.2, 0.4) moves the whole line by the drag.
    c.press(v + QPointF(200 + 5, 200));
    c.move(v + QPointF(300, 250));
    c.release(v + QPointF(300, 250));
    const auto &moved = c.doc().currentLook().recipe.exposureGradients[0].points;
    QVERIFY(std::abs(moved[0].x - 0.295) < 1e-9 && std::abs(moved[0].y - 0.3) < 1e-9);
    QVERIFY(std::abs(moved[1].x - 0.295) < 1e-9 && std::abs(moved[1].y - 0.7) < 1e-9);

    // A 20 px upward drag of the colour-mixer tool sends 10.
    c.doc().selectMask("");
    std::array<float, 8> weights{};
    weights.fill(1.0f);
    c.rig.script->mixerWeights = weights;
    c.doc().setColorMixerPicking(1);
    c.press(v + QPointF(500, 300));
    QVERIFY(QTest::qWaitFor([&] { return c.rig.script->calls().contains("mixerWeightsAt"); }, 2000));
    QTest::qWait(20);
    c.move(v + QPointF(500, 280));
    QVERIFY(QTest::qWaitFor([&] { return c.doc().currentLook().recipe.colorMix.hue[0] == 10; }, 2000));
    c.release(v + QPointF(500, 280));
    QCOMPARE(c.canvas->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(c.doc().pickers().colorMixer, 1);
}

void CanvasTest::cropHitTest_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("level");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sx");
    QTest::addColumn<int>("sy");
    using cropdrag::Kind;
    // The frame (100, 100)..(400, 300).
    QTest::newRow("top-left corner") << QPointF(95, 108) << false << int(Kind::Corner) << -1 << -1;
    QTest::newRow("bottom-right corner") << QPointF(409, 309) << false << int(Kind::Corner) << 1 << 1;
    QTest::newRow("9 px outside the right edge") << QPointF(409, 200) << false << int(Kind::Edge) << 1 << 0;
    QTest::newRow("10 px outside is outside") << QPointF(410, 200) << false << int(Kind::Outside) << 0 << 0;
    QTest::newRow("top edge") << QPointF(250, 92) << false << int(Kind::Edge) << 0 << -1;
    QTest::newRow("inside") << QPointF(250, 200) << false << int(Kind::Inside) << 0 << 0;
    QTest::newRow("level tool draws anywhere") << QPointF(98, 98) << true << int(Kind::Line) << 0 << 0;
}

void CanvasTest::cropHitTest()
{
    QFETCH(QPointF, point);
    QFETCH(bool, level);
    QFETCH(int, kind);
    QFETCH(int, sx);
    QFETCH(int, sy);
    const cropdrag::Hit hit = cropdrag::hitTest(QRectF(100, 100, 300, 200), point, level);
    QCOMPARE(int(hit.kind), kind);
    QCOMPARE(hit.sx, sx);
    QCOMPARE(hit.sy, sy);
}

void CanvasTest::cropDragsStayInsideTheTurnedPicture()
{
    // A 3000 x 2000 picture straightened by 10 degrees, a 3:2 frame.
    FrameGeometry g;
    g.straighten = 10;
    g.aspect = CropAspect::Ratio3x2;
    const PointD size{3000, 2000};
    cropdrag::Limits limits;
    limits.imageSize = QPointF(3000, 2000);
    limits.minSide = 24;
    limits.aspect = geometry::aspectRatio(g, size);
    QCOMPARE(*limits.aspect, 1.5);
    // Inside the picture turned by 10 degrees about its centre, worked here:
    // each corner turned back by -10 degrees must lie in the unturned picture.
    const double a = 10 * std::numbers::pi / 180;
    auto inTurned = [&](QPointF q) {
        const double x = q.x() - 1500, y = q.y() - 1000;
        const double u = x * std::cos(a) + y * std::sin(a), w = -x * std::sin(a) + y * std::cos(a);
        return std::abs(u) <= 1500 + 1e-6 && std::abs(w) <= 1000 + 1e-6;
    };
    limits.inside = [&](const QRectF &r) {
        return inTurned(r.topLeft()) && inTurned(r.topRight()) && inTurned(r.bottomLeft()) &&
               inTurned(r.bottomRight());
    };
    const QRectF start = geometry::cropRect(g, size);
    QVERIFY(limits.inside(start));
    // The right edge dragged far out: the frame grows, keeps 3:2 and stays inside.
    const QRectF grown = cropdrag::dragCropRect({cropdrag::Kind::Edge, 1, 0}, QRectF(1000, 800, 600, 400),
                                                QPointF(5000, 0), limits);
    QVERIFY(grown.width() > 600);
    QVERIFY(std::abs(grown.width() / grown.height() - 1.5) < 1e-6);
    QVERIFY(limits.inside(grown));
    QCOMPARE(grown.left(), 1000.0);
    // A corner pushed past the border stops at it; moving the frame into a
    // corner slides it along both borders.
    const QRectF corner = cropdrag::dragCropRect({cropdrag::Kind::Corner, 1, 1}, QRectF(1000, 800, 600, 400),
                                                 QPointF(9000, 9000), limits);
    QVERIFY(limits.inside(corner));
    QVERIFY(corner.width() > 600);
    const QRectF movedFrame = cropdrag::dragCropRect(
        {cropdrag::Kind::Inside, 0, 0}, QRectF(1000, 800, 600, 400), QPointF(-9000, -9000), limits);
    QVERIFY(limits.inside(movedFrame));
    QCOMPARE(movedFrame.size(), QSizeF(600, 400));
    // No side below the minimum.
    const QRectF tiny = cropdrag::dragCropRect({cropdrag::Kind::Edge, -1, 0}, QRectF(1000, 800, 600, 400),
                                               QPointF(5000, 0), limits);
    QVERIFY(tiny.width() >= 24 - 1e-9);
}

void CanvasTest::rotateDragWrapsStopsAndSnaps_data()
{
    QTest::addColumn<double>("atPress");
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("now");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("angle");
    // About the pivot (0, 0); widget y grows downward.
    QTest::newRow("a quarter down is +45 at most")
        << 0.0 << QPointF(100, 0) << QPointF(0, 100) << false << 45.0;
    QTest::newRow("across nine o'clock does not jump")
        << 0.0 << QPointF(-100, -5) << QPointF(-100, 5) << false
        << -(std::atan2(5.0, -100.0) - std::atan2(-5.0, -100.0) - 2 * std::numbers::pi) * -180 /
               std::numbers::pi;
    QTest::newRow("shift rounds to whole degrees")
        << 2.0 << QPointF(100, 0) << QPointF(100, 12.4) << true
        << std::round(2.0 + std::atan2(12.4, 100.0) * 180 / std::numbers::pi);
    QTest::newRow("stops at -45") << -40.0 << QPointF(100, 0) << QPointF(100, -100) << false << -45.0;
}

void CanvasTest::rotateDragWrapsStopsAndSnaps()
{
    QFETCH(double, atPress);
    QFETCH(QPointF, press);
    QFETCH(QPointF, now);
    QFETCH(bool, shift);
    QFETCH(double, angle);
    QVERIFY(std::abs(cropdrag::rotateAngle(atPress, QPointF(), press, now, shift) - angle) < 1e-9);
}

void CanvasTest::cropOnCanvasAppliesAtRelease()
{
    CanvasRig c;
    QVERIFY(c.open());
    c.doc().setCropping(true);
    QVERIFY(c.rig.idle());
    QVERIFY(c.canvas->cropGeometryReady());
    // The whole 300 x 200 picture over the 1000 x 500 view... the view keeps
    // the image's shape, so one crop pixel is 1000 / 300 widget pixels.
    const QRect v = c.canvas->viewRect();
    const double s = c.canvas->cropScale();
    QVERIFY(std::abs(s - v.width() / 300.0) < 1e-9);
    const QPointF right(v.left() + 300 * s, v.top() + 100 * s);
    c.move(right, Qt::NoButton);
    QCOMPARE(c.canvas->cursor().shape(), Qt::SizeHorCursor);
    c.press(right);
    c.move(right - QPointF(100 * s, 0));
    QVERIFY(c.canvas->pendingCropNow().has_value());
    QVERIFY(std::abs(c.canvas->pendingCropNow()->width() - 200) < 1e-6);
    QVERIFY(!c.doc().currentLook().recipe.frameGeometry.crop); // nothing applied while dragging
    c.release(right - QPointF(100 * s, 0));
    QVERIFY(c.doc().currentLook().recipe.frameGeometry.crop.has_value());
    QVERIFY(std::abs(c.doc().currentLook().recipe.frameGeometry.crop->w - 2.0 / 3) < 1e-6);
    // Outside the frame the rotate cursor shows and a drag straightens at once.
    const QPointF outside(v.left() + 150 * s, v.top() - 20);
    c.move(outside, Qt::NoButton);
    QCOMPARE(c.canvas->cursor().shape(), Qt::BitmapCursor);
    c.press(outside);
    c.move(outside + QPointF(60, 0));
    QVERIFY(c.doc().currentLook().recipe.frameGeometry.straighten != 0);
    c.release(outside + QPointF(60, 0));
    // Cancel puts back the geometry from before the crop tool opened.
    c.doc().endCropping(false);
    QVERIFY(c.rig.idle());
    QVERIFY(!c.doc().currentLook().recipe.frameGeometry.crop);
    QCOMPARE(c.doc().currentLook().recipe.frameGeometry.straighten, 0.0);
}

void CanvasTest::guidesAndHandles()
{
    const GuideFigure grid = guideFigure(QStringLiteral("grid"), QRectF(0, 0, 1200, 800));
    int vertical = 0, horizontal = 0;
    for (const QLineF &l : grid.lines)
        (l.x1() == l.x2() ? vertical : horizontal)++;
    QCOMPARE(vertical, 11);
    QCOMPARE(horizontal, 7);
    QVERIFY(guideFigure(QStringLiteral("unknown"), QRectF(0, 0, 100, 100)).lines.empty());
    // "spiral2" is "spiral" mirrored both ways; "spiral0" and "spiral7" are "spiral".
    const QRectF r(10, 20, 600, 400);
    const GuideFigure plain = guideFigure(QStringLiteral("spiral"), r);
    const GuideFigure both = guideFigure(QStringLiteral("spiral2"), r);
    QCOMPARE(plain.lines.size(), std::size_t(10));
    const QPointF p0 = plain.curve.elementAt(0), b0 = both.curve.elementAt(0);
    QVERIFY(close(b0, QPointF(2 * r.x() + r.width() - p0.x(), 2 * r.y() + r.height() - p0.y())));
    QCOMPARE(guideFigure(QStringLiteral("spiral7"), r).curve, plain.curve);
    // A tiny crop stops the spiral as soon as a side is 2 px or less.
    QVERIFY(guideFigure(QStringLiteral("spiral"), QRectF(0, 0, 4, 3)).lines.size() < 10);
    // Corner bars: 10 px on a 30 px crop, 18 px from 54 px on.
    const QPainterPath small = cropHandles(QRectF(0, 0, 30, 40));
    QVERIFY(small.contains(QPointF(9.5, 1.5)) && !small.contains(QPointF(10.5, 1.5)));
    const QPainterPath large = cropHandles(QRectF(0, 0, 54, 60));
    QVERIFY(large.contains(QPointF(17.5, 1.5)) && !large.contains(QPointF(18.5, 1.5)));
}

void CanvasTest::dustMap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("mapWidth");
    QTest::addColumn<int>("radius");
    QTest::newRow("1000") << 1000 << 1000 << 9;
    QTest::newRow("6000 is scaled to 1600") << 6000 << 1600 << 14;
    QTest::newRow("300 keeps the minimum") << 300 << 300 << 3;
}

void CanvasTest::dustMap()
{
    QFETCH(int, width);
    QFETCH(int, mapWidth);
    QFETCH(int, radius);
    QImage image(width, 40, QImage::Format_RGB32);
    image.fill(qRgb(100, 100, 100));
    const QImage map = dustview::dustMap(image, 50);
    QCOMPARE(map.width(), mapWidth);
    QCOMPARE(dustview::blurRadius(map.width()), radius);
    QCOMPARE(map.pixelColor(map.width() / 2, map.height() / 2).red(), 0); // a flat picture shows nothing
    // Grey differences at the default sensitivity, and at its ends.
    // The box blur against the plain mean of each window, on a small ramp
    // with a speck: two rounds of rows then columns.
    const int w = 37, h = 23, r = 3;
    std::vector<float> values(w * h), plain(w * h);
    for (int i = 0; i < w * h; ++i)
        values[std::size_t(i)] = float((i * 37) % 251);
    plain = values;
    dustview::boxBlur(values, w, h, r);
    std::vector<float> tmp(plain.size());
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                int n = 0;
                for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n)
                    sum += plain[std::size_t(y * w + k)];
                tmp[std::size_t(y * w + x)] = float(sum / n);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                int n = 0;
                for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n)
                    sum += tmp[std::size_t(k * w + x)];
                plain[std::size_t(y * w + x)] = float(sum / n);
            }
    }
    for (std::size_t i = 0; i < plain.size(); ++i)
        QVERIFY(std::abs(values[i] - plain[i]) < 1e-3f);
    QCOMPARE(dustview::mapValue(1, 50), 6);
    QCOMPARE(dustview::mapValue(14, 50), 253);
    QCOMPARE(dustview::mapValue(15, 50), 255);
    QCOMPARE(dustview::mapValue(2, 0), 0);
    QCOMPARE(dustview::mapValue(3, 0), 6);
    QCOMPARE(dustview::mapValue(1, 100), 48);
}

void CanvasTest::jobCardTexts_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("line");
    // r = lround(s (1 - p) / p).
    QTest::newRow("half after 30 s") << 0.5 << 30.0 << "50%  ·  about 30 s left";
    QTest::newRow("r 120") << 0.2 << 30.0 << "20%  ·  about 2 min left";
    QTest::newRow("r 89") << 0.5 << 89.0 << "50%  ·  about 1 min left";
    QTest::newRow("r 90") << 0.5 << 90.0 << "50%  ·  about 2 min left";
    QTest::newRow("r 59") << 0.5 << 59.0 << "50%  ·  about 59 s left";
    QTest::newRow("r 60") << 0.5 << 60.0 << "50%  ·  about 1 min left";
    QTest::newRow("r 0") << 0.5 << 0.0 << "50%  ·  about 1 s left";
    QTest::newRow("p 0.04 only the percentage") << 0.04 << 30.0 << "4%";
    QTest::newRow("p 0.995 writes") << 0.995 << 30.0 << "99%  ·  writing the file";
    QTest::newRow("over 1") << 1.5 << 30.0 << "100%  ·  writing the file";
    QTest::newRow("zero") << 0.0 << 30.0 << "0%";
}

void CanvasTest::jobCardTexts()
{
    QFETCH(double, progress);
    QFETCH(double, seconds);
    QFETCH(QString, line);
    QCOMPARE(waiting::jobStatusLine(progress, seconds), line);
    QCOMPARE(waiting::jobArtFor(QStringLiteral("Merging to HDR")), waiting::JobArt::Bracket);
    QCOMPARE(waiting::jobArtFor(QStringLiteral("Super Scaling")), waiting::JobArt::Lens);
    QCOMPARE(waiting::jobArtFor(QStringLiteral("Removing noise")), waiting::JobArt::Noise);
    QCOMPARE(waiting::jobArtFor(QStringLiteral("Scaling HDR")), waiting::JobArt::Bracket);
    QCOMPARE(waiting::zoomBadgeText(2.37, false, true, false), QStringLiteral("237%"));
    QCOMPARE(waiting::zoomBadgeText(2.37, true, true, false), QStringLiteral("237%  ·  full quality…"));
    QCOMPARE(waiting::zoomBadgeText(2.37, false, true, true), QStringLiteral("237%  ·  full quality"));
    QCOMPARE(waiting::zoomBadgeText(2.37, false, false, true), QStringLiteral("237%"));
    QCOMPARE(waiting::zoomBadgeText(1.04, false, true, true), QStringLiteral("104%"));
    QCOMPARE(waiting::decodingCardSide(QRectF(0, 0, 480, 400)), 240);
    QCOMPARE(waiting::decodingCardSide(QRectF(0, 0, 2000, 1200)), 420);
}

// Each switch, read from the environment as the program does, changes what
// a painted canvas shows at a place the card covers.
void CanvasTest::testSwitchesChangeTheCanvas()
{
    struct Row {
        const char *variable;
        const char *value;
        QPoint probe; // a place of the 1056 x 656 canvas that the card paints over
    };
    const Row rows[] = {
        {"HALVEX_TEST_JOB", "Super Scaling", QPoint(528 - 170 + 40, 328 + 100)}, // the job card
        {"HALVEX_TEST_OPENING", "1", QPoint(528, 328 - 10 - 90)},                // the tank card
        {"HALVEX_TEST_PRESET_LOADING", "1", QPoint(20, 656 - 60)},               // the preset card
        {"HALVEX_TEST_BRUSH_RING", "1", QPoint(528, 328)},                       // the ring at the middle
    };
    for (const Row &row : rows) {
        QImage before, after;
        for (bool on : {false, true}) {
            if (on)
                qputenv(row.variable, row.value);
            CanvasRig::Options o;
            o.fromEnvironment = true;
            CanvasRig c(o);
            QVERIFY(c.open());
            Recipe r = c.doc().currentLook().recipe;
            r.noFilm = false; // the tank card belongs to Film Edit
            LocalMask brush;
            brush.id = "BRUSH";
            brush.shape = LocalMask::Brush;
            r.masks = {brush};
            c.doc().setRecipe(r);
            c.doc().selectMask("BRUSH");
            QVERIFY(c.rig.idle());
            c.doc().setBrushSize(0.2);
            QTest::qWait(on ? 60 : 0);
            (on ? after : before) = c.paint();
            qunsetenv(row.variable);
        }
        const QColor b = before.pixelColor(row.probe), a = after.pixelColor(row.probe);
        if (b == a) {
            after.save(QDir::temp().filePath(QStringLiteral("canvas-%1.png").arg(row.variable)));
            QFAIL(qPrintable(QStringLiteral("%1 changed nothing at the probe").arg(row.variable)));
        }
    }
}

namespace {

LocalMask brushMask(const std::string &id, PointD at)
{
    LocalMask m;
    m.id = id;
    m.shape = LocalMask::Brush;
    BrushStroke stroke;
    stroke.points = {at};
    stroke.radius = 0.1;
    m.strokes = {stroke};
    return m;
}

} // namespace

void CanvasTest::brushOverlayRaster()
{
    const LocalMask m = brushMask("B", PointD{0.25, 0.5});
    const QImage overlay = brushoverlay::build(m, 1000, 500, 300, 200, std::nullopt);
    QCOMPARE(overlay.size(), QSize(480, 240));
    const QColor inside = overlay.pixelColor(120, 120);
    QVERIFY(inside.alpha() > 60 && inside.alpha() <= 120);
    QCOMPARE(inside.red(), 255); // un-premultiplied: the overlay colour
    QCOMPARE(overlay.pixelColor(440, 120).alpha(), 0);
    // Through a straightened map the corners come from outside the source: transparent.
    FrameGeometry g;
    g.straighten = 20;
    const GeometryMap map(g, 300, 200, true);
    const QImage turned = brushoverlay::build(brushMask("B", PointD{0.02, 0.02}), 1000, 500, 300, 200, map);
    QCOMPARE(turned.pixelColor(0, 0).alpha(), 0);
    // The key follows the strokes' points, the view size and the picture.
    QVERIFY(brushoverlay::key(m, 1, 100, 50) != brushoverlay::key(m, 2, 100, 50));
    LocalMask longer = m;
    longer.strokes[0].points.push_back(PointD{0.3, 0.5});
    QVERIFY(brushoverlay::key(m, 1, 100, 50) != brushoverlay::key(longer, 1, 100, 50));
}

void CanvasTest::brushOverlayAndRingOnTheCanvas()
{
    CanvasRig c;
    QVERIFY(c.open());
    Recipe r = c.doc().currentLook().recipe;
    LocalMask a;
    a.id = "A";
    a.shape = LocalMask::Brush;
    LocalMask b = a;
    b.id = "B";
    r.masks = {a, b};
    c.doc().setRecipe(r);
    c.doc().selectMask("A");
    c.doc().setBrushSize(0.1);
    QVERIFY(c.rig.idle());
    const QPointF v = QPointF(c.canvas->viewRect().topLeft());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c.canvas, &leave);
    c.paint(); // the first paint notes the ring's key
    auto reddish = [](const QImage &image, QPointF at) {
        const QColor seen = image.pixelColor(at.toPoint());
        return seen.red() > seen.green() + 20;
    };
    // A size change of the same mask flashes the ring at the middle.
    c.doc().setBrushSize(0.12);
    QVERIFY(reddish(c.paint(), QRectF(c.canvas->viewRect()).center()));
    // Another mask does not.
    c.doc().selectMask("B");
    QTest::qWait(1050);
    QVERIFY(!reddish(c.paint(), QRectF(c.canvas->viewRect()).center()));

    // The overlay shows where the mask acts while the stroke is painted, and
    // goes with the release.
    const QPointF start = v + QPointF(200, 250), end = v + QPointF(600, 250);
    c.press(start);
    for (double x = 210; x <= 600; x += 10)
        c.move(v + QPointF(x, 250));
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().currentLook().recipe.masks[1].strokes.empty(); }, 2000));
    QVERIFY(c.rig.idle());
    QVERIFY(reddish(c.paint(), start + QPointF(20, 0)));
    QVERIFY(c.canvas->brushOverlay().width() <= 480);
    c.release(end);
    QVERIFY(!reddish(c.paint(), start + QPointF(20, 0)));
}

void CanvasTest::maskOutlines()
{
    struct Row {
        const char *name;
        int surround;
        double stops;
    };
    for (const Row &row :
         {Row{"solid on dark", 0, 0.3}, Row{"dashed on dark", 0, -0.5}, Row{"solid on white", 2, 0}}) {
        CanvasRig c;
        QVERIFY(c.open());
        c.canvas->setSurround(row.surround);
        Recipe r = c.doc().currentLook().recipe;
        LocalMask m;
        m.id = "POLY";
        m.points = {PointD{0.2, 0.2}, PointD{0.6, 0.2}, PointD{0.6, 0.6}, PointD{0.2, 0.6}};
        m.stops = row.stops;
        r.masks = {m};
        c.doc().setRecipe(r);
        QVERIFY(c.rig.idle());
        const QImage image = c.paint();
        const QRect v = c.canvas->viewRect();
        // Along the left edge of the outline, x = 200 of the 1000 px view: the
        // pixel left of it holds the halo and half the line. A black halo
        // under a white line darkens the grey picture on the dark surround, a
        // white halo under a black line lightens it on the white one; where a
        // dashed line pauses only its halo shows (the halo's square caps close
        // its own gaps).
        int changed = 0, haloOnly = 0, total = 0;
        for (int y = 150; y < 250; ++y, ++total) {
            const int g = qGray(image.pixel(v.left() + 199, v.top() + y));
            changed += row.surround == 2 ? g > 128 : g < 112;
            haloOnly += row.surround == 2 ? g > 170 : g < 85;
        }
        QVERIFY2(changed == total, row.name);
        if (row.stops < 0)
            QVERIFY2(haloOnly > total / 5, row.name);
        else
            QVERIFY2(haloOnly == 0, row.name);
        // Moved, the outline leaves nothing behind where it was.
        r.masks[0].points = {PointD{0.4, 0.2}, PointD{0.8, 0.2}, PointD{0.8, 0.6}, PointD{0.4, 0.6}};
        c.doc().setRecipe(r);
        QVERIFY(c.rig.idle());
        const QImage moved = c.paint();
        for (int y = 150; y < 250; ++y)
            QVERIFY2(moved.pixelColor(v.left() + 199, v.top() + y) ==
                         image.pixelColor(v.left() + 100, v.top() + y),
                     row.name);
        QVERIFY2(qGray(moved.pixel(v.left() + 399, v.top() + 200)) !=
                     qGray(moved.pixel(v.left() + 300, v.top() + 200)),
                 row.name);
    }
}

// A polygon zigzagging from edge to edge would hold the window for seconds
// in Qt's stroker: past the outline length of a paint it is left without
// its outline, and a mask after it still has its own.
void CanvasTest::outlinesHeldToALength()
{
    CanvasRig c;
    QVERIFY(c.open());
    const QImage bare = c.paint();
    Recipe r = c.doc().currentLook().recipe;
    LocalMask zigzag;
    zigzag.id = "ZIG";
    for (int i = 0; i < 2000; ++i)
        zigzag.points.push_back({0.05 + 0.9 * i / 2000.0, i % 2 ? 0.95 : 0.05});
    LocalMask square;
    square.id = "SQUARE";
    square.points = {PointD{0.2, 0.2}, PointD{0.6, 0.2}, PointD{0.6, 0.6}, PointD{0.2, 0.6}};
    r.masks = {zigzag, square};
    c.doc().setRecipe(r);
    QVERIFY(c.rig.idle());
    const QImage image = c.paint();
    const QRect v = c.canvas->viewRect();
    for (int x = 620; x < 900; x += 7)
        QCOMPARE(image.pixel(v.left() + x, v.top() + 400), bare.pixel(v.left() + x, v.top() + 400));
    QVERIFY(qGray(image.pixel(v.left() + 199, v.top() + 200)) < 112);
}

void CanvasTest::openingCardWaits()
{
    CanvasRig c;
    QVERIFY(c.open("first.raw"));
    c.rig.edit([](Recipe &r) { r.noFilm = false; });
    QVERIFY(c.rig.idle());
    {
        QMutexLocker l(&c.rig.script->lock);
        c.rig.script->holdDecodeOf = QStringLiteral("second.raw");
    }
    c.doc().open(c.rig.picture(QStringLiteral("second.raw")));
    QVERIFY(c.doc().isLoading());
    // Nothing before 200 ms; then the card fades in over the dimmed picture.
    const QPoint probe = QRectF(c.canvas->viewRect()).center().toPoint() + QPoint(-90, -10 - 85);
    const QColor early = c.paint().pixelColor(probe);
    QCOMPARE(early, QColor(120, 120, 120));
    QTest::qWait(500);
    QVERIFY(c.paint().pixelColor(probe) != early);
    c.rig.script->decodeGate.release(1);
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().isLoading(); }, 5000));
    QVERIFY(c.rig.idle());
    QCOMPARE(c.paint().pixelColor(probe), QColor(120, 120, 120));
}

namespace {

// The rectangles of the paint events a widget gets.
struct PaintedRects : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
};

} // namespace

// While a picture opens, the animation repaints what moves: the tank's card
// once the whole canvas has faded in under it, and in RAW Edit the note's
// pill at the top right.
void CanvasTest::openingCardsRepaintWhatMoves()
{
    for (const bool noFilm : {false, true}) {
        CanvasRig c;
        QVERIFY(c.open("first.raw"));
        c.rig.edit([noFilm](Recipe &r) { r.noFilm = noFilm; });
        QVERIFY(c.rig.idle());
        {
            QMutexLocker l(&c.rig.script->lock);
            c.rig.script->holdDecodeOf = QStringLiteral("second.raw");
        }
        c.doc().open(c.rig.picture(QStringLiteral("second.raw")));
        QVERIFY(c.doc().isLoading());
        QTest::qWait(600); // past the tank's fade-in
        PaintedRects painted;
        c.canvas->installEventFilter(&painted);
        const QPointF centre = QRectF(c.canvas->viewRect()).center();
        auto moving = [&](const QRect &r) {
            if (noFilm)
                return r.top() <= 10 && r.right() >= c.canvas->width() - 13 && r.height() <= 40 &&
                       r.width() <= 200;
            return r.width() <= 200 && r.height() <= 214 &&
                   r.contains(QRectF(centre.x() - 96, centre.y() - 102, 192, 206).toAlignedRect());
        };
        // A loaded machine may run the fade-in's last whole repaint late:
        // from the first repaint of the moving part alone, every one is.
        auto settled = [&] {
            const auto first = std::find_if(painted.rects.begin(), painted.rects.end(), moving);
            return std::distance(first, painted.rects.end()) >= 5;
        };
        QTest::qWait(300);
        QVERIFY(QTest::qWaitFor(settled, 5000));
        c.canvas->removeEventFilter(&painted);
        c.rig.script->decodeGate.release(1);
        QVERIFY(QTest::qWaitFor([&] { return !c.doc().isLoading(); }, 5000));

        const auto first = std::find_if(painted.rects.begin(), painted.rects.end(), moving);
        QVERIFY(std::all_of(first, painted.rects.end(), moving));
    }
}

void CanvasTest::guidesOverThePicture()
{
    CanvasRig c;
    QVERIFY(c.open());
    auto thirdsShown = [&] {
        const QImage image = c.paint();
        const QRect v = c.canvas->viewRect();
        int brightest = 0;
        for (int dx = -1; dx <= 1; ++dx)
            brightest =
                std::max(brightest, qGray(image.pixel(int(v.left() + v.width() / 3.0) + dx, v.top() + 20)));
        return brightest > 135;
    };
    QVERIFY(!thirdsShown());
    *c.rig.buttonDown = true;
    c.doc().setStraighten(2);
    QVERIFY(thirdsShown());
    QTest::qWait(750);
    QVERIFY(!thirdsShown());
    *c.rig.buttonDown = false;

    appSettings()->setValue("crop/guidesAlways", true);
    QVERIFY(thirdsShown());
    c.doc().setCropPanelShown(false);
    QVERIFY(!thirdsShown());
    appSettings()->remove("crop/guidesAlways");
}

void CanvasTest::statusPillWords_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("decoding");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("rendering");
    QTest::addColumn<QString>("words");
    const QString idle = QStringLiteral("Open a RAW file to begin");
    QTest::newRow("the idle summary is not repeated") << idle << false << false << false << "";
    QTest::newRow("rendering after the summary") << idle << false << false << true << "rendering…";
    QTest::newRow("another status, three spaces, decoding")
        << "Picked" << true << false << true << "Picked   decoding…";
    QTest::newRow("a quiet re-decode says rendering") << idle << true << true << true << "rendering…";
    QTest::newRow("a quiet re-decode alone says nothing") << idle << true << true << false << "";
    QTest::newRow("the status alone") << "Picked" << false << false << false << "Picked";
}

void CanvasTest::statusPillWords()
{
    QFETCH(QString, status);
    QFETCH(bool, decoding);
    QFETCH(bool, quiet);
    QFETCH(bool, rendering);
    QFETCH(QString, words);
    QCOMPARE(waiting::statusPillText(status, QStringLiteral("Open a RAW file to begin"), decoding, quiet,
                                     rendering),
             words);
    if (QByteArray(QTest::currentDataTag()) != "the status alone")
        return;
    // On the canvas: a picker's hint is a status of its own and shows in the
    // pill at the bottom centre (over the dark surround), until a failed
    // opening hides it.
    CanvasRig c;
    QVERIFY(c.open());
    const QPoint pill(528, 656 - 12); // inside any pill: below its text, above its bottom
    QCOMPARE(c.paint().pixelColor(pill), QColor(18, 18, 18));
    c.doc().setPickingSkinTone(true);
    const QColor shown = c.paint().pixelColor(pill);
    QVERIFY2(std::abs(shown.red() - 37) <= 2, qPrintable(shown.name())); // (40, 40, 40, 220) over 18
    c.rig.script->decodeFailures["broken.raw"] = "the file is not a picture";
    c.doc().open(c.rig.picture("broken.raw"));
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().failedFile().isEmpty(); }, 5000));
    QVERIFY(c.paint().pixelColor(pill) != shown);
}

namespace {

// Whether a pixel within two of the point matches.
bool anyNear(const QImage &image, QPointF at, const std::function<bool(QColor)> &match)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (match(image.pixelColor(at.toPoint() + QPoint(dx, dy))))
                return true;
    return false;
}

} // namespace

// The spots' rings in sampled pixels: the selected one in the accent
// colour, another in white, each over a dark shadow, the inside untouched;
// none with the outlines set to "never".
void CanvasTest::spotsOnThePicture()
{
    CanvasRig c;
    QVERIFY(c.open());
    c.doc().setSpotToolActive(true);
    Recipe r = c.doc().currentLook().recipe;
    Spot a, b;
    a.x = 0.3, a.y = 0.5, a.radius = 0.03, a.sx = 0.3, a.sy = 0.9; // 30 px over the 1000 px view
    b.x = 0.7, b.y = 0.5, b.radius = 0.03, b.sx = 0.7, b.sy = 0.9;
    // A brushed spot along y = 150 from x = 200 to 500, its source 200 px below.
    Spot brushed = a;
    brushed.x = 0.2, brushed.y = 0.3, brushed.sx = 0.2, brushed.sy = 0.7;
    brushed.path = {PointD{0.2, 0.3}, PointD{0.35, 0.3}, PointD{0.5, 0.3}};
    r.spots = {a, b, brushed};
    c.doc().setRecipe(r);
    QVERIFY(c.rig.idle());
    c.doc().selectSpot(0);
    const QPointF v = QPointF(c.canvas->viewRect().topLeft());
    const QPointF ringA = v + QPointF(300 + 30, 250), ringB = v + QPointF(700 + 30, 250);
    const QColor accent = theme::accentColor();
    auto isAccent = [&](QColor k) {
        return std::abs(k.red() - accent.red()) <= 8 && std::abs(k.green() - accent.green()) <= 8 &&
               std::abs(k.blue() - accent.blue()) <= 8;
    };
    auto isWhite = [](QColor k) { return qGray(k.rgb()) >= 160 && std::abs(k.red() - k.blue()) <= 8; };
    auto isDark = [](QColor k) { return qGray(k.rgb()) < 100; };
    QImage image = c.paint();
    QVERIFY(anyNear(image, ringA, isAccent));
    QVERIFY(!anyNear(image, ringB, isAccent));
    QVERIFY(anyNear(image, ringB, isWhite));
    QVERIFY(anyNear(image, ringA + QPointF(2, 0), isDark));
    QCOMPARE(image.pixelColor((v + QPointF(300, 250)).toPoint()), QColor(120, 120, 120));
    // The brushed outline reaches the far end of its path, and so does its source's.
    auto changed = [](QColor k) { return k != QColor(120, 120, 120); };
    QVERIFY(anyNear(image, v + QPointF(530, 150), isWhite));
    QVERIFY(anyNear(image, v + QPointF(530, 350), changed));
    QVERIFY(!anyNear(image, v + QPointF(545, 150), changed));
    // The rings are painted once and reused; selecting the other spot paints
    // the two that changed again, and the accent moves with the selection.
    const overlaysprites::Cache &sprites = c.canvas->outlineSpriteCache();
    const int painted = sprites.painted();
    c.paint();
    QCOMPARE(sprites.painted(), painted);
    c.doc().selectSpot(1);
    image = c.paint();
    QCOMPARE(sprites.painted(), painted + 2);
    QVERIFY(anyNear(image, ringB, isAccent));
    QVERIFY(!anyNear(image, ringA, isAccent));
    QVERIFY(anyNear(image, ringA, isWhite));
    c.doc().setSpotOutlines("never");
    image = c.paint();
    for (QPointF ring : {ringA, ringB})
        QVERIFY(!anyNear(image, ring, changed));
    QCOMPARE(sprites.size(), 0);
}

// Art lacking a tank frame draws no tank card, and is not looked for again
// until the next opening.
void CanvasTest::tankArtLackingAFrame()
{
    CanvasRig c;
    QVERIFY(c.open("first.raw"));
    c.rig.edit([](Recipe &r) { r.noFilm = false; });
    QVERIFY(c.rig.idle());
    const QPoint probe = QRectF(c.canvas->viewRect()).center().toPoint() + QPoint(-90, -10 - 85);
    auto openHeld = [&](const QString &name) {
        {
            QMutexLocker l(&c.rig.script->lock);
            c.rig.script->holdDecodeOf = name;
        }
        c.doc().open(c.rig.picture(name));
        QTest::qWait(300); // the card is due after 200 ms
    };
    auto finish = [&] {
        {
            QMutexLocker l(&c.rig.script->lock);
            c.rig.script->holdDecodeOf.clear();
        }
        c.rig.script->decodeGate.release(1);
        return QTest::qWaitFor([&] { return !c.doc().isLoading(); }, 5000) && c.rig.idle();
    };

    Q_CLEANUP_RESOURCE(tank);
    QVERIFY(!QFile::exists(QStringLiteral(":/tank/tank_000.png")));
    openHeld(QStringLiteral("second.raw"));
    QCOMPARE(c.paint().pixelColor(probe), QColor(120, 120, 120));
    Q_INIT_RESOURCE(tank);
    QVERIFY(QFile::exists(QStringLiteral(":/tank/tank_000.png")));
    QCOMPARE(c.paint().pixelColor(probe), QColor(120, 120, 120)); // still missing for this showing
    QVERIFY(finish());
    c.rig.edit([](Recipe &r) { r.noFilm = false; }); // the look shown while the next one opens
    QVERIFY(c.rig.idle());

    openHeld(QStringLiteral("third.raw"));
    QVERIFY(c.paint().pixelColor(probe) != QColor(120, 120, 120));
    QVERIFY(finish());
}

// A preset whose render comes back at once keeps its card up for about
// 720 ms.
void CanvasTest::presetCardStaysAtLeast700Ms()
{
    CanvasRig c;
    QVERIFY(c.open());
    const QPoint probe(120, 575); // inside the card (16, H - 116, 215.4, 100), over the picture
    QCOMPARE(c.paint().pixelColor(probe), QColor(120, 120, 120));
    presets::Preset preset;
    preset.name = QStringLiteral("Brighter");
    preset.look = c.doc().currentLook();
    preset.look.recipe.grade += 20;
    preset.recipeJson = recipeToJson(preset.look.recipe);
    QElapsedTimer clock;
    clock.start();
    c.doc().applyPreset(preset);
    QVERIFY(c.doc().presetLoadingNow());
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().presetLoadingNow(); }, 5000));
    if (clock.elapsed() > 400)
        QSKIP("the render took too long to see the minimum");
    QTest::qWait(int(450 - clock.elapsed()));
    QVERIFY(c.paint().pixelColor(probe) != QColor(120, 120, 120));
    QVERIFY(QTest::qWaitFor([&] { return c.paint().pixelColor(probe) == QColor(120, 120, 120); }, 3000));
    QVERIFY2(clock.elapsed() >= 690, qPrintable(QString::number(clock.elapsed())));
}

// The loupe asks the Document for its 300 x 300 box in device pixels; the
// run under QT_SCALE_FACTOR 1.5 asks 450 x 450.
void CanvasTest::loupeAsksForItsDevicePixels()
{
    CanvasRig c;
    QVERIFY(c.open());
    const double dpr = c.canvas->devicePixelRatioF();
    const int n = qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("1.5") ? 450 : 300;
    QCOMPARE(dpr, n / 300.0);
    c.doc().setLoupe(true);
    c.paint();
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().loupePicture().isNull(); }, 5000));
    QCOMPARE(c.doc().loupePicture().size(), QSize(n, n));
}

namespace {

// The dust map and brush overlay as plainly written, one pixel and one row at
// a time: the tuned code must give the same bits.
QImage plainDustMap(const QImage &image, double sensitivity)
{
    const QImage grey = (image.width() > dustview::maxWidth
                             ? image.scaledToWidth(dustview::maxWidth, Qt::SmoothTransformation)
                             : image)
                            .convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height(), r = dustview::blurRadius(w);
    std::vector<float> g(std::size_t(w * h)), b, tmp(g.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g[std::size_t(y * w + x)] = grey.constScanLine(y)[x];
    b = g;
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < h; ++y) {
            double sum = 0;
            for (int i = 0; i <= std::min(r, w - 1); ++i)
                sum += b[std::size_t(y * w + i)];
            for (int i = 0; i < w; ++i) {
                tmp[std::size_t(y * w + i)] = float(sum / (std::min(w - 1, i + r) - std::max(0, i - r) + 1));
                if (i + r + 1 < w)
                    sum += b[std::size_t(y * w + i + r + 1)];
                if (i - r >= 0)
                    sum -= b[std::size_t(y * w + i - r)];
            }
        }
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int i = 0; i <= std::min(r, h - 1); ++i)
                sum += tmp[std::size_t(i * w + x)];
            for (int i = 0; i < h; ++i) {
                b[std::size_t(i * w + x)] = float(sum / (std::min(h - 1, i + r) - std::max(0, i - r) + 1));
                if (i + r + 1 < h)
                    sum += tmp[std::size_t((i + r + 1) * w + x)];
                if (i - r >= 0)
                    sum -= tmp[std::size_t((i - r) * w + x)];
            }
        }
    }
    const float f = float(std::pow(10.0, sensitivity / 100.0)) * 6.0f;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.scanLine(y)[x] = uchar(std::clamp(
                std::abs(g[std::size_t(y * w + x)] - b[std::size_t(y * w + x)]) * f - 12.0f, 0.0f, 255.0f));
    return out;
}

QImage plainOverlay(const LocalMask &mask, int w, int h, double sw, double sh,
                    const std::optional<GeometryMap> &map)
{
    const double k = brushoverlay::coverageLongSide / std::max(sw, sh);
    const int mw = std::max(1, int(sw * k)), mh = std::max(1, int(sh * k));
    const std::vector<float> coverage = rasterizeMask(mask, mw, mh, nullptr);
    const int ow = std::min(brushoverlay::maxWidth, std::max(1, w));
    const int oh = std::max(1, int(h * double(ow) / std::max(1, w)));
    QImage out(ow, oh, QImage::Format_ARGB32_Premultiplied);
    auto pre = [](int c, int a) { return (c * a + ((c * a) >> 8) + 128) >> 8; };
    for (int j = 0; j < oh; ++j)
        for (int i = 0; i < ow; ++i) {
            const double x = (i + 0.5) * w / ow, y = h * (j + 0.5) / oh;
            PointD uv{x / w, y / h};
            if (map && !map->identity)
                uv = map->toSource(PointD{x, y});
            const int mx = int(uv.x * mw), my = int(uv.y * mh);
            int a = 0;
            if (uv.x >= 0 && uv.y >= 0 && mx >= 0 && mx < mw && my >= 0 && my < mh)
                a = int(coverage[std::size_t(my * mw + mx)] * 120);
            reinterpret_cast<QRgb *>(out.scanLine(j))[i] = qRgba(pre(255, a), pre(70, a), pre(70, a), a);
        }
    return out;
}

} // namespace

// Overlay items are painted once per key and drawn where they were painted;
// one too large, or one beyond the cache's budget, paints straight instead.
void CanvasTest::overlaySpritesStayBounded()
{
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QPainter p(&target);
    overlaysprites::Cache cache;
    auto square = [](QPointF at, QColor colour) {
        return [=](QPainter &q) { q.fillRect(QRectF(at, QSizeF(4, 4)), colour); };
    };
    overlaysprites::Key small;
    small.add(1);
    cache.draw(p, small, QRectF(10.5, 10.5, 20, 20), 1, square({12.5, 12.5}, Qt::red));
    cache.draw(p, small, QRectF(10.5, 10.5, 20, 20), 1, square({12.5, 12.5}, Qt::blue));
    QCOMPARE(cache.painted(), 1);
    overlaysprites::Key huge;
    huge.add(2);
    cache.draw(p, huge, QRectF(0, 0, 1100, 1000), 1, square({300, 200}, Qt::green));
    QCOMPARE(cache.painted(), 1);
    QCOMPARE(cache.size(), 1);
    for (int i = 0; i < 9; ++i) {
        overlaysprites::Key key;
        key.add(10 + i);
        cache.draw(p, key, QRectF(0, 0, 1000, 1000), 1, square({100, 100}, Qt::white));
    }
    QCOMPARE(cache.size(), 1 + 8); // the ninth 1000 x 1000 item would pass the budget
    p.end();
    QCOMPARE(target.pixelColor(13, 13), QColor(Qt::red));
    QCOMPARE(target.pixelColor(301, 201), QColor(Qt::green));
    QCOMPARE(target.pixelColor(101, 101), QColor(Qt::white));
    cache.prune(); // all were drawn since the last call
    QCOMPARE(cache.size(), 9);
    cache.prune();
    QCOMPARE(cache.size(), 0);
}

void CanvasTest::tunedRastersMatchThePlainOnes()
{
    // Textured pictures whose row counts are no multiple of the rows run side
    // by side, one of them scaled down first, pictures fewer rows high than
    // the blur's window and one narrower than it; on every vector width this
    // processor runs, as a machine without the widest would run them.
    for (QSize size :
         {QSize(611, 203), QSize(1700, 301), QSize(200, 5), QSize(300, 9), QSize(40, 1), QSize(2, 3)}) {
        const QImage image = canvaspictures::texturedPicture(size);
        for (double sensitivity : {0.0, 50.0, 100.0}) {
            const QImage plain = plainDustMap(image, sensitivity);
            for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
                hwy::SetSupportedTargetsForTest(target);
                const QImage tuned = dustview::dustMap(image, sensitivity);
                hwy::SetSupportedTargetsForTest(0);
                QVERIFY2(tuned == plain, hwy::TargetName(target));
            }
        }
    }
    const LocalMask mask = canvaspictures::wavyBrushMask({});
    FrameGeometry turned;
    turned.straighten = 12;
    for (const std::optional<GeometryMap> &map :
         {std::optional<GeometryMap>(),
          std::optional<GeometryMap>(GeometryMap(FrameGeometry{}, 600, 400, false)),
          std::optional<GeometryMap>(GeometryMap(turned, 600, 400, true))})
        for (QSize view : {QSize(1000, 667), QSize(300, 97)})
            QVERIFY(brushoverlay::build(mask, view.width(), view.height(), 600, 400, map) ==
                    plainOverlay(mask, view.width(), view.height(), 600, 400, map));
}

QTEST_MAIN(CanvasTest)
#include "tst_canvas.moc"
