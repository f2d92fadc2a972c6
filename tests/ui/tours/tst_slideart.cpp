// The slide art: its picture treatments worked by hand, and each painter at
// the times where its timing shows, checked by sampled pixels against the
// pictures drawn through the same helpers.

#include "ui/tours/ArtDrawing.h"
#include "ui/tours/SlideArt.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace features;

namespace {

// The colour the slides are expected to show wherever no picture lies. frame() starts from a
// transparent image, which reads as (0, 0, 0), so a match with 14, 14, 14 at a small tolerance
// also shows that the painter laid this ground itself.
const QColor kBackground(14, 14, 14);

// Paints one slide at a time given by the caller, with no timer or event loop, so the same kind
// and t can be asked for again in any order. The kind stays set on art afterwards, and the next
// call overwrites it.
QImage frame(Art &art, int kind, double t)
{
    QImage image(art.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    art.kind = kind;
    QPainter painter(&image);
    art.paintFrame(painter, t);
    return image;
}

// A picture drawn through drawCover into rect of a blank art-sized image.
QImage covered(const char *name, const QRectF &rect, double opacity = 1)
{
    // The size is fixed at 836 x 340 because the coordinates worked out in the tests assume it. A
    // pixel here can be compared with the same pixel of frame() only while both images have that
    // size.
    QImage image(836, 340, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    // The hint changes how scaled pixels are blended. The expected pictures built by hand in
    // process() and cleanUp() set it as well, which keeps all of them within the small tolerances
    // used.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    art::drawCover(painter, rect, art::overviewImage(name), opacity);
    return image;
}

// The tolerance is inclusive and applies to each channel on its own: (33, 20, 12) is near (30, 20,
// 12) at 3 but not at 2. Alpha is not compared.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Compares one pixel, saving the frame for a look when it differs.
bool expect(const QImage &image, QPoint at, QColor wanted, int tolerance, const char *what)
{
    const QColor seen = image.pixelColor(at);
    if (near(seen, wanted, tolerance))
        return true;
    // The label becomes part of the file name, so it has to be usable as one, and two checks
    // sharing a label would write to the same file.
    const QString path = QDir::temp().filePath(QStringLiteral("slideart-%1.png").arg(QLatin1String(what)));
    image.save(path);
    qWarning("%s at (%d, %d): saw %s, wanted %s (frame saved as %s)", what, at.x(), at.y(),
             qPrintable(seen.name()), qPrintable(wanted.name()), qPrintable(path));
    // The result goes back to the caller's QVERIFY, because that macro ends only the function it
    // stands in. Wrapped there, a mismatch stops the test itself.
    return false;
}

// Blends over onto an opaque under: alpha 0 leaves under, 1 gives over, and 0.5 between 0 and 200
// gives 100. Alpha must stay within 0 to 1, or the channels can leave the range fromRgbF accepts.
QColor mix(QColor under, QColor over, double alpha)
{
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * alpha,
                            under.greenF() + (over.greenF() - under.greenF()) * alpha,
                            under.blueF() + (over.blueF() - under.blueF()) * alpha);
}

} // namespace

// Each slot builds what it needs, so the tests do not depend on one another's order. A slot ending
// in _data fills the table for the slot of the same name, which then runs once per row.
class SlideArtTest : public QObject {
    Q_OBJECT
private slots:
    // The inner values fit 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625. Inputs outside 0
    // to 1 are held at the ends, so painters may pass times before or after a step.
    void ease()
    {
        QCOMPARE(art::ease(-1), 0.0);
        QCOMPARE(art::ease(0.5), 0.5);
        QCOMPARE(art::ease(0.25), 0.15625);
        QCOMPARE(art::ease(3), 1.0);
    }

    // Each channel is inverted and then scaled by its own factor, 240, 150 or 95 out of 255. White
    // therefore goes to black, and black to the three factors themselves.
    void negative_data()
    {
        QTest::addColumn<QColor>("raw");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("white") << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("black") << QColor(0, 0, 0) << QColor(240, 150, 95);
        // The divisions truncate: 155*240/255 is 145.9 and 127*150/255 is 74.7, so rounding would
        // give 146 and 75 and fail this row.
        QTest::newRow("mid") << QColor(100, 128, 200)
                             << QColor(145, 74, 20); // 155*240/255, 127*150/255, 55*95/255
    }
    void negative()
    {
        QFETCH(QColor, raw);
        QFETCH(QColor, expected);
        // The source has three bytes a pixel while the result is checked to have four. The second
        // pixel is sampled so that the step from one pixel to the next counts too.
        QImage source(2, 1, QImage::Format_RGB888);
        source.fill(raw);
        const QImage out = art::negativeOf(source);
        QCOMPARE(out.format(), QImage::Format_RGB32);
        QCOMPARE(out.pixelColor(1, 0), expected);
        // An empty picture must come back empty instead of being treated as pixels.
        QVERIFY(art::negativeOf(QImage()).isNull());
    }

    void skyOverlay()
    {
        // Grayscale8 holds one byte per pixel, so the levels 255, 0 and 128 go straight into the
        // scan line: full, no and about half cover.
        QImage mask(3, 1, QImage::Format_Grayscale8);
        mask.setPixel(0, 0, 255);
        *(mask.scanLine(0) + 0) = 255;
        *(mask.scanLine(0) + 1) = 0;
        *(mask.scanLine(0) + 2) = 128;
        const QImage out = art::skyOverlayOf(mask);
        QCOMPARE(out.format(), QImage::Format_ARGB32_Premultiplied);
        // The raw words are read because pixelColor() would undo the premultiplication: the stored
        // red of 135 at alpha 150 would come back as about 230.
        const auto *line = reinterpret_cast<const QRgb *>(out.constScanLine(0));
        QCOMPARE(line[0], qRgba(135, 29, 29, 150));
        QCOMPARE(line[1], qRgba(0, 0, 0, 0));
        // Half cover scales colour and alpha alike, rounding down: 135*128/255 = 67.8 gives 67,
        // and 29*128/255 = 14.6 gives 14. No channel may exceed alpha in a premultiplied pixel.
        QCOMPARE(line[2], qRgba(67, 14, 14, 75)); // a = 128*150/255 = 75
    }

    // The noise is the same at every call, grey with a red-blue tint per
    // pixel, inside its bounds.
    void reproducibleNoise()
    {
        // Mid grey leaves room on both sides. The extremes are 128 - 45 - 15 = 68 and 128 + 44 +
        // 14 = 186, so no channel is clipped and the differences below give the noise back
        // exactly.
        QImage grey(64, 16, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        const QImage a = art::withNoise(grey);
        QCOMPARE(a, art::withNoise(grey));
        bool varied = false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor c = a.pixelColor(x, y);
                // Green carries the grey noise alone, while red and blue move by the tint in
                // opposite directions. Noise 10 with tint 5 makes (143, 138, 133), read back as n
                // = 10 and tint = 5.
                const int n = c.green() - 128, tint = c.red() - c.green();
                QVERIFY(n >= -45 && n <= 44);
                QVERIFY(tint >= -15 && tint <= 14);
                QCOMPARE(c.blue() - c.green(), -tint);
                // Without this a picture returned unchanged would pass, since zero noise lies
                // inside both ranges.
                varied = varied || c != a.pixelColor(0, 0);
            }
        QVERIFY(varied);
    }

    // Equal frames from two separate objects show that nothing random per object enters the
    // picture. Kind and time must be the same for both, as either may change the frame.
    void twoWidgetsShareTheirNoise()
    {
        Art first(nullptr), second(nullptr);
        QCOMPARE(frame(first, CleanUp, 1.0), frame(second, CleanUp, 1.0));
    }

    void drawingHelpers()
    {
        // The image is only something to paint on. This test checks the rectangles the helpers
        // return and samples no pixels.
        QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        const QRectF box(10, 10, 50, 40);
        // With a null picture there is no size to scale by, so the box itself comes back.
        QCOMPARE(art::drawCoverTop(painter, box, QImage()), box);
        QImage tall(100, 300, QImage::Format_RGB32);
        tall.fill(Qt::white);
        // Scale 0.5 gives 50 x 150 over a box 40 high: 12 % of the 110 px overflow is cut above.
        QCOMPARE(art::drawCoverTop(painter, box, tall), QRectF(10, 10 - 13.2, 50, 150));
        // With these arguments the point given is the pill's top right corner. Only right and top
        // are compared, because the width depends on how the font sets the text.
        const QRectF pill =
            art::drawTag(painter, QPointF(200, 20), QStringLiteral("Tag"), Qt::red, Qt::white, true, 12);
        QCOMPARE(pill.right(), 200.0);
        QCOMPARE(pill.top(), 20.0);
    }

    // At time 0 both the centre and a point inside a film frame must be plain background, exactly.
    // Later the same frame point must differ from it by more than 4 in at least one channel.
    void fadeIn()
    {
        Art art(nullptr);
        const QImage start = frame(art, FilmStrip, 0);
        QVERIFY(expect(start, QPoint(418, 170), kBackground, 0, "fade-start"));
        QVERIFY(expect(start, QPoint(260, 90), kBackground, 0, "fade-start-frame"));
        // One round of the strip is 1556 px, at 70 px a second about 22.23 s. The sample is taken
        // 0.35 s after it, when the strip has moved on by 24.5 px.
        const QImage later = frame(art, FilmStrip, 0.35 + 1556.0 / 70);
        QVERIFY(!near(later.pixelColor(260, 90), kBackground, 4));
    }

    // The numbers 11 and -1 must fall back to Ready. All three frames use the same time, so only
    // the kind can make them differ, and going through one Art shows that the earlier kind leaves
    // no trace.
    void unknownKindsPaintReady()
    {
        Art art(nullptr);
        const QImage ready = frame(art, Ready, 1.3);
        QCOMPARE(frame(art, 11, 1.3), ready);
        QCOMPARE(frame(art, -1, 1.3), ready);
    }

    // Once the strip has run a whole round (five pitches of 311.2 px at 70 px
    // a second) the Portra frame's left edge is at the art's left edge again,
    // Ektar next to it.
    void filmStrip()
    {
        Art art(nullptr);
        const double t = 5 * 311.2 / 70;
        const QImage image = frame(art, FilmStrip, t);
        // The strip is 0.72 of the art's height, 244.8 px about y = 170, with 26 px kept free
        // above and below the pictures. That gives top 73.6, height 192.8 and width 289.2.
        const double top = 170 - 0.72 * 340 / 2 + 26, height = 0.72 * 340 - 52, width = 1.5 * height;
        const QImage portra = covered("portra400.jpg", QRectF(0, top, width, height));
        // The pitch of 311.2 is the width of 289.2 plus a gap of 22. Ektar thus covers x from
        // 311.2 to 600.4, and x = 300 below falls into the gap.
        const QImage ektar = covered("ektar100.jpg", QRectF(311.2, top, width, height));
        QVERIFY(expect(image, QPoint(260, 100), portra.pixelColor(260, 100), 3, "strip-portra"));
        QVERIFY(expect(image, QPoint(450, 200), ektar.pixelColor(450, 200), 3, "strip-ektar"));
        QVERIFY(expect(image, QPoint(300, 150), QColor(30, 20, 12), 0, "strip-gap"));
        // Sprocket holes at g + 6 for g from 0 in steps of 26 (70 t is a whole
        // number of 26 px steps only by chance: sample the strip's colour).
        QVERIFY(expect(image, QPoint(418, int(170 - 0.72 * 170 + 3)), QColor(30, 20, 12), 0, "strip-edge"));
    }

    void process()
    {
        Art art(nullptr);
        // The picture stops 56 px above the bottom, which leaves the row of chips on ground of its
        // own.
        const QRectF area(0, 0, 836, 340 - 56);
        // t = 2.0: the expose step, the negative under a lifting darkness.
        QImage image = frame(art, Process, 2.0);
        // Built by hand because covered() loads a picture by name, while this one has to pass
        // through negativeOf() first.
        QImage negative(836, 340, QImage::Format_ARGB32_Premultiplied);
        negative.fill(kBackground);
        {
            QPainter painter(&negative);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            art::drawCover(painter, area, art::negativeOf(art::overviewImage("raw.jpg")), 1);
        }
        // At 2.0 s the step is 0.3 s into its 1.7 s. ease(0.176) is about 0.082, so dark is
        // int(200 * 0.918) = 183, an overlay of about 72 %.
        const int dark = int(200 * (1 - art::ease(0.3 / 1.7)));
        const QColor wanted = mix(negative.pixelColor(400, 100), QColor(10, 6, 2), dark / 255.0);
        QVERIFY(expect(image, QPoint(400, 100), wanted, 3, "process-expose"));
        // Four chips share the width left by five margins of 12 px: (836 - 60) / 4 = 194. Their
        // left edges are at 12, 218, 424 and 630.
        const double chip = (836 - 60) / 4.0;
        const int chipTop = 340 - 46;
        // The first chip's step is over by 2.0 s, so it shows the unlit grey, while the second has
        // the lit brown. Both samples sit 4 px inside the chip's corner.
        QVERIFY(expect(image, QPoint(12 + 4, chipTop + 4), QColor(32, 32, 32), 1, "process-chip0"));
        QVERIFY(expect(image, QPoint(int(12 + chip + 12 + 4), chipTop + 4), QColor(50, 42, 18), 1,
                       "process-chip1"));
        // The bar grows across the lit chip with the step's progress: 218 + 194 * 0.176 is about
        // 252.2. Samples 3 px to either side pin down its end without touching the blended edge.
        const double bar = 12 + chip + 12 + chip * (0.3 / 1.7);
        QVERIFY(expect(image, QPoint(int(bar) - 3, chipTop + 32), QColor(250, 183, 0), 2, "process-bar"));
        QVERIFY(expect(image, QPoint(int(bar) + 3, chipTop + 32), QColor(50, 42, 18), 2, "process-bar-end"));

        // t = 6.0: the Portra picture alone, the last chip lit.
        image = frame(art, Process, 6.0);
        const QImage portra = covered("portra400.jpg", area);
        QVERIFY(expect(image, QPoint(400, 100), portra.pixelColor(400, 100), 3, "process-print"));
        QVERIFY(expect(image, QPoint(int(12 + 3 * (chip + 12) + 4), chipTop + 4), QColor(50, 42, 18), 1,
                       "process-chip3"));
    }

    // Portra and Ektar half and half at 2.0 s, still named Portra; the tag is
    // Ektar's from 2.1 s.
    void stocks()
    {
        Art art(nullptr);
        const QRectF box(0, 0, 836, 340);
        QImage image = frame(art, Stocks, 2.0);
        const QColor portra = covered("portra400.jpg", box).pixelColor(400, 120);
        const QColor ektar = covered("ektar100.jpg", box).pixelColor(400, 120);
        QVERIFY(expect(image, QPoint(400, 120), mix(portra, ektar, 0.5), 3, "stocks-half"));
        // The pixel is (23, 302), 5 px in from x = 18, where the tag's own fill is expected. Using
        // it for both times shows the colour changing in place.
        const QPoint tag(18 + 5, 340 - 52 + 14);
        QVERIFY(expect(image, tag, QColor(222, 140, 40), 1, "stocks-portra-tag"));
        image = frame(art, Stocks, 2.1);
        QVERIFY(expect(image, tag, QColor(210, 70, 40), 1, "stocks-ektar-tag"));
    }

    void hdr()
    {
        Art art(nullptr);
        // The card is 242.4 x 161.6 px. Its left edge comes to 418 - 121.2 - 137.2 = 159.6 and its
        // right edge to 402, which leaves 16 px free before the centre line.
        const double cardWidth = 0.29 * 836, cardHeight = cardWidth / 1.5;
        const QRectF left(418 - cardWidth / 2 - (cardWidth / 2 + 16), 170 - cardHeight / 2 - 6, cardWidth,
                          cardHeight);
        QImage image = frame(art, Hdr, 0.5);
        const QImage dark = covered("hdr-dark.jpg", left);
        const QPoint inLeft = left.center().toPoint();
        QVERIFY(expect(image, inLeft, dark.pixelColor(inLeft), 3, "hdr-apart"));
        // While the cards stand apart, the centre lies in the gap beside the left card, so any
        // merged picture showing too early would be seen here.
        QVERIFY(expect(image, QPoint(418, 170), kBackground, 0, "hdr-no-merge"));
        image = frame(art, Hdr, 4.9);
        // At 4.9 s the fade is 0.3 s into its 0.4 s: ease(0.75) = 0.84375, and times 255 that
        // truncates to 215.
        const int fade = int(255 * art::ease(0.3 / 0.4));
        QVERIFY(fade > 200);
        // The fade starts at 4.6 s, so that frame still shows the picture at full strength and
        // serves as the colour under it. This needs the picture at the centre to hold still for
        // those 0.3 s.
        const QColor under = frame(art, Hdr, 4.6).pixelColor(418, 170);
        QVERIFY(expect(image, QPoint(418, 170), mix(under, kBackground, fade / 255.0), 3, "hdr-fade"));
    }

    void masks()
    {
        Art art(nullptr);
        const QImage image = frame(art, Masks, 0.7); // the sweep line at half height
        // The colour under the line cannot be read from this frame, so the one 80 px lower stands
        // in for it. The wide tolerance of 40 allows for the difference; the lightness check then
        // demands a bright pixel in any case.
        QVERIFY(expect(image, QPoint(400, 170), mix(image.pixelColor(400, 250), Qt::white, 220 / 255.0), 40,
                       "masks-line"));
        QVERIFY(image.pixelColor(400, 170).lightness() > 200);
        QVERIFY(expect(image, QPoint(16 + 4, 340 - 44 + 12), QColor(220, 50, 50), 1, "masks-sky"));
        // The times are out of order on purpose: the frame must follow from t alone, and the sky
        // tag has to be lit at each of them.
        for (double t : {4.3, 2.0, 3.9}) {
            const QImage later = frame(art, Masks, t);
            QVERIFY(expect(later, QPoint(16 + 4, 340 - 44 + 12), QColor(220, 50, 50), 1, "masks-sky-always"));
        }
    }

    void cleanUp()
    {
        Art art(nullptr);
        const QImage image = frame(art, CleanUp, 3.0); // the loupe fully open
        // The centre is truncated from 200.64 to 200 to name a whole pixel, and the loupe's radius
        // is 108. The rim checks allow 30 for its smoothed edge.
        const QPoint centre(int(0.24 * 836), 170);
        QVERIFY(expect(image, centre + QPoint(108, 0), Qt::white, 30, "cleanup-rim"));
        QVERIFY(expect(image, centre + QPoint(0, -108), Qt::white, 30, "cleanup-rim-top"));
        QImage soft(836, 340, QImage::Format_ARGB32_Premultiplied);
        soft.fill(kBackground);
        {
            // The inner scope ends the painter before pixels of soft are read.
            QPainter painter(&soft);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            art::drawCover(painter, QRectF(centre.x() - 108, 170 - 108, 216, 216),
                           art::overviewImage("ss-soft.jpg"), 1);
        }
        // The point is 50 px from the centre, well inside the radius of 108, and on the left half
        // of the loupe, where the soft picture is expected.
        QVERIFY(expect(image, centre + QPoint(-40, -30), soft.pixelColor(centre + QPoint(-40, -30)), 3,
                       "cleanup-soft"));
    }

    void gear()
    {
        Art art(nullptr);
        const QImage deck = art::overviewImage("streamdeck.jpg");
        // The height follows the picture's own proportions, so the key positions below hold
        // whatever size the file has.
        const double sw = 836 / 2.0, sh = sw * deck.height() / deck.width();
        // At 0.7 s the key in column 3, row 2 is outlined at full strength.
        const QImage image = frame(art, Gear, 0.7);
        // The deck bobs by up to 5 px with a sine of the time. At 0.7 s that is 5 * sin(0.98),
        // about 4.2 px down, and leaving it out would move the sample off its place.
        const double top = 170 - sh / 2 + 10 + 5 * std::sin(1.4 * 0.7);
        const QPoint edge(int(36 + 3 * sw / 8 + 3), int(top + 2 * 0.2 * sh + 0.1 * sh));
        QVERIFY(expect(image, edge, QColor(250, 183, 0), 25, "gear-key"));
        // Stars: four lit at 2.0 s, none at 4.0 s.
        auto accentIn = [](const QImage &im, int star) {
            // The cells are 36 px wide at a pitch of 38, so neighbours never share a pixel. Star 0
            // starts at x = 566, star 4 at 718.
            const QRect cell(836 - 300 + 30 + 38 * star, 170 - 110 + 150, 36, 40);
            int count = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    count += near(im.pixelColor(x, y), QColor(250, 183, 0), 10);
            return count;
        };
        const QImage two = frame(art, Gear, 2.0);
        // Index 3 is the fourth star. More than 10 accent pixels counts as lit, which does not
        // depend on the glyph's exact shape, while an unlit star must have none.
        QVERIFY(accentIn(two, 3) > 10);
        QCOMPARE(accentIn(two, 4), 0);
        QCOMPARE(accentIn(frame(art, Gear, 4.0), 0), 0);
    }

    void frames()
    {
        Art art(nullptr);
        const double ph = 300, pw = 450;
        // The print is 3:2 and centred, from (193, 20) to (643, 320).
        const QRectF print(418 - pw / 2, 170 - ph / 2, pw, ph);
        // Level and printed at 4 s: the carrier's black edge darkens the print's
        // rim, the picture fills its middle.
        const QImage image = frame(art, Frames, 4.0);
        QVERIFY(
            expect(image, print.topLeft().toPoint() + QPoint(4, ph / 2), Qt::black, 20, "frames-carrier"));
        // The picture is inset by 0.045 of the width at the sides, 20.25 px, and by 1.4 times that
        // share of the height above and below, 18.9 px. The carrier's edge shows in this border.
        const double m = 0.045;
        const QImage portra =
            covered("portra400.jpg", print.adjusted(pw * m, 1.4 * ph * m, -pw * m, -1.4 * ph * m));
        QVERIFY(expect(image, QPoint(418, 200), portra.pixelColor(418, 200), 4, "frames-print"));
        // Tilted at the start: a corner of the level picture is background.
        const QImage tilted = frame(art, Frames, 5.4 + 0.36);
        // Turning the print swings its corners away from the level outline, so a point 3 px inside
        // the level corner is left bare.
        QVERIFY(expect(tilted, print.topLeft().toPoint() + QPoint(3, 3), kBackground, 2, "frames-tilted"));
    }
};

// QTEST_MAIN sets up the application object that widgets and text need. The .moc include after it
// is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(SlideArtTest)
#include "tst_slideart.moc"
