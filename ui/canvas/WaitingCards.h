#pragma once
// Pieces of the canvas's readouts and waiting cards that need no widget:
// the pills, the RAW decoding screen, the branding pictures and the job
// card's texts.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace waiting {

// A branding picture at 30 % of its stored size, sharp up to twice the
// density; null when the resource cannot be read.
QPixmap loadLeaderPixmap(const QString &path);

// A rounded pill of the text whose bottom centre is the point.
void drawTextPill(QPainter &p, QPointF bottomCentre, const QString &text, const QFont &font,
                  const QColor &fill, const QColor &textColour);

// The status pill's words: the status unless it is the idle summary, then
// "decoding…" (not for a quiet re-decode) or else "rendering…", three spaces
// apart; empty when there is nothing to say.
QString statusPillText(const QString &status, const QString &idleSummary, bool decoding, bool quietRedecode,
                       bool rendering);

// The sensor card with its moving Bayer pattern, centred in the rectangle;
// nothing for an empty message. msSinceEpoch drives the animation.
void drawDecodingScreen(QPainter &p, const QRectF &r, const QString &message, qint64 msSinceEpoch);
// The decoding card's side for a rectangle: min side / 2 within 240..420.
int decodingCardSide(const QRectF &r);

// "%1%" of the progress, then the time left or "writing the file".
QString jobStatusLine(double progress, double seconds);

// The zoom badge: the device pixels per display pixel as a percentage, with
// the full-quality note while that render is pending or once it is current.
QString zoomBadgeText(double devicePixelsPerDisplayPixel, bool detailPending, bool fullQualityZoom,
                      bool detailCurrent);

enum class JobArt { Bracket, Lens, Noise };
// "HDR" anywhere gives the brackets, else "Scal" the lens, else the noise sweep.
JobArt jobArtFor(const QString &name);

} // namespace waiting
