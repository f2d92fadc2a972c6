// The readouts over the picture: zoom and before badges, the waiting cards
// in their order, the status and error pills, the job card or loading pill,
// the decoding screen, the full-quality wait and the pixel probe.

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/WaitingCards.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

void Canvas::paintZoomBadge(QPainter &p)
{
    // The device pixel ratio turns widget units into screen pixels: a fit scale of 0.25 at zoom 2
    // on a ratio 2 screen gives 1.
    const double px = fitScale() * zoom * devicePixelRatioF();
    const QString text = waiting::zoomBadgeText(px, doc.detailRenderPending(), doc.fullQualityZoomOn(),
                                                doc.detailShowsCurrentLook());
    p.save();
    const QFont font = theme::monoFont(11);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double h = fm.height(), a = fm.horizontalAdvance(text);
    // The 34 is 22 of padding plus a 12 pixel margin to the right edge: text 40 wide on an 800
    // wide canvas gives a badge from 726 to 788.
    const QRectF badge(width() - a - 34, 12, a + 22, h + 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, 200));
    p.drawRoundedRect(badge, (h + 8) / 2, (h + 8) / 2);
    p.setPen(QColor(230, 230, 230));
    p.drawText(badge, Qt::AlignCenter, text);
    p.restore();
}

void Canvas::paintBeforeBadge(QPainter &p)
{
    p.save();
    p.setFont(theme::bodyFont());
    const QFontMetricsF fm(p.font());
    const QString text = QStringLiteral("Before  ·  press \\ for after");
    const double h = fm.height(), a = fm.horizontalAdvance(text);
    // Stands in the left corner, so it can share the top edge with the zoom badge on the right.
    const QRectF badge(14, 12, a + 22, h + 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, 210));
    p.drawRoundedRect(badge, (h + 10) / 2, (h + 10) / 2);
    p.setPen(QColor(235, 235, 235));
    p.drawText(badge, Qt::AlignCenter, text);
    p.restore();
}

// Measures the same text in the same font as paintLoadingNote draws; change one and the other must
// follow. The extra 34 holds the 24 pixels before the text, where the arc turns, and the room
// after it.
QRectF Canvas::loadingNoteRect() const
{
    const QFontMetricsF fm(theme::smallFont());
    const double h = fm.height(), a = fm.horizontalAdvance(QStringLiteral("Loading…"));
    return QRectF(width() - (a + 34) - 12, 10, a + 34, h + 10);
}

void Canvas::paintLoadingNote(QPainter &p)
{
    const bool white = surround == 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(theme::smallFont());
    const QString text = QStringLiteral("Loading…");
    const QRectF pill = loadingNoteRect();
    p.setPen(Qt::NoPen);
    p.setBrush(white ? QColor(235, 235, 235, 230) : QColor(30, 30, 30, 225));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    p.setPen(QPen(theme::accentColor(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, so 4320 is a three-quarter arc. The start makes one
    // clockwise turn every 900 ms: 225 ms into a turn it is -1440, or -90 degrees.
    p.drawArc(QRectF(pill.x() + 9, pill.center().y() - 5, 10, 10), int(double(now % 900) / -900 * 360 * 16),
              4320);
    p.setPen(white ? QColor(60, 60, 60) : theme::dimTextColor());
    p.drawText(QRectF(pill.x() + 24, pill.y(), pill.width() - 8 - 24, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

// Called from painting, so it must cost nothing when the timer already runs: starting an active
// QTimer again would restart its interval. The timer is made on first use and owned by the canvas.
void Canvas::ensureJobTimer()
{
    if (!jobTimer) {
        jobTimer = new QTimer(this);
        jobTimer->setInterval(33);
        connect(jobTimer, &QTimer::timeout, this, &Canvas::jobTick);
    }
    if (!jobTimer->isActive())
        jobTimer->start();
}

// The job card dims the whole canvas and is repainted whole; the loading
// pill alone repaints its own box. With neither on show the timer stops,
// after one repaint that takes the last of them away: a pill hidden by an
// opening card must not keep the whole canvas repainting while the decode
// it waited for goes on.
void Canvas::jobTick()
{
    const bool card = doc.jobRunningNow() || switches.job;
    if (card) {
        update();
        return;
    }
    if (loadingPillShown()) {
        // The margin covers the soft edge of the pill, which would otherwise leave traces outside
        // the repainted box.
        update(loadingPillRect().toAlignedRect().adjusted(-2, -2, 2, 2));
        return;
    }
    jobTimer->stop();
    jobCardSince = -1;
    update();
}

// Later parts paint over earlier ones, so the order here is the stacking order, with the probe on
// top. Painting also starts the timers that ask for the next frames.
void Canvas::paintReadouts(QPainter &p)
{
    const bool white = surround == 2;
    const bool noFilm = doc.currentLook().recipe.noFilm;
    const int W = width(), H = height();

    // A start time below zero means that wait is not on. An opening picture hides the preset card
    // when both are waiting.
    if (openingSince >= 0) {
        if (noFilm)
            paintLoadingNote(p);
        else
            paintOpening(p);
    } else if (presetSince >= 0) {
        paintPresetLoading(p);
    }

    const QString status = waiting::statusPillText(doc.status(), doc.statusSummary(), doc.decodingNow(),
                                                   doc.quietRedecodeNow(), doc.renderBusy());
    // A failed file holds back this pill as well as the error and the edits note below.
    if (doc.failedFile().isEmpty() && !status.isEmpty())
        waiting::drawTextPill(p, QPointF(W / 2, H - 10), status, theme::monoFont(11),
                              white ? QColor(235, 235, 235, 230) : QColor(40, 40, 40, 220),
                              white ? QColor(70, 70, 70) : theme::dimTextColor());
    const bool errorShown = !doc.error().isEmpty() && doc.failedFile().isEmpty();
    if (errorShown)
        waiting::drawTextPill(p, QPointF(W / 2, H - 44), doc.error(), theme::smallFont(),
                              QColor(215, 45, 45, 217), Qt::white);
    // What became of the edits file (cut on reading, kept whole, saved
    // elsewhere) stands above the error, in amber.
    if (!doc.editsNote().isEmpty() && doc.failedFile().isEmpty()) {
        // A long line (a path, a list of cuts) wraps within the canvas.
        p.save();
        p.setFont(theme::smallFont());
        // Leaves 20 pixels free on each side up to a limit of 760, and the text wraps 24 narrower
        // for the padding: a canvas 600 wide gives 560 and text at most 536 wide.
        const int width = std::min(W - 40, 760);
        const QRect text =
            p.fontMetrics().boundingRect(QRect(0, 0, width - 24, H), Qt::TextWordWrap, doc.editsNote());
        // Grows upwards from a fixed bottom edge, so more lines don't push it down onto the pills.
        // With an error on show that edge is 78 above the canvas bottom, otherwise it takes the
        // error's place at 44.
        const QRectF box(W / 2.0 - (text.width() + 24) / 2.0,
                         H - (errorShown ? 78 : 44) - (text.height() + 10), text.width() + 24,
                         text.height() + 10);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 130, 20, 225));
        p.drawRoundedRect(box, 10, 10);
        p.setPen(Qt::white);
        p.drawText(box.adjusted(12, 5, -12, -5), Qt::TextWordWrap | Qt::AlignCenter, doc.editsNote());
        p.restore();
    }

    // The card wins over the pill. Either one needs the timer, which jobTick stops when both are
    // gone.
    if (doc.jobRunningNow() || switches.job) {
        paintJobCard(p);
        ensureJobTimer();
    } else if (loadingPillShown()) {
        paintLoadingPill(p);
        ensureJobTimer();
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!doc.noticeText().isEmpty()) {
        waiting::drawDecodingScreen(p, QRectF(rect()), doc.noticeText(), now);
        if (!noticeTimer) {
            noticeTimer = new QTimer(this);
            noticeTimer->setInterval(40);
            // The tick that finds the text empty stops the timer but still repaints, which takes
            // the screen away.
            connect(noticeTimer, &QTimer::timeout, this, [this] {
                if (doc.noticeText().isEmpty())
                    noticeTimer->stop();
                update();
            });
        }
        if (!noticeTimer->isActive())
            noticeTimer->start();
    }
    const bool detailPending = doc.detailRenderPending();
    if (doc.noticeText().isEmpty() && detailPending) {
        // The first paint of a wait only notes the time, and the screen comes after 200 ms and
        // only if the setting is on, so a quick render doesn't flash it. A wait begun at 1000
        // draws nothing at 1160 and can draw from 1200.
        if (detailWaitStart < 0)
            detailWaitStart = now;
        else if (now - detailWaitStart >= 200 && appSettings()->value("showFullQualityNote", false).toBool())
            waiting::drawDecodingScreen(p, QRectF(rect()), QStringLiteral("Loading full quality…"), now);
        if (!noticeTimer) {
            noticeTimer = new QTimer(this);
            noticeTimer->setInterval(40);
        }
        // The notice and this wait share one timer. The notice's handler would stop it at the
        // first tick, as its text is empty here, so a handler that watches both takes over. Every
        // paint of the wait comes through here, and without the disconnect the handlers would pile
        // up.
        disconnect(noticeTimer, nullptr, this, nullptr);
        connect(noticeTimer, &QTimer::timeout, this, [this] {
            if (doc.noticeText().isEmpty() && !doc.detailRenderPending()) {
                noticeTimer->stop();
                detailWaitStart = -1;
            }
            update();
        });
        if (!noticeTimer->isActive())
            noticeTimer->start();
    }
    if (!detailPending)
        detailWaitStart = -1;

    paintProbe(p);
}

// Enlarges the 11 by 11 picture pixels around the pointer twelve times, to 132 by 132, with the
// middle one's values below. It shows only while a picker waits for its click, so a mixer drag
// hides it.
void Canvas::paintProbe(QPainter &p)
{
    const auto &pick = doc.pickers();
    const bool picker =
        pick.whiteBalance || pick.printNeutral || pick.skinTone || (pick.colorMixer != 0 && !mixerDrag);
    const QImage &image = doc.image();
    const QRect v = viewRect();
    if (!picker || doc.croppingNow() || image.isNull() || !hoverValid || !v.contains(hoverPoint.toPoint()) ||
        v.width() <= 0 || v.height() <= 0)
        return;
    const double x = hoverPoint.x(), y = hoverPoint.y();
    const int w = image.width(), h = image.height();
    // Scales the pointer's place in the view to a picture pixel: 250 into a view 1000 wide over a
    // picture 6000 wide gives 1500. The clamp keeps the index inside the picture at its edges.
    int px = int(w * (x - v.left()) / v.width());
    px = px <= 0 ? 0 : px >= w ? w - 1 : px;
    int py = int(h * (y - v.top()) / v.height());
    py = py <= 0 ? 0 : py >= h ? h - 1 : py;
    QImage probe(11, 11, QImage::Format_RGB32);
    // Cells beyond the picture's border stay black: at px 0 the five left columns do.
    probe.fill(Qt::black);
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const int sx = px + j - 5, sy = py + i - 5;
            if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                probe.setPixel(j, i, image.pixel(sx, sy));
        }
    // Sits 24 pixels right of and below the pointer and flips to the other side where it would
    // leave the canvas: at x 700 on a canvas 800 wide it starts at 544. The 22 in the height is
    // the line of values.
    QPointF at(x + 24, y + 24);
    if (at.x() + 132 > width() - 4)
        at.setX(x - 24 - 132);
    if (at.y() + 132 + 22 > height() - 4)
        at.setY(y - 24 - 132 - 22);
    const QRectF K(at, QSizeF(132, 132));
    p.save();
    // Without smoothing each picture pixel stays a sharp 12 by 12 block.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawRect(QRectF(K.x() - 3, K.y() - 3, K.width() + 6, K.height() + 28));
    p.drawImage(K, probe);
    // The middle cell has index 5, so it starts 60 pixels in. White inside black keeps its outline
    // visible on light and dark pixels alike.
    const QRectF C(K.x() + 60, K.y() + 60, 12, 12);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRectF(C.x() - 1, C.y() - 1, 13, 13));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(C);
    const QColor c = image.pixelColor(px, py);
    QFont font = theme::bodyFont();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(235, 235, 235));
    p.drawText(QRectF(K.x(), K.y() + K.height() + 2, 132, 20), Qt::AlignCenter,
               QStringLiteral("R %1  G %2  B %3").arg(c.red()).arg(c.green()).arg(c.blue()));
    p.restore();
}
