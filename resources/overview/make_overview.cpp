// Draws the pictures of the features overview's slide art:
//   raw.jpg              760 x 505  a landscape with a large sky, flat and low in contrast
//   portra400.jpg, ektar100.jpg, velvia50.jpg, trix400.jpg, vision500t.jpg
//                        760 x 505  the same landscape, same framing, each in its stock's manner
//                                   (trix400 in black and white)
//   skymask.png          760 x 505  8-bit grey: the sky of raw.jpg white, the rest black
//   hdr-dark.jpg, hdr-bright.jpg, hdr-merged.jpg
//                        760 x 506  a bracket of one backlit scene: the dark frame holds the sky,
//                                   the bright one the ground, the merged one both
//   ss-full.jpg          760 x 507  a clean town picture full of small detail
//   ss-soft.jpg          520 x 311  one detail of ss-full enlarged from its few pixels (soft)
//   ss-sharp.jpg         520 x 389  the same detail drawn at the enlarged size (sharp)
//   streamdeck.jpg       720 x 392  a key controller: eight columns by four rows of lit keys
//   frame.png            751 x 521  a filed darkroom carrier: rough black edges on white
// Usage: make_overview <output folder>. Shapes only, every random choice from fixed seeds, so
// the pictures come out the same on every machine.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSceneWidth = 760;
constexpr int kSceneHeight = 505;

// The ridge line of the landscape at x (0..1), as a fraction of the height:
// two layers of hills from a fixed seed, the sky above the far one.
struct Ridges {
    std::vector<double> far, nearer;
};

Ridges makeRidges(int samples)
{
    QRandomGenerator random(7);
    Ridges ridges;
    double a = random.generateDouble() * 6, b = random.generateDouble() * 6;
    for (int i = 0; i <= samples; ++i) {
        const double x = double(i) / samples;
        ridges.far.push_back(0.50 - 0.08 * std::sin(x * 5.1 + a) - 0.05 * std::sin(x * 13.7 + b) -
                             0.012 * std::sin(x * 41.0));
        ridges.nearer.push_back(0.66 - 0.05 * std::sin(x * 3.3 + b) - 0.025 * std::sin(x * 17.0 + a));
    }
    return ridges;
}

QPainterPath below(const std::vector<double> &ridge, QSizeF size)
{
    QPainterPath path;
    path.moveTo(0, size.height());
    for (size_t i = 0; i < ridge.size(); ++i)
        path.lineTo(size.width() * double(i) / double(ridge.size() - 1), size.height() * ridge[i]);
    path.lineTo(size.width(), size.height());
    path.closeSubpath();
    return path;
}

// The landscape as the light left it: a deep blue sky with a low sun and
// clouds, blue far hills, green and ochre near fields, a dark tree line.
QImage landscape(const Ridges &ridges)
{
    QImage image(kSceneWidth, kSceneHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(kSceneWidth, kSceneHeight);
    QLinearGradient sky(0, 0, 0, size.height() * 0.6);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(200, 190, 170));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(560, 200), 120);
    sun.setColorAt(0, QColor(255, 240, 200, 230));
    sun.setColorAt(1, QColor(255, 220, 160, 0));
    p.fillRect(image.rect(), sun);
    QRandomGenerator random(11);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 26; ++i) {
        const double cx = random.bounded(kSceneWidth), cy = 40 + random.bounded(140);
        const double r = 20 + random.bounded(40);
        QRadialGradient cloud(QPointF(cx, cy), r);
        cloud.setColorAt(0, QColor(250, 250, 250, 150));
        cloud.setColorAt(1, QColor(250, 250, 250, 0));
        p.setBrush(cloud);
        p.drawEllipse(QPointF(cx, cy), r * 1.8, r);
    }
    QLinearGradient hills(0, size.height() * 0.38, 0, size.height() * 0.7);
    hills.setColorAt(0, QColor(70, 90, 120));
    hills.setColorAt(1, QColor(50, 70, 60));
    p.setBrush(hills);
    p.drawPath(below(ridges.far, size));
    QLinearGradient fields(0, size.height() * 0.6, 0, size.height());
    fields.setColorAt(0, QColor(90, 130, 50));
    fields.setColorAt(0.5, QColor(170, 140, 60));
    fields.setColorAt(1, QColor(110, 80, 40));
    p.setBrush(fields);
    p.drawPath(below(ridges.nearer, size));
    // A tree line along the near ridge and furrows across the field.
    for (int i = 0; i < 60; ++i) {
        const double x = random.bounded(kSceneWidth);
        const size_t at = size_t(x / kSceneWidth * double(ridges.nearer.size() - 1));
        const double y = size.height() * ridges.nearer[at];
        p.setBrush(QColor(30 + random.bounded(20), 50 + random.bounded(30), 25));
        p.drawEllipse(QPointF(x, y), 6 + random.bounded(8), 10 + random.bounded(10));
    }
    p.setPen(QPen(QColor(90, 60, 30, 90), 2));
    for (int i = 0; i < 14; ++i) {
        const double y = size.height() * (0.74 + 0.018 * i * (1 + 0.05 * i));
        p.drawLine(QPointF(0, y), QPointF(size.width(), y + 20 - 3 * i));
    }
    return image;
}

// Applies a function to every pixel of an RGB32 image.
QImage mapped(const QImage &source, const std::function<QRgb(int, int, int)> &tone)
{
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = tone(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
    }
    return out;
}

int clamp255(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

// A film-like rendering: contrast about mid grey, saturation, a colour cast.
QImage rendered(const QImage &scene, double contrast, double saturation, QColor cast, bool mono)
{
    return mapped(scene, [=](int r, int g, int b) {
        const double luma = 0.3 * r + 0.59 * g + 0.11 * b;
        double c[3] = {double(r), double(g), double(b)};
        for (double &v : c) {
            v = mono ? luma : luma + (v - luma) * saturation;
            v = 128 + (v - 128) * contrast;
        }
        c[0] += cast.red() - 128;
        c[1] += cast.green() - 128;
        c[2] += cast.blue() - 128;
        return qRgb(clamp255(c[0]), clamp255(c[1]), clamp255(c[2]));
    });
}

QImage skyMask(const Ridges &ridges)
{
    QImage mask(kSceneWidth, kSceneHeight, QImage::Format_RGB32);
    mask.fill(Qt::white);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(below(ridges.far, QSizeF(kSceneWidth, kSceneHeight)));
    }
    return mask.convertToFormat(QImage::Format_Grayscale8);
}

// A backlit street: bright sky, dark houses; stored in linear light so the
// bracket can be made by scaling.
QImage backlitScene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height() * 0.55);
    sky.setColorAt(0, QColor(120, 160, 230));
    sky.setColorAt(1, QColor(255, 220, 170));
    p.fillRect(image.rect(), sky);
    QRandomGenerator random(23);
    p.setPen(Qt::NoPen);
    double x = -10;
    while (x < size.width()) {
        const double w = 60 + random.bounded(70),
                     top = size.height() * (0.3 + 0.25 * random.generateDouble());
        p.setBrush(QColor(22 + random.bounded(15), 18 + random.bounded(10), 16));
        p.drawRect(QRectF(x, top, w, size.height()));
        p.setBrush(QColor(60, 50, 30));
        for (double wy = top + 14; wy < size.height() - 70; wy += 34)
            for (double wx = x + 10; wx < x + w - 18; wx += 24)
                p.drawRect(QRectF(wx, wy, 10, 16));
        x += w + 4;
    }
    p.setBrush(QColor(30, 28, 26));
    p.drawRect(QRectF(0, size.height() - 60, size.width(), 60));
    return image;
}

QImage exposed(const QImage &scene, double gain, double shadowLift)
{
    return mapped(scene, [=](int r, int g, int b) {
        auto one = [&](int v) {
            const double lin = std::pow(v / 255.0, 2.2) * gain;
            const double lifted = lin + shadowLift * (1 - lin) * std::exp(-lin * 12);
            return clamp255(255 * std::pow(std::min(1.0, lifted), 1 / 2.2));
        };
        return qRgb(one(r), one(g), one(b));
    });
}

// The bracket merged: the bright frame where it holds detail, the dark one
// where the bright one clips.
QImage merged(const QImage &dark, const QImage &bright)
{
    QImage out = bright.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *under = reinterpret_cast<const QRgb *>(dark.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const double level = qGray(line[x]) / 255.0;
            const double w = std::clamp((level - 0.75) / 0.2, 0.0, 1.0); // 0: keep the bright frame
            auto one = [&](int b, int d) { return clamp255((1 - w) * b * 0.85 + w * d * 1.1); };
            line[x] = qRgb(one(qRed(line[x]), qRed(under[x])), one(qGreen(line[x]), qGreen(under[x])),
                           one(qBlue(line[x]), qBlue(under[x])));
        }
    }
    return out;
}

// A town square seen from afar: rows of windows, roofs and signs, detailed
// enough that the enlarged crop shows what resolution brings.
void drawTown(QPainter &p, const QRectF &area)
{
    QRandomGenerator random(31);
    QLinearGradient sky(0, area.top(), 0, area.bottom());
    sky.setColorAt(0, QColor(150, 185, 220));
    sky.setColorAt(1, QColor(230, 220, 200));
    p.fillRect(area, sky);
    p.setPen(Qt::NoPen);
    const double unit = area.width() / 760.0;
    double x = area.left();
    const QColor walls[] = {QColor(200, 120, 80), QColor(220, 200, 150), QColor(170, 80, 60),
                            QColor(230, 225, 210), QColor(120, 140, 150)};
    int i = 0;
    while (x < area.right()) {
        const double w = (70 + random.bounded(40)) * unit;
        const double top = area.top() + area.height() * (0.18 + 0.2 * random.generateDouble());
        p.setBrush(walls[i++ % 5]);
        p.drawRect(QRectF(x, top, w, area.bottom() - top));
        p.setBrush(QColor(90, 40, 30));
        QPolygonF roof;
        roof << QPointF(x - 3 * unit, top) << QPointF(x + w / 2, top - 24 * unit)
             << QPointF(x + w + 3 * unit, top);
        p.drawPolygon(roof);
        for (double wy = top + 10 * unit; wy < area.bottom() - 40 * unit; wy += 22 * unit)
            for (double wx = x + 7 * unit; wx < x + w - 12 * unit; wx += 15 * unit) {
                p.setBrush(QColor(40, 50, 70));
                p.drawRect(QRectF(wx, wy, 8 * unit, 12 * unit));
                p.setBrush(QColor(240, 240, 230));
                p.drawRect(QRectF(wx + 3.5 * unit, wy, 1 * unit, 12 * unit));
                p.drawRect(QRectF(wx, wy + 5.5 * unit, 8 * unit, 1 * unit));
            }
        x += w;
    }
    p.setBrush(QColor(150, 140, 130));
    p.drawRect(QRectF(area.left(), area.bottom() - 36 * unit, area.width(), 36 * unit));
}

QImage town(QSize size, const QRectF &window)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The whole town is 760 units wide and 507 high; draw it so that the
    // window of it fills the image.
    const double sx = size.width() / window.width(), sy = size.height() / window.height();
    p.scale(sx, sy);
    p.translate(-window.topLeft());
    drawTown(p, QRectF(0, 0, 760, 507));
    return image;
}

QImage streamDeck()
{
    QImage image(720, 392, QImage::Format_RGB32);
    image.fill(QColor(18, 18, 18));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(36, 36, 38));
    p.drawRoundedRect(QRectF(4, 4, 712, 384), 26, 26);
    // Eight columns and four rows over the upper 80 % of the picture.
    const double cw = 720 / 8.0, ch = 392 * 0.2;
    const QColor keys[] = {QColor(250, 183, 0),   QColor(222, 140, 40), QColor(70, 140, 200),
                           QColor(40, 150, 80),   QColor(210, 70, 40),  QColor(140, 90, 200),
                           QColor(200, 200, 200), QColor(40, 170, 150)};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col) {
            const QRectF cell(col * cw + 9, row * ch + 9, cw - 18, ch - 18);
            p.setBrush(QColor(10, 10, 10));
            p.drawRoundedRect(cell, 8, 8);
            p.setBrush(keys[(row * 3 + col) % 8]);
            p.drawEllipse(cell.center(), cell.height() * 0.26, cell.height() * 0.26);
        }
    // Four dials along the bottom strip.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(QColor(60, 60, 64));
        p.drawEllipse(QPointF(120 + i * 160, 352), 26, 26);
        p.setBrush(QColor(90, 90, 96));
        p.drawEllipse(QPointF(120 + i * 160, 352), 16, 16);
    }
    return image;
}

// White paper inside a black carrier whose filed opening has rough edges.
QImage carrier()
{
    QImage image(751, 521, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(43);
    const QRectF opening(34, 30, 751 - 68, 521 - 60);
    QPolygonF edge;
    const int steps = 90;
    auto jitter = [&] { return (random.generateDouble() - 0.5) * 7; };
    for (int i = 0; i <= steps; ++i)
        edge << QPointF(opening.left() + opening.width() * i / steps, opening.top() + jitter());
    for (int i = 0; i <= steps; ++i)
        edge << QPointF(opening.right() + jitter(), opening.top() + opening.height() * i / steps);
    for (int i = steps; i >= 0; --i)
        edge << QPointF(opening.left() + opening.width() * i / steps, opening.bottom() + jitter());
    for (int i = steps; i >= 0; --i)
        edge << QPointF(opening.left() + jitter(), opening.top() + opening.height() * i / steps);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(edge);
    return image;
}

bool save(const QImage &image, const QString &path)
{
    const bool jpeg = path.endsWith(QLatin1String(".jpg"));
    if (image.save(path, jpeg ? "JPEG" : "PNG", jpeg ? 90 : -1))
        return true;
    std::fprintf(stderr, "make_overview: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_overview <output folder>\n");
        return 2;
    }
    QCoreApplication app(argc, argv); // the JPEG writer is a plugin
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    const Ridges ridges = makeRidges(190);
    const QImage scene = landscape(ridges);
    const QImage bright = backlitScene(QSize(760, 506));
    // The detail: a window of the town around its upper middle.
    const QRectF detail(330, 190, 130, 130 * 389.0 / 520.0);
    const QImage sharp = town(QSize(520, 389), detail);
    const QImage soft = town(QSize(130, 97), detail)
                            .scaled(520, 389, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .copy(0, 39, 520, 311);
    bool ok =
        save(rendered(scene, 0.62, 0.55, QColor(134, 130, 124), false), out.filePath("raw.jpg")) &&
        save(rendered(scene, 1.05, 0.95, QColor(148, 132, 112), false), out.filePath("portra400.jpg")) &&
        save(rendered(scene, 1.25, 1.35, QColor(140, 124, 116), false), out.filePath("ektar100.jpg")) &&
        save(rendered(scene, 1.35, 1.6, QColor(118, 132, 140), false), out.filePath("velvia50.jpg")) &&
        save(rendered(scene, 1.4, 0, QColor(128, 128, 128), true), out.filePath("trix400.jpg")) &&
        save(rendered(scene, 1.1, 0.8, QColor(112, 128, 150), false), out.filePath("vision500t.jpg")) &&
        save(skyMask(ridges), out.filePath("skymask.png")) &&
        save(exposed(bright, 0.45, 0), out.filePath("hdr-dark.jpg")) &&
        save(exposed(bright, 4.0, 0), out.filePath("hdr-bright.jpg")) &&
        save(merged(exposed(bright, 0.45, 0), exposed(bright, 4.0, 0)), out.filePath("hdr-merged.jpg")) &&
        save(town(QSize(760, 507), QRectF(0, 0, 760, 507)), out.filePath("ss-full.jpg")) &&
        save(soft, out.filePath("ss-soft.jpg")) && save(sharp, out.filePath("ss-sharp.jpg")) &&
        save(streamDeck(), out.filePath("streamdeck.jpg")) && save(carrier(), out.filePath("frame.png"));
    return ok ? 0 : 1;
}
