// Draws the print frames the program ships: scans of negative carriers, a
// black mask around a light window with slightly rough edges, and for 35 mm
// the film's sprocket holes. Seeded, so every build writes the same files.
// Their windows go beside them, so that the program need not scan the
// frames for them at each start.
//
// Usage: halvex_framegen <output folder>

#include "film/frames/FrameWindowIndex.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct Carrier {
    const char *name;
    QSize size;
    QRect window;
    bool sprockets;
};

// A small linear congruential generator: the edges come out the same every run.
class Rough {
public:
    explicit Rough(quint32 seed) : state(seed) {}
    int next(int spread)
    {
        state = state * 1664525u + 1013904223u;
        return int((state >> 16) % quint32(2 * spread + 1)) - spread;
    }

private:
    quint32 state;
};

QImage drawCarrier(const Carrier &carrier, quint32 seed)
{
    QImage image(carrier.size, QImage::Format_RGB32);
    image.fill(QColor(16, 15, 14));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor light(246, 242, 235);

    // The window, its edges filed a little unevenly.
    Rough rough(seed);
    const QRect w = carrier.window;
    QPainterPath edge;
    edge.moveTo(w.topLeft());
    for (int x = w.left(); x <= w.right(); x += 40)
        edge.lineTo(x, w.top() + rough.next(2));
    for (int y = w.top(); y <= w.bottom(); y += 40)
        edge.lineTo(w.right() + rough.next(2), y);
    for (int x = w.right(); x >= w.left(); x -= 40)
        edge.lineTo(x, w.bottom() + rough.next(2));
    for (int y = w.bottom(); y >= w.top(); y -= 40)
        edge.lineTo(w.left() + rough.next(2), y);
    edge.closeSubpath();
    painter.fillPath(edge, light);

    // 35 mm film shows its sprocket holes above and below the window.
    if (carrier.sprockets) {
        const int pitch = carrier.size.width() / 36;
        const QSizeF hole(pitch * 0.55, pitch * 0.75);
        for (int x = pitch / 2; x + hole.width() < carrier.size.width(); x += pitch) {
            for (const double y : {w.top() * 0.3, w.bottom() + (carrier.size.height() - w.bottom()) * 0.45}) {
                QPainterPath path;
                path.addRoundedRect(QRectF(QPointF(x, y), hole), hole.width() * 0.2, hole.width() * 0.2);
                painter.fillPath(path, QColor(200, 196, 190));
            }
        }
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: halvex_framegen <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const Carrier carriers[] = {
        {"35MM_Carrier", QSize(3000, 2200), QRect(300, 360, 2400, 1600), true},
        {"120_6x7_Carrier", QSize(2800, 2500), QRect(250, 250, 2300, 2000), false},
        {"120_6x6_Carrier", QSize(2600, 2600), QRect(250, 250, 2100, 2100), false},
    };
    quint32 seed = 20261213;
    FrameWindowIndex windows;
    for (const Carrier &carrier : carriers) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(carrier.name) + ".png");
        if (!drawCarrier(carrier, seed++).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        windows.put(path, scanFrameFile(path));
    }
    const QString index = QDir(folder).filePath(QString::fromLatin1(FrameWindowIndex::kShippedName));
    if (!windows.write(index)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(index));
        return 1;
    }
    return 0;
}
