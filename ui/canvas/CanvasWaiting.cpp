// The waiting cards: the developing tank while a picture opens, the film
// leader while a preset loads, the job card of a derived-file job and the
// spinner pill while a picture loads; and the rule that starts and stops
// the first two.

#include "document/Document.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/WaitingCards.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

// The clock of the opening and preset cards, in ms.
qint64 animationClock()
{
    // The clock starts at the first call and is shared by the whole program. A reading is never
    // negative, so the canvas can keep -1 in openingSince and presetSince to mean "not showing".
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The job card's own clock, in ms since its first reading. jobCardSince is taken from this one and
// must not be compared with a reading of animationClock().
qint64 jobClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The pill's clock, in ms. The pill stores no start time, because only the angle of its spinner
// depends on the reading.
qint64 pillClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

// Brings both cards in line with the document's state and the switches. It acts on changes only,
// so repeated calls with nothing new neither restart a card nor reset its start time. The two
// cards share animationTimer, and whichever ends last has to stop it.
void Canvas::updateWaitingAnimations()
{
    const qint64 now = animationClock();
    const bool opening = doc.isLoading() || switches.opening;
    // A negative openingSince marks the first call of a showing. Later calls skip this branch, so
    // the fade and the frame count run on from one start time.
    if (opening && openingSince < 0) {
        openingSince = now;
        tankArtMissing = false; // a new showing looks for the frames again
        openingFadedIn = false;
        animationTimer->start(16);
    } else if (!opening && openingSince >= 0) {
        openingSince = -1;
        // The preset card may still need the ticks, so the timer stops here only when that card is
        // not showing either.
        if (presetSince < 0)
            animationTimer->stop();
        // The whole canvas is repainted, because the dimming reached far beyond the card's own
        // rectangle.
        update();
    }
    const bool pending = doc.presetLoadingNow() || switches.presetLoading;
    if (pending && presetSince < 0) {
        presetSince = now;
        animationTimer->start(16);
        return;
    }
    if (presetSince < 0)
        return;
    const qint64 e = now - presetSince;
    // Once shown, the preset card stays for at least 700 ms, so a quick load does not make it
    // flash. A load that is still pending is given up after 30 s, unless the switch holds the card
    // open.
    if ((!pending && e > 699) || (e > 30000 && !switches.presetLoading)) {
        presetSince = -1;
        if (openingSince < 0)
            animationTimer->stop();
        update();
    } else if (!pending) {
        // The load ended too early, so a later call has to take the card down. With e = 200 it
        // comes 520 ms from now, at 720 ms, past the 699 ms limit above. Here e is at most 699, so
        // the delay stays positive. An extra call that finds the card gone returns early.
        QTimer::singleShot(int(720 - e), this, &Canvas::updateWaitingAnimations);
    }
}

// The opening cards repaint only what moves on them once the rest stands
// still: the RAW Edit note's pill, and the tank's card after its fade-in (the
// dimming over the whole canvas fades with it). Repainted whole 60 times a
// second, the canvas, and the display server with it, took CPU from the
// decode the card waits for. The preset card repaints the whole canvas.
void Canvas::repaintWaitingCards()
{
    if (openingSince < 0) {
        update();
        return;
    }
    const QRectF moving = doc.currentLook().recipe.noFilm ? loadingNoteRect() : openingCardRect();
    if (!doc.currentLook().recipe.noFilm) {
        // This must be the same sum as in paintOpening(), or the repaints and the fade drift
        // apart. The switch adds 1000 ms, which puts the card past its delay and fade at once.
        const qint64 a = animationClock() - openingSince + (switches.opening ? 1000 : 0);
        if (a < 200)
            return; // nothing is drawn yet
        if (!openingFadedIn) {
            // The fade ends at 200 + 250 = 450 ms. The first tick at or after that, say at 456,
            // sets the flag but still repaints the whole canvas, so the dimming reaches full
            // strength everywhere before the repaints shrink to the card.
            openingFadedIn = a >= 450;
            update();
            return;
        }
    }
    // Antialiased edges may reach into the next pixel.
    update(moving.toAlignedRect().adjusted(-2, -2, 2, 2));
}

// The point that the card, the frames and the caption are placed from. It lies 10 px above the
// centre of the view, and since the card reaches 93 px up and 115 px down from it, the card as a
// whole sits within a pixel of the centre.
QPointF Canvas::openingCardAnchor() const
{
    const QRect v = viewRect();
    // Going through QRectF gives the true centre: 50 for a width of 100, where QRect::center()
    // gives 49. An empty view falls back on the whole widget.
    const QPointF c = v.isEmpty() ? QRectF(rect()).center() : QRectF(v).center();
    return QPointF(c.x() + 0.5, c.y() - 10);
}

// Both the painted card and the area repaintWaitingCards() refreshes. Whatever moves must stay
// inside it: the frames end 75 px from the anchor and the caption 103 px below it.
QRectF Canvas::openingCardRect() const
{
    const QPointF l = openingCardAnchor();
    return QRectF(l.x() - 97, l.y() - 93, 194, 208);
}

// Paints nothing for the first 200 ms, so a picture that opens quickly shows no card. openingSince
// must hold a start time when this runs.
void Canvas::paintOpening(QPainter &p)
{
    const qint64 a = animationClock() - openingSince + (switches.opening ? 1000 : 0);
    if (a < 200)
        return;
    // The frames are loaded at the first paint that needs them and then kept for later showings.
    if (tankFrames.empty()) {
        // Art found lacking stays lacking for this showing: no 60 file
        // lookups at every frame of the animation.
        if (tankArtMissing)
            return;
        for (int i = 0; i < 60; ++i) {
            // The number is padded to three digits, so frame 7 is tank_007.png.
            QPixmap frame(QStringLiteral(":/tank/tank_%1.png").arg(i, 3, 10, QLatin1Char('0')));
            if (frame.isNull()) {
                // One missing frame discards the set. The index below runs over 60 frames and
                // would read past the end of a shorter list.
                tankFrames.clear();
                break;
            }
            tankFrames.push_back(frame);
        }
        if (tankFrames.empty()) {
            tankArtMissing = true;
            return;
        }
    }
    p.save();
    // Opacity runs from 0 at 200 ms to 1 at 450 ms; at 325 ms it is 0.5. It applies to the dimming
    // as well as to the card.
    p.setOpacity(std::clamp((a - 200) / 250.0, 0.0, 1.0));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The dimming is for a picture already on the canvas; without one there is nothing to darken.
    if (!doc.image().isNull())
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    const QPointF l = openingCardAnchor();
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.setBrush(QColor(74, 74, 78, 225));
    p.drawRoundedRect(openingCardRect(), 16, 16);
    // 25 frames a second, so the 60 frames loop every 2.4 s: 1000 ms gives frame 25, and 2400 ms
    // gives 60, which wraps to 0.
    const std::size_t index = std::size_t(std::floor(a / 1000.0 * 25)) % 60;
    p.drawPixmap(QRectF(l.x() - 75, l.y() - 75, 150, 150), tankFrames[index],
                 QRectF(tankFrames[index].rect()));
    QFont font = theme::bodyFont();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(235, 232, 224));
    p.drawText(QRectF(l.x() - 97, l.y() + 81, 194, 22), Qt::AlignCenter, QStringLiteral("Developing…"));
    p.restore();
}

void Canvas::paintPresetLoading(QPainter &p)
{
    if (leaderCanister.isNull() || leaderStrip.isNull())
        return;
    // The 600 ms added by the switch skip the 150 ms fade-in.
    const double d = double(animationClock() - presetSince + (switches.presetLoading ? 600 : 0));
    const int H = height();
    p.save();
    p.setOpacity(std::clamp(d / 150, 0.0, 1.0));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The card keeps 16 px from the left and bottom edges of the widget, as its 100 px of height
    // end at H - 16.
    const QRectF card(16, H - 116, 215.4, 100);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 16, 16, 215));
    p.drawRoundedRect(card, 10, 10);
    p.save();
    p.translate(card.topLeft() + QPointF(12, 6));
    p.scale(0.55, 0.55);
    // The fraction of the current 1.6 s cycle, from 0 up to 1.
    const double phase = d / 1600 - std::floor(d / 1600);
    const double k = std::cos(2 * std::numbers::pi * phase);
    // Cuts the strip off left of x = 66, so it seems to come out of the canister. From here to the
    // inner restore, units are scaled by 0.55.
    p.setClipRect(QRectF(66, 0, 294, 120), Qt::IntersectClip);
    // The cosine eases the strip out and back in one cycle: its x goes from 190 * 0.3 = 57 at
    // phase 0 to -743 * 0.3 = -222.9 at phase 0.5, then returns.
    p.drawPixmap(QPointF(((0.5 - 0.5 * k) * -933 + 190) * 0.3, 26.4), leaderStrip);
    // The canister starts at x = 10.5, outside the strip's clip, so clipping goes off before it is
    // drawn. It comes after the strip in order to cover the strip's end.
    p.setClipping(false);
    p.drawPixmap(QPointF(10.5, 8.7), leaderCanister);
    p.restore();
    QFont font = theme::bodyFont();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(225, 222, 214));
    p.drawText(QRectF(16, H - 40, 215.4, 18), Qt::AlignCenter, QStringLiteral("Loading preset…"));
    p.restore();
}

void Canvas::paintJobCard(QPainter &p)
{
    const qint64 now = jobClock();
    // The first paint of the card sets its start time, and s counts the seconds from there for
    // both the art and the status line.
    if (jobCardSince < 0)
        jobCardSince = now;
    const double s = (now - jobCardSince) / 1000.0;
    const bool running = doc.jobRunningNow();
    const QString name = running ? doc.jobName() : switches.job.value_or(QString());
    // With no job running, the bar shows a made-up progress that refills every 8 s: s = 10 gives
    // 1.25 - 1 = 0.25.
    const double progress = running ? doc.jobProgress() : 0.125 * s - std::floor(0.125 * s);
    const int W = width(), H = height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
    const QRectF C(W / 2 - 170, H / 2 - 120, 340, 240);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(24, 24, 24, 242));
    p.drawRoundedRect(C, 14, 14);
    const QRectF A(C.x() + 20, C.y() + 18, 300, 120);
    const QColor accent = theme::accentColor();

    switch (waiting::jobArtFor(name)) {
    case waiting::JobArt::Bracket: {
        // f swings between 0 and 1 and spreads the three frames: neighbours lie 6 px apart at 0
        // and 68 px apart at 1.
        const double f = 0.5 * std::cos(1.6 * s) + 0.5;
        for (int i = 0; i < 3; ++i) {
            const int q = i - 1;
            const int B = 60 + 70 * i;
            const QRectF frame(A.center().x() - 39 + q * 62 * f + q * 6, A.center().y() - 27 + q * 6, 78, 54);
            p.setPen(QPen(QColor(20, 20, 20), 2));
            p.setBrush(QColor(B, int(0.92 * B), int(0.8 * B)));
            p.drawRoundedRect(frame, 5, 5);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(int(0.6 * B), int(0.75 * B), std::min(255, int(1.2 * B))));
            p.drawRoundedRect(QRectF(frame.x() + 3, frame.y() + 3, 72, 24.3), 3, 3);
        }
        break;
    }
    case waiting::JobArt::Lens: {
        p.setPen(Qt::NoPen);
        for (double y = A.y(); y < A.bottom(); y += 12)
            for (double x = A.x(); x < A.right(); x += 12) {
                const double v = 0.5 + 0.5 * std::sin(0.07 * y + 0.05 * x);
                p.setBrush(QColor(int(70 * v + 60), int(60 * v + 55), int(40 * v + 50)));
                p.drawRect(QRectF(x, y, 11, 11));
            }
        // The lens centre sways between 15% and 85% of the art's width, 45 to 255 px of 300, so
        // its 44 px radius stays inside the sides.
        const QPointF L(A.x() + A.width() * (0.5 + 0.35 * std::sin(1.3 * s)), A.center().y());
        p.save();
        QPainterPath lens;
        lens.addEllipse(L, 44, 44);
        p.setClipPath(lens, Qt::IntersectClip);
        for (double y = L.y() - 44; y < L.y() + 44; y += 4)
            for (double x = L.x() - 44; x < L.x() + 44; x += 4) {
                // The same wave as the background, so the colours carry on under the glass, with a
                // fine ripple added and 4 px tiles in place of 12 px ones to show more detail.
                const double v =
                    0.5 + 0.5 * std::sin(0.07 * y + 0.05 * x) + 0.15 * std::sin(0.8 * y) * std::sin(0.9 * x);
                auto channel = [](double c) { return std::clamp(int(c), 0, 255); };
                p.setBrush(QColor(channel(90 * v + 70), channel(80 * v + 60), channel(55 * v + 50)));
                p.drawRect(QRectF(x, y, 4, 4));
            }
        // Drops the circular clip before the ring and the handle are drawn, since both reach
        // outside it.
        p.restore();
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(L, 44, 44);
        p.drawLine(L + QPointF(31, 31), L + QPointF(52, 52));
        QFont font = theme::bodyFont();
        font.setPixelSize(13);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(accent);
        p.drawText(QRectF(L.x() - 20, L.y() - 60, 40, 14), Qt::AlignCenter, QStringLiteral("2×"));
        break;
    }
    case waiting::JobArt::Noise: {
        QLinearGradient ramp(A.topLeft(), A.topRight());
        ramp.setColorAt(0, QColor(70, 90, 120));
        ramp.setColorAt(1, QColor(200, 160, 110));
        p.fillRect(A, ramp);
        // The line sweeps from 15% left of the art to 15% right of it in about 2.9 s, so it is out
        // of sight for a moment between sweeps.
        const double xs = A.x() + A.width() * (std::fmod(0.45 * s, 1.3) - 0.15);
        // The seed changes 20 times a second, so the grain flickers at that pace however often the
        // card is repainted.
        QRandomGenerator random(quint32(int(20 * s)));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 700; ++i) {
            const double x = A.x() + A.width() * random.generateDouble();
            const double y = A.y() + A.height() * random.generateDouble();
            // No grain is drawn left of the line, which leaves the bare gradient as the finished
            // part.
            if (x < xs)
                continue;
            const quint32 x1 = random.generate(), x2 = random.generate();
            const int a = int(255.0 * x1 / 4294967296.0), b = int(255.0 * x2 / 4294967296.0);
            p.setBrush(QColor(a, b, a, 150));
            p.drawRect(QRectF(x, y, 2, 2));
        }
        if (A.x() < xs && xs < A.x() + A.width()) {
            p.setPen(QPen(accent, 2));
            p.drawLine(QPointF(xs, A.y()), QPointF(xs, A.y() + A.height()));
        }
        break;
    }
    }

    QFont title = theme::bodyFont();
    title.setPixelSize(15);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(C.x(), A.y() + A.height() + 12, C.width(), 22), Qt::AlignCenter,
               name + QStringLiteral("…"));
    const double clamped = std::clamp(progress, 0.0, 1.0);
    const QRectF track(C.x() + 28, A.y() + A.height() + 44, C.width() - 56, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(55, 55, 55));
    p.drawRoundedRect(track, 3, 3);
    p.setBrush(accent);
    // The fill is at least 6 px wide, its own height, so its round ends keep their shape near
    // zero. Half done gives 142 of the 284 px.
    p.drawRoundedRect(QRectF(track.x(), track.y(), std::max(6.0, clamped * (C.width() - 56)), 6), 3, 3);
    p.setFont(theme::smallFont());
    p.setPen(theme::dimTextColor());
    p.drawText(QRectF(C.x(), track.bottom() + 8, C.width(), 18), Qt::AlignCenter,
               waiting::jobStatusLine(progress, s));
    p.restore();
}

namespace {

// Shared by loadingPillRect() and paintLoadingPill(), because the pill is only wide enough if the
// text is measured in the font it is drawn in.
QFont loadingPillFont()
{
    QFont font = theme::bodyFont();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QString Canvas::loadingPillText() const
{
    return doc.shown() ? QStringLiteral("Loading full detail…") : QStringLiteral("Opening…");
}

QRectF Canvas::loadingPillRect() const
{
    const int w = QFontMetrics(loadingPillFont()).horizontalAdvance(loadingPillText());
    // The 60 px around the text are 12 before the spinner, 18 for it, 8 after it and 22 at the
    // right end.
    return QRectF(width() / 2 - (w + 60) / 2, 18, w + 60, 34);
}

// The pill gives way to the tank's card, to a notice and to the look without film, and a quiet
// redecode does not show it.
bool Canvas::loadingPillShown() const
{
    return doc.decodingNow() && !doc.quietRedecodeNow() && openingSince < 0 && doc.noticeText().isEmpty() &&
           !doc.currentLook().recipe.noFilm;
}

void Canvas::paintLoadingPill(QPainter &p)
{
    const qint64 t = pillClock();
    const QString text = loadingPillText();
    const QFont font = loadingPillFont();
    const QRectF pill = loadingPillRect();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, 225));
    p.drawRoundedRect(pill, 17, 17);
    const QRectF spinner(pill.x() + 12, pill.y() + 8, 18, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(80, 80, 80), 2.5));
    p.drawEllipse(spinner);
    p.setPen(QPen(theme::accentColor(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, so 5760 is a full turn and the arc spans 100
    // degrees. The minus sign turns it clockwise, once a second: t = 250 gives -1440, a quarter
    // turn.
    p.drawArc(spinner, int(-t / 1000.0 * 360 * 16) % 5760, 1600);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(spinner.right() + 8, pill.y(), pill.width() - 40, 34), Qt::AlignLeft | Qt::AlignVCenter,
               text);
    p.restore();
}
