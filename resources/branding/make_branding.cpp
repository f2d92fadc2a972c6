// Draws the branding pictures of the splash screen and the window icon:
//   halvex.png           512 x 512  a yellow film canister with red, cream and teal stripes
//   leader-canister.png  202 x 341  the canister the leader winds into, its slot on the right
//   leader-strip.png     960 x 240  a brown film leader with perforations and a cut tongue
//   tank/tank_000.png .. tank_059.png  300 x 300  a developing tank seen from above, its
//                        reel turning one sixtieth of a turn per frame
// Usage: make_branding <output folder> (the tank frames go to its "tank" folder). Shapes only (no text), so
// the output does not depend on the fonts of the machine.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

const QColor kYellow(242, 181, 28);
const QColor kRed(206, 44, 36);
const QColor kCream(238, 226, 198);
const QColor kTeal(0, 132, 134);
const QColor kCap(46, 44, 42);
const QColor kLeader(122, 72, 34);
const QColor kSlot(28, 22, 20);

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Light from the upper left across a cylinder standing upright.
QLinearGradient cylinderShade(const QRectF &body)
{
    QLinearGradient shade(body.left(), 0, body.right(), 0);
    shade.setColorAt(0.0, QColor(0, 0, 0, 90));
    shade.setColorAt(0.28, QColor(255, 255, 255, 70));
    shade.setColorAt(0.45, QColor(255, 255, 255, 0));
    shade.setColorAt(0.85, QColor(0, 0, 0, 60));
    shade.setColorAt(1.0, QColor(0, 0, 0, 110));
    return shade;
}

// A film canister standing upright in the rectangle: spool knob, two caps and
// a striped body. The slot lip is drawn on the right when asked.
void drawCanister(QPainter &p, const QRectF &frame, bool slotRight)
{
    const qreal capHeight = frame.height() * 0.085;
    const qreal knobHeight = frame.height() * 0.07;
    const QRectF knob(frame.center().x() - frame.width() * 0.13, frame.top(), frame.width() * 0.26,
                      knobHeight + 4);
    const QRectF topCap(frame.left(), frame.top() + knobHeight, frame.width(), capHeight);
    const QRectF bottomCap(frame.left(), frame.bottom() - capHeight, frame.width(), capHeight);
    const QRectF body(frame.left() + frame.width() * 0.04, topCap.bottom() - 2, frame.width() * 0.92,
                      bottomCap.top() - topCap.bottom() + 4);

    p.setPen(Qt::NoPen);
    p.setBrush(kCap);
    p.drawRoundedRect(knob, knob.width() * 0.12, knob.width() * 0.12);
    p.setBrush(QColor(80, 78, 74));
    for (int rib = 1; rib < 6; ++rib) {
        const qreal x = knob.left() + knob.width() * rib / 6.0;
        p.drawRect(QRectF(x - 1.2, knob.top() + 2, 2.4, knob.height() - 4));
    }

    p.setBrush(kYellow);
    p.drawRect(body);
    const qreal band = body.height() / 9.0;
    const qreal stripesTop = body.top() + body.height() * 0.52;
    p.setBrush(kRed);
    p.drawRect(QRectF(body.left(), stripesTop, body.width(), band));
    p.setBrush(kCream);
    p.drawRect(QRectF(body.left(), stripesTop + band, body.width(), band * 0.6));
    p.setBrush(kTeal);
    p.drawRect(QRectF(body.left(), stripesTop + band * 1.6, body.width(), band));
    p.setBrush(cylinderShade(body));
    p.drawRect(body);

    for (const QRectF &cap : {topCap, bottomCap}) {
        p.setBrush(kCap);
        p.drawRoundedRect(cap, cap.height() * 0.35, cap.height() * 0.35);
        p.setBrush(cylinderShade(cap));
        p.drawRoundedRect(cap, cap.height() * 0.35, cap.height() * 0.35);
    }

    if (slotRight) {
        const QRectF lip(body.right() - body.width() * 0.1, body.top() + body.height() * 0.2,
                         frame.right() - body.right() + body.width() * 0.1, body.height() * 0.62);
        p.setBrush(kSlot);
        p.drawRoundedRect(lip, lip.width() * 0.35, lip.width() * 0.35);
        p.setBrush(QColor(70, 52, 40));
        p.drawRect(
            QRectF(lip.left() + lip.width() * 0.3, lip.top() + 6, lip.width() * 0.25, lip.height() - 12));
    }
}

// A strip of film leader lying horizontally: full width on the left, cut down
// to a rounded tongue on the right.
QPainterPath leaderOutline(const QRectF &strip, qreal tongueStart, qreal cutLength)
{
    const qreal tongueTop = strip.top() + strip.height() * 0.5;
    const qreal radius = (strip.bottom() - tongueTop) / 2;
    QPainterPath path;
    path.moveTo(strip.left(), strip.top());
    path.lineTo(tongueStart, strip.top());
    // The cut: a long curve from the full width down to the tongue.
    path.cubicTo(tongueStart + cutLength * 0.56, strip.top(), tongueStart + cutLength * 0.375, tongueTop,
                 tongueStart + cutLength, tongueTop);
    path.lineTo(strip.right() - radius, tongueTop);
    path.arcTo(QRectF(strip.right() - 2 * radius, tongueTop, 2 * radius, 2 * radius), 90, -180);
    path.lineTo(strip.left(), strip.bottom());
    path.closeSubpath();
    return path;
}

QImage productArtwork()
{
    QImage image = blank(512, 512);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The leader coming out of the slot, behind the canister's lip.
    const QRectF strip(300, 196, 200, 96);
    const QPainterPath leader = leaderOutline(strip, 372, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(kLeader);
    p.drawPath(leader);
    p.setBrush(QColor(20, 14, 10, 200));
    for (qreal x = 352; x + 14 < 372; x += 22)
        p.drawRoundedRect(QRectF(x, strip.top() + 8, 12, 14), 3, 3);
    for (qreal x = 352; x + 14 < strip.right() - 30; x += 22)
        p.drawRoundedRect(QRectF(x, strip.bottom() - 22, 12, 14), 3, 3);

    drawCanister(p, QRectF(112, 40, 260, 430), true);
    return image;
}

QImage canisterArtwork()
{
    QImage image = blank(202, 341);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawCanister(p, QRectF(8, 2, 192, 337), true);
    return image;
}

QImage leaderArtwork()
{
    QImage image = blank(960, 240);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF strip(0, 40, 952, 160);
    const qreal tongueStart = 600;
    const QPainterPath outline = leaderOutline(strip, tongueStart, 160);

    QLinearGradient base(0, strip.top(), 0, strip.bottom());
    base.setColorAt(0.0, kLeader.lighter(118));
    base.setColorAt(0.5, kLeader);
    base.setColorAt(1.0, kLeader.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawPath(outline);

    // Perforations along both edges, where the strip is full width; along the
    // lower edge only on the tongue.
    p.setBrush(QColor(14, 10, 8, 235));
    const QSizeF hole(26, 30);
    for (qreal x = 18; x + hole.width() < strip.right() - 90; x += 46) {
        if (x + hole.width() < tongueStart)
            p.drawRoundedRect(QRectF(QPointF(x, strip.top() + 12), hole), 5, 5);
        p.drawRoundedRect(QRectF(QPointF(x, strip.bottom() - 12 - hole.height()), hole), 5, 5);
    }
    // A faint fogged band along the middle, as on exposed leader.
    p.setBrush(QColor(255, 214, 160, 26));
    p.drawRect(QRectF(0, strip.top() + 56, tongueStart, 48));
    return image;
}

// The developing tank from above: a dark drum, the lid's rim and a reel
// whose spokes and film coil turn by frame / 60 of a turn.
QImage tankFrame(int frame)
{
    QImage image = blank(300, 300);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(150, 150);
    QRadialGradient drum(centre, 140);
    drum.setColorAt(0.0, QColor(70, 68, 66));
    drum.setColorAt(0.9, QColor(38, 36, 35));
    drum.setColorAt(1.0, QColor(20, 19, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(drum);
    p.drawEllipse(centre, 140, 140);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 116, 110), 6));
    p.drawEllipse(centre, 128, 128);

    p.translate(centre);
    p.rotate(frame * 6.0);
    // The film coiled on the reel, as a spiral of brown.
    QPainterPath coil;
    for (int i = 0; i <= 360 * 4; i += 5) {
        const double a = i * 3.14159265358979 / 180;
        const double r = 30 + 70.0 * i / (360 * 4);
        const QPointF q(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            coil.moveTo(q);
        else
            coil.lineTo(q);
    }
    p.setPen(QPen(kLeader, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(coil);
    // Three spokes and the hub; one spoke yellow so the turn is easy to see.
    for (int spoke = 0; spoke < 3; ++spoke) {
        p.setPen(QPen(spoke == 0 ? kYellow : QColor(190, 186, 178), 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, 0), QPointF(0, -112));
        p.rotate(120);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(0, 0), 24, 24);
    p.setBrush(kCap);
    p.drawEllipse(QPointF(0, 0), 10, 10);
    return image;
}

bool save(const QImage &image, const QString &folder, const char *name)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_branding <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = save(productArtwork(), folder, "halvex.png") &&
              save(canisterArtwork(), folder, "leader-canister.png") &&
              save(leaderArtwork(), folder, "leader-strip.png");
    const QString tankFolder = QDir(folder).filePath(QStringLiteral("tank"));
    QDir().mkpath(tankFolder);
    for (int frame = 0; ok && frame < 60; ++frame) {
        const QByteArray name = QStringLiteral("tank_%1.png").arg(frame, 3, 10, QLatin1Char('0')).toLatin1();
        ok = save(tankFrame(frame), tankFolder, name.constData());
    }
    return ok ? 0 : 1;
}
