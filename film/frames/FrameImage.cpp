/*
 * Decodes a frame image and finds the light opening in it by filling outwards from the centre
 * pixel. The search takes the RGB32 image that flattening produces, because it reads the scan
 * lines as raw 32-bit pixels. Window coordinates hold for the image as readFrameImage() returns
 * it, so later users should read the file the same way.
 */
#include "film/frames/FrameImage.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

QImage readFrameImage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage flattenOverWhite(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    // A null source has an empty size and ends here, before a painter is opened on it.
    if (flat.isNull())
        return flat;
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

namespace {

// Weighted brightness of at least 48 of 255.
bool isLight(QRgb pixel)
{
    // The weights add up to 8, and 8 * 48 = 384. Pure red (510) counts as light, pure blue (255)
    // does not.
    return 2 * qRed(pixel) + 5 * qGreen(pixel) + qBlue(pixel) >= 384;
}

} // namespace

QRect findFrameWindow(const QImage &flattened)
{
    const int w = flattened.width(), h = flattened.height();
    if (w < 1 || h < 1 || flattened.format() != QImage::Format_RGB32)
        return {};
    auto pixelAt = [&](int x, int y) {
        return reinterpret_cast<const QRgb *>(flattened.constScanLine(y))[x];
    };
    const int cx = w / 2, cy = h / 2;
    if (!isLight(pixelAt(cx, cy)))
        return {};

    // Fill over light pixels with 4-neighbours; an explicit stack keeps deep
    // fills off the call stack, and marking on push bounds it by the pixel count.
    std::vector<unsigned char> visited(std::size_t(w) * std::size_t(h), 0);
    std::vector<std::pair<int, int>> stack;
    auto push = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        unsigned char &seen = visited[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        if (seen || !isLight(pixelAt(x, y)))
            return;
        seen = 1;
        stack.emplace_back(x, y);
    };
    // The result is the bounding box of the filled area, so dark specks inside the window do not
    // split it.
    int minX = cx, maxX = cx, minY = cy, maxY = cy;
    push(cx, cy);
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        push(x - 1, y);
        push(x + 1, y);
        push(x, y - 1);
        push(x, y + 1);
    }
    // A light area that touches fewer than four edges is still taken as a window.
    if (minX == 0 && minY == 0 && maxX == w - 1 && maxY == h - 1)
        return {};
    // A longer side of 3000 gives 6 pixels, one of 1000 gives the minimum of 3. Both corners are
    // inclusive, so columns 300..2699 become 294..2705, and the intersection cuts off what falls
    // outside the image.
    const int margin = std::max(3, int(std::lround(0.002 * std::max(w, h))));
    return QRect(QPoint(minX - margin, minY - margin), QPoint(maxX + margin, maxY + margin)) &
           flattened.rect();
}
