/*
 * Loads the pictures once, then repaints the widget about sixty times a second from the seconds
 * since its clock was last restarted. A timer asks for the update, paintEvent() reads the clock,
 * and paintFrame() clips to the rounded box, hands over to the painter of the current kind and
 * lays the opening fade on top. Since time comes in as a parameter, a late or dropped tick skips
 * ahead and does not slow the animation.
 */
#include "ui/tours/SlideArt.h"

#include "ui/tours/ArtDrawing.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace features {
namespace {

struct FilmPicture {
    QColor color;
    const char *picture;
};

// The five film pictures in strip order, each with its name tag's colour.
const FilmPicture kFilmPictures[] = {
    {QColor(222, 140, 40), "portra400.jpg"}, {QColor(210, 70, 40), "ektar100.jpg"},
    {QColor(40, 150, 80), "velvia50.jpg"},   {QColor(240, 200, 40), "trix400.jpg"},
    {QColor(70, 70, 80), "vision500t.jpg"},
};

// One unknown count is enough to drop both numbers, while 0 counts as known. With 12 films and 3
// papers the caption reads "12 film profiles · 3 papers".
QString stocksCaptionOf(const PackFacts &facts)
{
    if (facts.films < 0 || facts.papers < 0)
        return QStringLiteral("Film profiles · papers");
    return QStringLiteral("%1 film profiles · %2 papers").arg(facts.films).arg(facts.papers);
}

} // namespace

Art::Art(QWidget *parent) : Art(parent, shippedPackFacts()) {}

Art::Art(QWidget *parent, const PackFacts &facts) : QWidget(parent)
{
    setFixedSize(836, 340);
    raw = art::overviewImage("raw.jpg");
    // The names are the pack's own films, in its order; the pictures are five
    // renderings of one landscape.
    for (int i = 0; i < 5; ++i) {
        // Names repeat when the pack has fewer than five: three names give 0, 1, 2, 0, 1. The
        // empty check also avoids a remainder by zero. films therefore holds five entries in any
        // case, which portra() and the painters rely on.
        const QString name =
            facts.filmNames.isEmpty() ? QString() : facts.filmNames[i % facts.filmNames.size()];
        films.push_back({name, kFilmPictures[i].color, art::overviewImage(kFilmPictures[i].picture)});
    }
    stocksCaption = stocksCaptionOf(facts);
    negative = art::negativeOf(raw);
    skyOverlay = art::skyOverlayOf(art::overviewImage("skymask.png"));
    carrier = art::overviewImage("frame.png");
    streamDeck = art::overviewImage("streamdeck.jpg");
    hdrDark = art::overviewImage("hdr-dark.jpg");
    hdrBright = art::overviewImage("hdr-bright.jpg");
    hdrMerged = art::overviewImage("hdr-merged.jpg");
    ssFull = art::overviewImage("ss-full.jpg");
    ssSoft = art::overviewImage("ss-soft.jpg");
    ssSharp = art::overviewImage("ss-sharp.jpg");
    ssNoisy = art::withNoise(ssFull);
    branding = QImage(QStringLiteral(":/branding/halvex.png"));
    auto *timer = new QTimer(this);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    timer->start();
    clock.start();
}

const QImage &Art::portra() const
{
    return films[0].picture;
}

void Art::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter, clock.elapsed() / 1000.0);
}

void Art::paintFrame(QPainter &painter, double t)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    QPainterPath rounded;
    rounded.addRoundedRect(box, 12, 12);
    // The painters narrow this clip with IntersectClip; replacing it would let them paint over the
    // rounded corners.
    painter.setClipPath(rounded, Qt::ReplaceClip);
    const QColor background(14, 14, 14);
    painter.fillRect(box, background);
    switch (kind) {
    case FilmStrip:
        paintFilmStrip(painter, box, t);
        break;
    case RawVsFilm:
        paintRawVsFilm(painter, box, t);
        break;
    case Process:
        paintProcess(painter, box, t);
        break;
    case Stocks:
        paintStocks(painter, box, t);
        break;
    case Looks:
        paintLooks(painter, box, t);
        break;
    case Hdr:
        paintHdr(painter, box, t);
        break;
    case Masks:
        paintMasks(painter, box, t);
        break;
    case CleanUp:
        paintCleanUp(painter, box, t);
        break;
    case Frames:
        paintFrames(painter, box, t);
        break;
    case Gear:
        paintGear(painter, box, t);
        break;
    // kind is a plain int, so Ready and any value outside ArtKind end up here.
    default:
        paintReady(painter, box, t);
        break;
    }
    // The cover thins from opaque to nothing: at 0.07 s its opacity is 0.8. t is not wrapped here,
    // so the fade plays once per slide and not on each loop.
    if (t < 0.35) {
        painter.setOpacity(1 - t / 0.35);
        painter.fillRect(box, background);
        painter.setOpacity(1);
    }
}

} // namespace features
