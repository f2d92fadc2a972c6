/*
 * Builds the bordered print in a second buffer and swaps it in at the end, so the caller's pixels
 * and size change together or not at all. The canvas is filled with paper first; then either the
 * frame's picture is laid over it with the print multiplied in, or the print's rows are copied
 * into the middle.
 */
#include "engine/render/ExportBorder.h"

#include "engine/render/Composition.h"
#include "film/frames/FrameCompose.h"
#include "film/frames/FrameFit.h"
#include "film/frames/FrameRegistry.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace exportborder {

void applyBorder(unset::Buffer<float> &print, QSize &size, const Recipe::Border &border)
{
    if (border.style == Recipe::Border::None && border.frame.empty())
        return;
    const int width = size.width(), height = size.height();
    const Insets insets = borderInsets(border, width, height);
    const int cw = insets.left + width + insets.right, ch = insets.top + height + insets.bottom;
    if (cw <= 0 || ch <= 0)
        return;
    const float paper = border.color ? 0.0f : 1.0f;
    // Left unset: the paper below covers all of it before the print goes on.
    unset::Buffer<float> canvas(std::size_t(cw) * std::size_t(ch) * 4);
    for (std::size_t i = 0; i < canvas.size(); i += 4) {
        canvas[i] = canvas[i + 1] = canvas[i + 2] = paper;
        canvas[i + 3] = 1.0f;
    }
    auto printAt = [&](int x, int y) {
        return print.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    };

    PrintFrame frame;
    QImage framePicture;
    FramePlacement placement;
    // A frame name that is not found leaves framePicture null, so the print still gets its plain
    // border below.
    if (findFrame(border.frame, frame)) {
        placement = fitFrame(frame, width, height);
        framePicture = composeFrame(frame, placement.turned, placement.frameWidth, placement.frameHeight);
    }
    if (!framePicture.isNull()) {
        // This format fixes the byte order as R, G, B, A on every platform, which the f[c] reads
        // rely on.
        const QImage rgba = framePicture.convertToFormat(QImage::Format_RGBA8888);
        const auto &T = composition::srgbToLinearTable();
        const int px = placement.left, py = placement.top;
        // Shifts frame coordinates so that the print's origin in the frame lands on the insets:
        // with insets.left 100 and placement.left 120, ox is -20, frame column 120 falls on canvas
        // column 100 and the first 20 columns are skipped.
        const int ox = insets.left - px, oy = insets.top - py;
        for (int i = 0; i < rgba.height(); ++i) {
            const int cy = oy + i;
            if (cy < 0 || cy >= ch)
                continue;
            const std::uint8_t *line = rgba.constScanLine(i);
            for (int j = 0; j < rgba.width(); ++j) {
                const int cx = ox + j;
                if (cx < 0 || cx >= cw)
                    continue;
                float *out = canvas.data() + (std::size_t(cy) * std::size_t(cw) + std::size_t(cx)) * 4;
                const std::uint8_t *f = line + std::size_t(j) * 4;
                const int x = j - px, y = i - py;
                // Both tests are needed: the window may reach past the print, where printAt would
                // read outside its buffer.
                const bool overPrint =
                    placement.window.contains(j, i) && x >= 0 && x < width && y >= 0 && y < height;
                const float *p = overPrint ? printAt(x, y) : nullptr;
                for (int c = 0; c < 3; ++c)
                    out[c] = p ? p[c] * T[f[c]] : T[f[c]];
                out[3] = 1.0f;
            }
        }
    } else {
        // 16 bytes are one RGBA float pixel; the print's own alpha comes along here.
        for (int y = 0; y < height; ++y)
            std::memcpy(canvas.data() +
                            (std::size_t(y + insets.top) * std::size_t(cw) + std::size_t(insets.left)) * 4,
                        printAt(0, y), std::size_t(width) * 16);
    }
    print = std::move(canvas);
    size = QSize(cw, ch);
}

} // namespace exportborder
