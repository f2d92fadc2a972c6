// The eleven painters of the slide art. Each is a pure function of the time
// since its slide showed and of the prepared pictures: nothing is kept
// between frames.

#include "ui/tours/ArtDrawing.h"
#include "ui/tours/SlideArt.h"

#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <array>
#include <cmath>

namespace features {

using art::drawCover;
using art::drawCoverTop;
using art::drawTag;
using art::ease;

namespace {

// t modulo a period, never negative.
double cycle(double t, double period)
{
    // fmod keeps the sign of t, so -30 with a period of 1140 gives -30 and becomes 1110. The
    // period must not be 0.
    const double p = std::fmod(t, period);
    return p < 0 ? p + period : p;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QFont bodyFontAt(int pixelSize, QFont::Weight weight)
{
    // Sized in pixels, not points, so text keeps its proportion to the fixed-size picture whatever
    // the font resolution.
    QFont font = theme::bodyFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The same tone paintFrame() fills and fades in from. Loops that end by fading to it hide their
// restart, so keep the two equal.
const QColor kBackground(14, 14, 14);

struct LookColumn {
    QString heading;
    QColor tag;
    QColor ink;
    double speed; // pixels a second
    QStringList names;
};

// Built on the first call and kept, so the theme colours in it are those of that moment. The
// speeds differ so that the columns drift past one another.
const std::array<LookColumn, 3> &lookColumns()
{
    static const std::array<LookColumn, 3> columns = {
        LookColumn{QStringLiteral("Color grades"),
                   QColor(120, 70, 200),
                   Qt::white,
                   18,
                   {QStringLiteral("Her (warm, no blue)"), QStringLiteral("Joker streets"),
                    QStringLiteral("Moonlight"), QStringLiteral("Fury Road"), QStringLiteral("Amélie"),
                    QStringLiteral("Seven"), QStringLiteral("Matrix code"), QStringLiteral("Orange and teal"),
                    QStringLiteral("Vegas haze")}},
        LookColumn{QStringLiteral("Film and lab looks"),
                   theme::accentColor(),
                   theme::darkColor(),
                   24,
                   {QStringLiteral("90s drugstore lab"), QStringLiteral("Kodachrome 64 · 1950s"),
                    QStringLiteral("Ektachrome · faded 1970s"), QStringLiteral("Aerochrome"),
                    QStringLiteral("CineStill 800T look"), QStringLiteral("Portra 400 · bright and airy"),
                    QStringLiteral("Dynamic lab scan")}},
        LookColumn{QStringLiteral("Moods"),
                   QColor(40, 170, 150),
                   Qt::white,
                   30,
                   {QStringLiteral("Midwest emo"), QStringLiteral("Magic pastel"),
                    QStringLiteral("Palm Springs"), QStringLiteral("Gen-X soft club"),
                    QStringLiteral("Backrooms VHS"), QStringLiteral("O Brother"),
                    QStringLiteral("West Coast sun"), QStringLiteral("Asteroid City")}},
    };
    return columns;
}

} // namespace

void Art::paintFilmStrip(QPainter &painter, const QRectF &box, double t)
{
    const double x = box.x(), w = box.width(), h = box.height(), cy = box.center().y();
    const double stripHeight = 0.72 * h;
    const double s = cy - stripHeight / 2;
    painter.fillRect(QRectF(x, s, w, stripHeight), QColor(30, 20, 12));

    const int n = int(films.size());
    const double frameHeight = stripHeight - 52;
    const double frameWidth = 1.5 * frameHeight;
    const double pitch = frameWidth + 22;
    // Wrapping after n whole frames puts the same picture back in the same place, so the restart
    // cannot be seen.
    const double d = cycle(70 * t, n * pitch);
    for (int i = -1; i <= 2 * n + 1; ++i) {
        const double left = x + i * pitch - d;
        if (left > x + w || left + frameWidth < x)
            continue;
        // The double remainder keeps the index valid for the frame left of the start: with five
        // films, i = -1 gives 4.
        drawCover(painter, QRectF(left, s + 26, frameWidth, frameHeight), films[((i % n) + n) % n].picture,
                  1);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(kBackground);
    // Holes are 26 apart, so wrapping the shift at 26 replaces each hole by its neighbour.
    // Painting them in the background tone makes them look punched through.
    for (double g = x - cycle(70 * t, 26); g < x + w; g += 26) {
        painter.drawRoundedRect(QRectF(g + 6, s + 7, 13, 12), 3, 3);
        painter.drawRoundedRect(QRectF(g + 6, s + stripHeight - 19, 13, 12), 3, 3);
    }

    painter.setFont(theme::monoFont(10));
    painter.setPen(QColor(235, 150, 60, 200));
    for (int i = 0; i < 6; ++i) {
        // 1140 is six labels times 190, so the spacing stays even across the wrap. The time is
        // subtracted because the print runs left with the frames.
        const double q = cycle(i * 190 + x + 1200 - 70 * t, 1140);
        painter.drawText(QPointF(q - 40, s + stripHeight - 22), QStringLiteral("HALVEX 400  %1").arg(i + 12));
    }

    // One sine moves the logo and its shadow together, 4 pixels up and down.
    const double b = std::sin(1.6 * t);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setOpacity(0.35);
    painter.drawEllipse(QRectF(x + 50, cy + 62 + 4 * b, 100, 16));
    painter.setOpacity(1);
    if (!branding.isNull())
        painter.drawImage(QRectF(x + 30, cy - 70 + 4 * b, 140, 140), branding);
}

// Paints the raw picture over the whole box and the film picture over the part right of the
// divider. Both are fitted to the full box, not to their halves, so the landscape does not shift
// as the divider passes.
void Art::paintRawVsFilm(QPainter &painter, const QRectF &box, double t)
{
    drawCover(painter, box, raw, 1);
    // The divider swings between 20 and 80 percent of the width, 167 to 669 in a box 836 wide, and
    // takes about 5.7 seconds there and back.
    const double dx = box.x() + (0.5 + 0.3 * std::sin(1.1 * t)) * box.width();
    const double cy = box.center().y();
    painter.save();
    painter.setClipRect(QRectF(dx, box.y(), box.right() - dx, box.height()), Qt::IntersectClip);
    drawCover(painter, box, portra(), 1);
    // Lifts the clip again, since the line, the handle and the tags reach left of the divider.
    painter.restore();

    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(dx, box.top()), QPointF(dx, box.bottom()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(dx, cy), 14, 14);
    painter.setPen(QPen(QColor(30, 30, 30), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF{QPointF(dx - 2, cy - 4), QPointF(dx - 6, cy), QPointF(dx - 2, cy + 4)});
    painter.drawPolyline(QPolygonF{QPointF(dx + 2, cy - 4), QPointF(dx + 6, cy), QPointF(dx + 2, cy + 4)});

    art::captionTag(painter, box, QStringLiteral("RAW Edit"), false);
    art::accentTag(painter, box, QStringLiteral("Film Edit · ") + films[0].name, true);
}

// Runs four steps of 1.7 seconds, 6.8 in all. At t = 5 the step is 2 and u is 1.6, so the picture
// is already blending towards the print and the chip's bar is 94 percent full.
void Art::paintProcess(QPainter &painter, const QRectF &box, double t)
{
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const QRectF area(x, y, w, h - 56);
    const double p = cycle(t, 6.8);
    // The limit of 3 guards the array index should the division round up to 4 just before the loop
    // ends.
    const int step = std::min(3, int(std::floor(p / 1.7)));
    const double u = p - 1.7 * step;
    const double f = u / 1.7;
    const QImage *pictures[4] = {&raw, &negative, &negative, &portra()};
    drawCover(painter, area, *pictures[step], 1);
    // The blend takes the last 0.45 seconds of a step and ends exactly with it. Steps 1 and 2
    // share the negative, so nothing changes between them, and the last step blends back to the
    // raw picture.
    if (u > 1.25)
        drawCover(painter, area, *pictures[(step + 1) % 4], ease((u - 1.25) / 0.45));

    // A dark cover that clears over the step, so the negative comes up out of near black.
    if (step == 1)
        painter.fillRect(area, QColor(10, 6, 2, int(200 * (1 - ease(f)))));
    if (step == 2) {
        // The seed changes 30 times a second, so the grain flickers at that rate, yet the same t
        // gives the same grain.
        QRandomGenerator random(quint32(int(t * 30)));
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 900; ++i) {
            // Separate statements fix the order in which the numbers are drawn; C++ leaves the
            // order open between function arguments.
            const int alpha = 20 + int(random.bounded(30u));
            const double v = random.generateDouble();
            const double across = random.generateDouble();
            painter.setBrush(QColor(255, 255, 255, alpha));
            painter.drawEllipse(QPointF(area.x() + across * area.width(), area.y() + v * area.height()), 0.9,
                                0.9);
        }
    }

    static const char *const labels[4] = {"1  Light", "2  Expose", "3  Develop", "4  Print or scan"};
    painter.setFont(bodyFontAt(13, QFont::DemiBold));
    // The 60 is five gaps of 12, two outer and three between chips. At a width of 836 each chip is
    // 194 wide and the last ends at 824.
    const double chipWidth = (w - 60) / 4;
    for (int i = 0; i < 4; ++i) {
        const QRectF chip(x + 12 + i * (chipWidth + 12), y + h - 46, chipWidth, 34);
        const bool current = i == step;
        painter.setPen(Qt::NoPen);
        painter.setBrush(current ? QColor(50, 42, 18) : QColor(32, 32, 32));
        painter.drawRoundedRect(chip, 8, 8);
        if (current) {
            painter.setBrush(theme::accentColor());
            painter.drawRoundedRect(QRectF(chip.x(), chip.y() + 31, chipWidth * f, 3), 1.5, 1.5);
        }
        painter.setPen(current ? theme::accentColor() : QColor(150, 150, 150));
        painter.drawText(chip, Qt::AlignCenter, QString::fromUtf8(labels[i]));
    }
}

// Each film holds the box for 2.3 seconds, the last 0.6 of them blending into the next; after the
// last film the first follows. Five films make a loop of 11.5 seconds. The painter needs at least
// one film.
void Art::paintStocks(QPainter &painter, const QRectF &box, double t)
{
    const int n = int(films.size());
    const double p = cycle(t, 2.3 * n);
    // Rounding near the end of the loop could give n, which would index past the last film.
    const int a = std::min(n - 1, int(std::floor(p / 2.3)));
    const double u = p - 2.3 * a;
    drawCover(painter, box, films[a].picture, 1);
    int named = a;
    if (u > 1.7) {
        const double c = ease((u - 1.7) / 0.6);
        if (c > 0)
            drawCover(painter, box, films[(a + 1) % n].picture, c);
        if (c > 0.5 + 1e-9) // the half-way frame still names the film going
            named = (a + 1) % n;
    }
    const Film &film = films[named];
    // QColor's lightness is the mean of the largest and smallest channel. The yellow tag (240,
    // 200, 40) comes to 140, so it just still gets white ink.
    const QColor ink = film.color.lightness() < 141 ? QColor(Qt::white) : QColor(20, 20, 20);
    drawTag(painter, QPointF(box.x() + 18, box.y() + box.height() - 52), film.name, film.color, ink, false,
            15);
    art::captionTag(painter, box, stocksCaption, true);
}

// Three columns of tags climb at their own speeds over the darkened print. Each list is laid out
// twice at 40 pixels a tag, which matches the wrap of 80 * n, so the column closes without a gap.
void Art::paintLooks(QPainter &painter, const QRectF &box, double t)
{
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    drawCover(painter, box, portra(), 1);
    painter.fillRect(box, QColor(0, 0, 0, 150));
    int i = 0;
    for (const LookColumn &column : lookColumns()) {
        const int n = int(column.names.size());
        const double left = x + i * w / 3 + 24;
        for (int j = 0; j < 2 * n; ++j) {
            // A tag leaves at the top and re-enters 20 pixels below the box. That jump stays out
            // of sight only if the column is long enough: at a height of 340, three names would
            // wrap at 240 and vanish in mid-picture, while four or more are enough.
            const double top = y + h + 20 - cycle(40 * j + column.speed * t, 80.0 * n);
            if (top < y + 40 || top > y + h)
                continue;
            // Tags fade over 60 pixels at either end: 30 pixels below the upper limit the opacity
            // is 0.5. The upper limit lies 40 down, which keeps the heading clear.
            const double opacity =
                std::min(std::clamp((top - y - 40) / 60, 0.0, 1.0), std::clamp((y + h - top) / 60, 0.0, 1.0));
            painter.setOpacity(opacity);
            drawTag(painter, QPointF(left, top), column.names[j % n], withAlpha(column.tag, 200), column.ink,
                    false, 13);
        }
        painter.setOpacity(1);
        QFont heading = bodyFontAt(11, QFont::Bold);
        heading.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        painter.setFont(heading);
        painter.setPen(QColor(220, 220, 220));
        painter.drawText(QRectF(left, y + 14, w / 3, 20), Qt::AlignLeft | Qt::AlignTop,
                         column.heading.toUpper());
        ++i;
    }
}

// Two exposures slide together from 0.9 to 2.2 seconds, the merged picture grows out of them until
// 3.0, and from 4.6 the scene fades out before the loop restarts at 5. The start of r must stay at
// the end of d, or the merged picture appears before the cards have met.
void Art::paintHdr(QPainter &painter, const QRectF &box, double t)
{
    const double w = box.width(), cx = box.center().x(), cy = box.center().y();
    const double p = cycle(t, 5);
    const double cardWidth = 0.29 * w, cardHeight = cardWidth / 1.5;
    const double top = cy - cardHeight / 2 - 6;
    const double d = ease((p - 0.9) / 1.3);
    // At first the centres stand half a card plus 16 to each side, which leaves 32 pixels between
    // the cards; at d = 1 both lie on the centre line.
    const double spread = (cardWidth / 2 + 16) * (1 - d);

    auto card = [&](double left, const QImage &picture, const char *label) {
        const QRectF rect(left, top, cardWidth, cardHeight);
        // The pictures stay at 40 percent once merged, while their labels vanish entirely.
        drawCover(painter, rect, picture, 1 - 0.6 * d);
        painter.setOpacity(1 - d);
        drawTag(painter, QPointF(rect.center().x() - 70, rect.bottom() + 10), QString::fromUtf8(label),
                QColor(40, 40, 40), QColor(220, 220, 220), false, 12);
        painter.setOpacity(1);
    };
    card(cx - cardWidth / 2 - spread, hdrDark, "Darker: the sky");
    card(cx - cardWidth / 2 + spread, hdrBright, "Brighter: the ground");

    const double r = ease((p - 2.2) / 0.8);
    if (r > 0) {
        QRectF merged(0, 0, cardWidth * (1 + 0.6 * r), cardHeight * (1 + 0.6 * r));
        merged.moveCenter(box.center());
        painter.setBrush(Qt::NoBrush);
        // The glow is six strokes on one outline, from 18 pixels wide at alpha 14 to 3 pixels wide
        // at alpha 84. Where they overlap they add up, so it is brightest at the edge.
        for (int k = 6; k >= 1; --k) {
            painter.setPen(QPen(withAlpha(theme::accentColor(), int((7 - k) * 14 * r)), 3 * k));
            painter.drawRoundedRect(merged, 6, 6);
        }
        drawCover(painter, merged, hdrMerged, r);
        painter.setOpacity(r);
        drawTag(painter, QPointF(merged.center().x() - 58, merged.bottom() + 12),
                QStringLiteral("One HDR RAW"), theme::accentColor(), theme::darkColor(), false, 12);
        painter.setOpacity(1);
    }
    if (p > 4.6)
        painter.fillRect(box, withAlpha(kBackground, int(255 * ease((p - 4.6) / 0.4))));
}

// A scan line runs down the picture in 1.4 seconds and uncovers the sky overlay above it; for the
// rest of the 4.2 seconds the overlay pulses between half and full opacity.
void Art::paintMasks(QPainter &painter, const QRectF &box, double t)
{
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const double p = cycle(t, 4.2);
    drawCover(painter, box, raw, 1);
    const double sweep = ease(p / 1.4);
    const double line = y + h * sweep;
    painter.save();
    // The overlay is drawn at full box size and only clipped, so it stays aligned with the picture
    // below while the line moves.
    painter.setClipRect(QRectF(x, y, w, line - y), Qt::IntersectClip);
    drawCover(painter, box, skyOverlay, p < 1.4 ? 1.0 : 0.75 + 0.25 * std::sin(4 * (p - 1.4)));
    painter.restore();
    if (sweep < 1) {
        // The gradient uses painter coordinates, so it has to follow the line: clear 30 pixels
        // above it, strongest at it.
        QLinearGradient glow(0, line - 30, 0, line);
        glow.setColorAt(0, QColor(255, 255, 255, 0));
        glow.setColorAt(1, QColor(255, 255, 255, 120));
        painter.fillRect(QRectF(x, line - 30, w, 30), glow);
        painter.fillRect(QRectF(x, line - 1, w, 2), QColor(255, 255, 255, 220));
    }
    // Measures at size 12, the size passed to drawTag(), to place the next chip. Change both
    // together, or the gaps become uneven.
    const QFontMetricsF metrics(bodyFontAt(12, QFont::DemiBold));
    double left = x + 16;
    bool sky = true; // the first chip, the one this picture shows
    for (const char *chip : {"Sky", "People", "Subject", "Object", "Brush", "Gradient"}) {
        const QString text = QString::fromLatin1(chip);
        drawTag(painter, QPointF(left, y + h - 44), text, sky ? QColor(220, 50, 50) : QColor(0, 0, 0, 170),
                Qt::white, false, 12);
        left += metrics.horizontalAdvance(text) + 30;
        sky = false;
    }
    art::captionTag(painter, box, QStringLiteral("AI on your PC"), true);
}

// Two acts share a 5 second loop. From 0.4 to 2.6 seconds a wipe replaces the noisy picture by the
// clean one; then a loupe opens, turns its content from soft to sharp, and closes by 4.95, just
// before the restart.
void Art::paintCleanUp(QPainter &painter, const QRectF &box, double t)
{
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height(), cy = box.center().y();
    const double p = cycle(t, 5);
    const QRectF placed = drawCoverTop(painter, box, ssFull);
    const double wipe = x + ease((p - 0.4) / 2.2) * w;
    painter.save();
    painter.setClipRect(QRectF(wipe, y, x + w - wipe, h), Qt::IntersectClip);
    drawCoverTop(painter, box, ssNoisy);
    painter.restore();
    // The divider is left out within 2 pixels of the edges, so no line stands there before and
    // after the wipe.
    if (wipe > x + 2 && wipe < x + w - 2) {
        painter.setPen(QPen(theme::accentColor(), 2));
        painter.drawLine(QPointF(wipe, y), QPointF(wipe, y + h));
    }
    art::captionTag(painter, box, QStringLiteral("AI Noise Removal"), false);

    // Opening and closing in one factor: it rises from 2.6 to 3.0, holds, and falls from 4.6 to
    // 4.95. It scales the loupe's radius as well as the opacity of its label.
    const double k = ease((p - 2.6) / 0.4) * (1 - ease((p - 4.6) / 0.35));
    if (k <= 0)
        return;
    const QPointF q(x + 0.24 * w, cy);
    const double radius = 108 * k;
    const QRectF loupe(q.x() - radius, q.y() - radius, 2 * radius, 2 * radius);
    // Measured on the placed picture, not on the box, so the pointer stays on the same detail when
    // the box crops differently.
    const QPointF examined(placed.x() + 0.47 * placed.width(), placed.y() + 0.19 * placed.height());
    const double s = ease((p - 3.2) / 0.7);
    painter.save();
    QPainterPath circle;
    circle.addEllipse(q, radius, radius);
    painter.setClipPath(circle, Qt::IntersectClip);
    drawCover(painter, loupe, ssSoft, 1);
    painter.save();
    painter.setClipRect(QRectF(loupe.x(), loupe.y(), s * 2 * radius, 2 * radius), Qt::IntersectClip);
    drawCover(painter, loupe, ssSharp, 1);
    // Drops only the sharpening wipe; the circle still clips the divider line. The outer restore
    // below then brings back the rounded box.
    painter.restore();
    if (s > 0 && s < 1) {
        painter.setPen(QPen(theme::accentColor(), 2));
        const double at = loupe.x() + 2 * radius * s;
        painter.drawLine(QPointF(at, loupe.top() + 6), QPointF(at, loupe.bottom() - 6));
    }
    painter.restore();

    painter.setOpacity(0.8 * k);
    painter.setPen(QPen(Qt::white, 1.5, Qt::DashLine));
    // 0.7 on both axes is close to the cosine of 45 degrees, so the pointer starts on the loupe's
    // rim at the upper right.
    painter.drawLine(QPointF(q.x() + 0.7 * radius, q.y() - 0.7 * radius), examined);
    painter.setOpacity(1);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(q, radius, radius);

    painter.setOpacity(k);
    const QPointF anchor(q.x() - 62, q.y() + radius + 8);
    // The label changes when the wipe is half-way across the loupe.
    if (s < 0.5)
        drawTag(painter, anchor, QStringLiteral("Zoomed in, as shot"), QColor(0, 0, 0, 190), Qt::white, false,
                12);
    else
        drawTag(painter, anchor, QStringLiteral("Super Scale 2×"), theme::accentColor(), theme::darkColor(),
                false, 12);
    painter.setOpacity(1);
}

// The tilted photo is levelled from 0.5 to 1.7 seconds, then from 2.2 to 3.1 it shrinks on a white
// sheet and the carrier's edge appears. In a box 340 high the print is 450 by 300.
void Art::paintFrames(QPainter &painter, const QRectF &box, double t)
{
    const double p = cycle(t, 5.4);
    const double printHeight = box.height() - 40;
    QRectF print(0, 0, 1.5 * printHeight, printHeight);
    print.moveCenter(box.center());
    const double e = ease((p - 2.2) / 0.9);
    const double f = ease((p - 0.5) / 1.2);
    if (e > 0) {
        painter.setOpacity(e);
        painter.fillRect(print, Qt::white);
        painter.setOpacity(1);
    }
    painter.save();
    // Moving the origin to the centre and back makes the photo turn about its middle, from -7
    // degrees to level.
    painter.translate(print.center());
    painter.rotate(-7 * (1 - f));
    painter.translate(-print.center());
    // Fully open, the border is 20.25 pixels at the sides and 18.9 at top and bottom for a print
    // 300 high.
    const double m = 0.045 * e;
    drawCover(painter,
              print.adjusted(1.5 * printHeight * m, 1.4 * printHeight * m, -1.5 * printHeight * m,
                             -1.4 * printHeight * m),
              portra(), 1);
    painter.restore();
    // The grid of thirds is drawn after the rotation is undone, so it stays level as the
    // reference, and disappears once the photo is straight.
    if (p < 2 && f < 1) {
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        for (int i = 1; i <= 2; ++i) {
            const double across = print.x() + print.width() * i / 3;
            const double down = print.y() + print.height() * i / 3;
            painter.drawLine(QPointF(across, print.top()), QPointF(across, print.bottom()));
            painter.drawLine(QPointF(print.left(), down), QPointF(print.right(), down));
        }
    }
    if (e > 0 && !carrier.isNull()) {
        painter.save();
        // Multiplying leaves the print unchanged where the carrier is white and darkens it where
        // the carrier is dark.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.setOpacity(e);
        painter.drawImage(print, carrier);
        painter.restore();
    }
    art::captionTag(painter, box,
                    p < 2.2 ? QStringLiteral("Level") : QStringLiteral("Darkroom print, filed carrier"),
                    false);
    if (p > 5)
        painter.fillRect(box, withAlpha(kBackground, int(255 * ease((p - 5) / 0.4))));
}

void Art::paintGear(QPainter &painter, const QRectF &box, double t)
{
    const double x = box.x(), y = box.y(), w = box.width(), cy = box.center().y();
    QRadialGradient warm(box.center(), 0.6 * w);
    warm.setColorAt(0, QColor(40, 34, 20));
    warm.setColorAt(1, kBackground);
    painter.fillRect(box, warm);

    const double sw = w / 2;
    // The height follows the picture's proportions. A null image has size 0, so the lower limit of
    // 1 prevents a division by zero and the height becomes 0.
    const double sh = sw * streamDeck.height() / std::max(1, streamDeck.width());
    const QRectF deck(x + 36, cy - sh / 2 + 10 + 5 * std::sin(1.4 * t), sw, sh);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(8, 8, 8));
    painter.drawRoundedRect(deck.adjusted(-12, -12, 12, 12), 16, 16);
    if (!streamDeck.isNull())
        painter.drawImage(deck, streamDeck);

    // Column and row in a grid of 8 columns with rows a fifth of the deck high, in the order the
    // keys light up.
    static const int cells[8][2] = {{1, 0}, {3, 2}, {6, 0}, {0, 3}, {5, 1}, {2, 3}, {7, 2}, {4, 0}};
    // Moves to the next key every 0.7 seconds and must keep the period of the ring's fade below.
    // At t = 5 it picks entry 7, column 4 of the top row, with the ring at alpha 218. t must not
    // be negative, since the result is an index.
    const int key = int(std::floor(t / 0.7)) % 8;
    const QRectF cell(deck.x() + cells[key][0] * sw / 8, deck.y() + cells[key][1] * 0.2 * sh, sw / 8,
                      0.2 * sh);
    painter.setPen(QPen(withAlpha(theme::accentColor(), int(255 * (1 - cycle(t, 0.7) / 0.7))), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(cell.adjusted(3, 3, -3, -3), 6, 6);

    const QRectF catalog(x + w - 300, cy - 110, 250, 200);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(28, 28, 28));
    painter.drawRoundedRect(catalog, 12, 12);
    drawCover(painter, QRectF(catalog.x() + 12, catalog.y() + 12, 226, 128), portra(), 1);

    QFont stars = theme::bodyFont();
    stars.setPixelSize(24);
    painter.setFont(stars);
    // One star lights every 0.45 seconds, so all five are on from 2.25. The count runs on to 8,
    // which the comparison below tolerates, and the row stays lit until the loop restarts at 4.
    const int lit = int(std::floor(cycle(t, 4) / 0.45));
    for (int i = 0; i < 5; ++i) {
        painter.setPen(i < lit ? theme::accentColor() : QColor(80, 80, 80));
        painter.drawText(QRectF(catalog.x() + 30 + 38 * i, catalog.y() + 150, 36, 40), Qt::AlignCenter,
                         QStringLiteral("★"));
    }
    drawTag(painter, QPointF(catalog.x(), catalog.y() - 40), QStringLiteral("Show in ORVIK"),
            QColor(0, 0, 0, 170), Qt::white, false, 12);
    drawTag(painter, QPointF(deck.left(), y + 16), QStringLiteral("Stream Deck plugin"), QColor(0, 0, 0, 170),
            Qt::white, false, 12);
}

// Needs no wrapped time: its only motion is a sine, which has no seam.
void Art::paintReady(QPainter &painter, const QRectF &box, double t)
{
    drawCover(painter, box, portra(), 0.35);
    QRadialGradient vignette(box.center(), box.width() / 2);
    vignette.setColorAt(0, withAlpha(kBackground, 60));
    vignette.setColorAt(1, withAlpha(kBackground, 230));
    painter.fillRect(box, vignette);

    const double size = 170 + 6 * std::sin(1.8 * t);
    painter.setPen(Qt::NoPen);
    // Eight discs from large and faint to small and stronger. At size 170 the outermost has radius
    // 119.4 and alpha 6, the innermost 77.4 and alpha 48; overlapping, they build a halo that
    // grows and shrinks with the logo.
    for (int k = 8; k >= 1; --k) {
        painter.setBrush(withAlpha(theme::accentColor(), 54 - 6 * k));
        painter.drawEllipse(box.center(), 6 * k + 0.42 * size, 6 * k + 0.42 * size);
    }
    if (!branding.isNull()) {
        QRectF square(0, 0, size, size);
        square.moveCenter(box.center());
        painter.drawImage(square, branding);
    }
}

} // namespace features
