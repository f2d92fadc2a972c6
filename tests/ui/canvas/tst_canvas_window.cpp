// The canvas in a real window under Xvfb, at the device pixel ratio the run
// was started with (QT_SCALE_FACTOR 1 or 2): screenshots of the window
// checked by sampled pixels at places worked out by hand. A failed check
// saves the screenshot.

#include "CanvasRig.h"
#include "platform/Matrix3.h"

#include "../../document/IsolatedFolders.h"
#include "../WidgetImages.h"
#include "film/frames/FrameFit.h"
#include "film/frames/FrameRegistry.h"
#include "platform/AppSettings.h"
#include "platform/ComputeDevice.h"
#include "raw/DngWriter.h"
#include "recipe/FrameGeometryMath.h"

#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>

namespace {

const QColor darkSurround(18, 18, 18); // 0.07 of 255
const QRgb pictureGrey = qRgb(120, 120, 120);

// The brightest of the device pixels around a logical point: a one-pixel
// line lands on one of them whatever the rounding.
int brightestNear(const QImage &image, double x, double y)
{
    const double dpr = image.devicePixelRatio();
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::max(best, qGray(image.pixel(int(x * dpr) + dx, int(y * dpr) + dy)));
    return best;
}

} // namespace

class CanvasWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void emptyViewAndFailureCard();
    void matAndFrame();
    void guides_data();
    void guides();
    void badgesLoupeAndProbe();
    void cropViewDarkensOutsideTheCrop();
    void realPictureThroughTheEngine();

private:
    QImage shot(CanvasRig &c);
    bool check(const QImage &image, double x, double y, const QColor &expected, const char *what);
    QTemporaryDir dir;
};

void CanvasWindowTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    // A frame of 1700 x 1200: dark all round a light window of 1494 x 994 at (103, 103).
    QImage frame(1700, 1200, QImage::Format_RGB32);
    frame.fill(qRgb(20, 20, 20));
    QPainter p(&frame);
    p.fillRect(QRect(103, 103, 1494, 994), Qt::white);
    p.end();
    QDir(dir.path()).mkpath("frames");
    QVERIFY(frame.save(dir.filePath("frames/testframe.png")));
    loadFrames({dir.filePath("frames")});
    PrintFrame found;
    QVERIFY(findFrame("testframe", found));
}

QImage CanvasWindowTest::shot(CanvasRig &c)
{
    c.canvas->repaint();
    QTest::qWait(50);
    QImage image = c.host.windowHandle()->screen()->grabWindow(c.host.winId()).toImage();
    image.setDevicePixelRatio(c.canvas->devicePixelRatioF());
    return image;
}

bool CanvasWindowTest::check(const QImage &image, double x, double y, const QColor &expected,
                             const char *what)
{
    return widgetimages::expectColor(image, x, y, expected, QStringLiteral("canvas-%1").arg(what));
}

void CanvasWindowTest::emptyViewAndFailureCard()
{
    CanvasRig c;
    c.doc().setNotice(QString());
    QImage image = shot(c);
    QVERIFY(check(image, 5, 5, darkSurround, "empty-surround"));
    // The "Open…" button sits centred 40 px below the middle, in the accent colour.
    QVERIFY(check(image, 528, 328 + 40 + 5, QColor(250, 183, 0), "empty-open-button"));

    c.rig.script->decodeFailures["broken.raw"] = "the file is not a picture";
    c.doc().open(c.rig.picture("broken.raw"));
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().failedFile().isEmpty(); }, 5000));
    image = shot(c);
    // The card (268, 238, 560, 150)... L = min(1056 - 60, 560) at ((1056 - 560) / 2, 328 - 90):
    // white at alpha 14 over the surround, away from its text.
    const double grey = 18 + (255 - 18) * 14 / 255.0;
    QVERIFY(check(image, 248 + 14, 238 + 140, QColor(int(grey), int(grey), int(grey)), "failure-card"));
    QVERIFY(check(image, 248 - 6, 238 + 140, darkSurround, "failure-card-edge"));
}

void CanvasWindowTest::matAndFrame()
{
    CanvasRig c;
    *c.fill = pictureGrey;
    QVERIFY(c.open());
    c.rig.edit([](Recipe &r) {
        r.border.style = Recipe::Border::Gallery;
        r.border.color = false;
    });
    QVERIFY(c.rig.idle());
    QImage image = shot(c);
    const QRectF v = c.canvas->viewRect();
    const QRectF b = c.canvas->framedRect(v);
    QVERIFY(check(image, v.center().x(), v.center().y(), QColor(pictureGrey), "mat-picture"));
    QVERIFY(check(image, v.center().x(), (v.bottom() + b.bottom()) / 2, Qt::white, "mat-bottom"));
    QVERIFY(check(image, b.left() + 3, v.center().y(), Qt::white, "mat-side"));
    QVERIFY(check(image, v.center().x(), b.top() - 20, darkSurround, "mat-surround"));

    // A frame: its dark rebate multiplies over the white fill, its window shows the picture.
    c.rig.edit([](Recipe &r) {
        r.border.style = Recipe::Border::None;
        r.border.frame = "testframe";
    });
    QVERIFY(c.rig.idle());
    image = shot(c);
    PrintFrame frame;
    QVERIFY(findFrame("testframe", frame));
    const QRect v2 = c.canvas->viewRect();
    const FramePlacement placement = fitFrame(frame, 1000, 500);
    const double s = v2.width() / 1000.0;
    const QRectF frameRect(v2.left() - placement.left * s, v2.top() - placement.top * s,
                           placement.frameWidth * s, placement.frameHeight * s);
    QVERIFY(check(image, frameRect.left() + 2, frameRect.center().y(), QColor(20, 20, 20), "frame-rebate"));
    QVERIFY(
        check(image, QRectF(v2).center().x(), QRectF(v2).center().y(), QColor(pictureGrey), "frame-window"));
}

void CanvasWindowTest::guides_data()
{
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QPointF>("on"); // a point on the figure, in fractions of the picture
    QTest::addColumn<bool>("drawn");
    const double phi = 1.6180339887;
    QTest::newRow("thirds") << "thirds" << QPointF(1.0 / 3, 0.05) << true;
    QTest::newRow("grid") << "grid" << QPointF(1.0 / 12, 0.05) << true; // 1000 x 500: cells of 1000 / 12
    QTest::newRow("golden") << "golden" << QPointF(0.381966, 0.05) << true;
    QTest::newRow("spiral") << "spiral" << QPointF(1 / phi, 0.05) << true;
    QTest::newRow("spiral1") << "spiral1" << QPointF(1 - 1 / phi, 0.05) << true;
    QTest::newRow("diagonals") << "diagonals" << QPointF(0.5, 0.5) << true;
    QTest::newRow("triangles") << "triangles" << QPointF(0.25, 0.25) << true;
    QTest::newRow("triangles1") << "triangles1" << QPointF(0.75, 0.25) << true;
    QTest::newRow("dynamic") << "dynamic" << QPointF(0.75, 0.25) << true;
    QTest::newRow("quarters") << "quarters" << QPointF(0.25, 0.05) << true;
    QTest::newRow("centre") << "centre" << QPointF(0.5, 0.05) << true;
    QTest::newRow("none") << "none" << QPointF(1.0 / 3, 0.05) << false;
}

void CanvasWindowTest::guides()
{
    QFETCH(QString, guide);
    QFETCH(QPointF, on);
    QFETCH(bool, drawn);
    CanvasRig c;
    *c.fill = pictureGrey;
    QVERIFY(c.open());
    appSettings()->setValue("crop/guides", guide);
    appSettings()->setValue("crop/guidesAlways", true);
    const QImage image = shot(c);
    appSettings()->remove("crop/guidesAlways");
    const QRectF v = c.canvas->viewRect();
    const double x = v.left() + on.x() * v.width(), y = v.top() + on.y() * v.height();
    // White at alpha 120 over the grey picture: about 183 where a line
    // covers a pixel, about 150 where it is shared between two.
    const int seen = brightestNear(image, x, y);
    if ((seen > 135) != drawn) {
        image.save(QDir::temp().filePath(QStringLiteral("canvas-guide-%1.png").arg(guide)));
        QFAIL(qPrintable(QStringLiteral("%1: grey %2 at (%3, %4)").arg(guide).arg(seen).arg(x).arg(y)));
    }
}

void CanvasWindowTest::badgesLoupeAndProbe()
{
    CanvasRig c;
    *c.fill = pictureGrey;
    QVERIFY(c.open());
    const double dpr = c.canvas->devicePixelRatioF();
    // 2.37 device pixels per display pixel: the "237%" badge at the top right.
    c.canvas->setZoom(2.37 / (dpr * c.canvas->fitScale()), QPointF(528, 328));
    QImage image = shot(c);
    const double under = c.canvas->viewRect().contains(1056 - 20, 20) ? 120 : 18;
    const double badge = 20 * 200 / 255.0 + under * 55 / 255.0;
    QVERIFY(check(image, 1056 - 20, 20, QColor(int(badge), int(badge), int(badge)), "zoom-badge"));
    c.canvas->fitToWindow();

    c.doc().setShowBefore(true);
    image = shot(c);
    const double before = 20 * 210 / 255.0 + 18 * 45 / 255.0;
    QVERIFY(check(image, 17, 20, QColor(int(before), int(before), int(before)), "before-badge"));
    c.doc().setShowBefore(false);

    // The loupe: its frame a white ring at the box's edge, the black body inside.
    c.doc().setLoupe(true);
    image = shot(c);
    const QRectF v = c.canvas->viewRect();
    const QPointF centre = v.center();
    QVERIFY(QTest::qWaitFor([&] { return !c.doc().loupePicture().isNull(); }, 5000));
    QCOMPARE(c.doc().loupePicture().size(), QSize(int(std::lround(300 * dpr)), int(std::lround(300 * dpr))));
    QVERIFY(brightestNear(image, centre.x() - 150 + 1.5, centre.y()) > 200);
    c.doc().setLoupe(false);

    // The probe: 11 x 11 display pixels 12 times enlarged beside the pointer.
    c.doc().setPickingWhiteBalance(true);
    *c.fill = qRgb(200, 40, 40);
    QVERIFY(c.rerender());
    c.move(QPointF(300, 300), Qt::NoButton);
    image = shot(c);
    QVERIFY(check(image, 300 + 24 + 30, 300 + 24 + 30, QColor(200, 40, 40), "probe-cells"));
    QVERIFY(check(image, 300 + 24 - 1, 300 + 24 + 30,
                  QColor(int(200 * 95 / 255.0), int(40 * 95 / 255.0), int(40 * 95 / 255.0)),
                  "probe-backdrop"));
}

// The crop tool: black at alpha 140 over the picture outside the crop, the
// inside untouched away from its guides, frame and handles.
void CanvasWindowTest::cropViewDarkensOutsideTheCrop()
{
    CanvasRig c;
    *c.fill = pictureGrey;
    QVERIFY(c.open());
    c.doc().setCropping(true);
    c.rig.edit([](Recipe &r) { r.frameGeometry.crop = NormalizedRect{0.25, 0.25, 0.5, 0.5}; });
    QVERIFY(c.rig.idle());
    QVERIFY(c.canvas->cropGeometryReady());
    const QRectF v = c.canvas->viewRect();
    const QRectF k = c.canvas->cropRectToWidget(
        geometry::cropRect(c.doc().currentLook().recipe.frameGeometry, PointD{300, 200}));
    QVERIFY(std::abs(k.left() - (v.left() + v.width() / 4)) < 1 && std::abs(k.width() - v.width() / 2) < 1);
    const QImage image = shot(c);
    const int dimmed = int(std::lround(120 * (255 - 140) / 255.0));
    const QColor dark(dimmed, dimmed, dimmed);
    QVERIFY(check(image, v.left() + 0.1 * v.width(), v.center().y(), dark, "crop-left"));
    QVERIFY(check(image, v.center().x(), v.top() + 0.1 * v.height(), dark, "crop-top"));
    QVERIFY(check(image, v.right() - 0.1 * v.width(), v.bottom() - 0.1 * v.height(), dark, "crop-corner"));
    // Inside, between the thirds (at 1/3 and 2/3 of the crop) and the handles.
    QVERIFY(
        check(image, k.left() + k.width() / 2, k.top() + k.height() / 2, QColor(pictureGrey), "crop-inside"));
    QVERIFY(check(image, k.left() + k.width() / 6, k.top() + k.height() / 2 + 30, QColor(pictureGrey),
                  "crop-inside-left"));
}

// One paint of a DNG from our own writer through the real engine: a chart
// of four grey patches lit by daylight and shot as daylight shows neutral
// on the screen.
void CanvasWindowTest::realPictureThroughTheEngine()
{
    const int w = 320, h = 160;
    DngFixture f = DngFixture::bayer(w, h, "RGGB");
    f.black = {512, 512, 512, 512};
    f.white = 15000;
    const MatrixRows<double> matrix{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
    f.colorMatrix = matrix;
    // The camera's response to a D65 white: the colour matrix takes XYZ to camera RGB.
    const double xyz[3] = {0.31271 / 0.32902, 1, (1 - 0.31271 - 0.32902) / 0.32902};
    std::array<double, 3> white{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            white[std::size_t(r)] += matrix[std::size_t(r * 3 + c)] * xyz[c];
    const double most = std::max({white[0], white[1], white[2]});
    const double levels[4] = {0.04, 0.12, 0.25, 0.45};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const double level = white[std::size_t(channel)] / most * levels[x * 4 / w];
            f.samples[std::size_t(y * w + x)] = std::uint16_t(std::lround(512 + level * (15000 - 512)));
        }
    f.asShotNeutral = std::array<double, 3>{white[0] / white[1], 1.0, white[2] / white[1]};
    const QString picture = dir.filePath("chart.dng");
    QVERIFY(f.write(picture));

    compute::prepare();
    Document doc(makeAppData());
    QWidget host;
    auto *canvas = new Canvas(doc, &host);
    canvas->resize(1056, 656);
    host.resize(1056, 656);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    doc.open(picture);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy()) ||
                   !doc.error().isEmpty();
        },
        120000));
    QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
    canvas->repaint();
    QTest::qWait(50);
    QImage image = host.windowHandle()->screen()->grabWindow(host.winId()).toImage();
    image.setDevicePixelRatio(canvas->devicePixelRatioF());
    const QRect v = canvas->viewRect();
    int previous = -1;
    for (int patch = 0; patch < 4; ++patch) {
        const QColor c = widgetimages::at(image, v.left() + v.width() * (patch + 0.5) / 4, v.center().y());
        // The patches step up in brightness: the chart is on the screen, not a blank.
        QVERIFY2(c.green() > previous + 5, qPrintable(c.name()));
        previous = c.green();
        const int spread =
            std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
        if (spread > 2) {
            const QString file = QDir::temp().filePath(QStringLiteral("canvas-chart.png"));
            image.save(file);
            QFAIL(qPrintable(
                QStringLiteral("patch %1 is %2, not neutral; image in %3").arg(patch).arg(c.name(), file)));
        }
    }
}

QTEST_MAIN(CanvasWindowTest)
#include "tst_canvas_window.moc"
