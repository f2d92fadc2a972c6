/*
 * Prepares a frame file for laying round a picture by reading it, flattening it over white,
 * brightening its paper, turning it and scaling it. The order matters: the frame's window is given
 * in pixels of the unturned, unscaled image, so the paper has to be measured before the other two
 * steps.
 */
#include "film/frames/FrameCompose.h"

#include "film/frames/FrameImage.h"

#include <QTransform>

#include <algorithm>
#include <array>

namespace {

// Scales every channel so the middle of the window becomes white; a gain
// never exceeds 255 / 64, so a dark window is not blown up.
void neutralisePaper(QImage &image, const QRect &window)
{
    // Leaves out a fifth on each side, away from the rough edges: a 2400 x 1600 window at (300,
    // 360) is sampled over 1440 x 960 at (780, 680). The intersection keeps the raw scan-line
    // reads inside the image.
    const QRect region =
        QRect(window.x() + window.width() / 5, window.y() + window.height() / 5,
              window.width() - 2 * (window.width() / 5), window.height() - 2 * (window.height() / 5)) &
        image.rect();
    std::array<qint64, 3> sums{};
    qint64 count = 0;
    for (int y = region.top(); y <= region.bottom(); y += 4) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = region.left(); x <= region.right(); x += 4) {
            sums[0] += qRed(line[x]);
            sums[1] += qGreen(line[x]);
            sums[2] += qBlue(line[x]);
            ++count;
        }
    }
    // An empty region leaves the image as it is and avoids dividing by zero.
    if (count == 0)
        return;
    std::array<double, 3> gains{};
    // A mean of 246 gives a gain of about 1.037; a mean of 40 counts as 64 and gives about 3.98.
    for (int c = 0; c < 3; ++c)
        gains[c] = 255.0 / std::max(64.0, double(sums[c]) / double(count));
    if (std::none_of(gains.begin(), gains.end(), [](double gain) { return gain > 1.001; }))
        return;
    auto scaled = [](int value, double gain) { return std::min(255, int(value * gain + 0.5)); };
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(scaled(qRed(p), gains[0]), scaled(qGreen(p), gains[1]),
                            scaled(qBlue(p), gains[2]), 255);
        }
    }
}

} // namespace

QImage composeFrame(const PrintFrame &frame, bool turned, int width, int height)
{
    const QImage read = readFrameImage(frame.path);
    if (height < 1 || read.isNull() || width < 1)
        return {};
    QImage image = flattenOverWhite(read);
    if (image.isNull())
        return {};
    neutralisePaper(image, frame.window);
    // A quarter turn moves whole pixels, so the fast mode loses nothing.
    if (turned)
        image = image.transformed(QTransform().rotate(90), Qt::FastTransformation);
    // Width and height were rounded separately, so the aspect may be slightly off and must not be
    // enforced.
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
