/*
 * Works out how large a frame becomes when its window is fitted to a picture, and how many pixels
 * the frame and the border style add on each side. borderInsets() starts from frameInsets(), which
 * looks the frame up by name and passes it to fitFrame(); the style is then measured on the framed
 * size. It is arithmetic throughout, and no image is read.
 */
#include "film/frames/FrameFit.h"

#include "film/frames/FrameRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

std::int32_t rounded(double value)
{
    return std::int32_t(std::lround(value));
}

} // namespace

FramePlacement fitFrame(const PrintFrame &frame, int w, int h)
{
    if (w <= 0 || h <= 0 || frame.window.isEmpty())
        return {};
    double ww = frame.window.width(), wh = frame.window.height();
    double x0 = frame.window.x(), y0 = frame.window.y();
    double fw = frame.size.width(), fh = frame.size.height();
    double a = ww / wh;
    const double p = double(w) / double(h);

    FramePlacement placement;
    // Windows within 0.04 of square are never turned. A 2400 x 1600 window (1.5) is turned for a
    // 1000 x 1500 picture, and also for a square one, because 1 does not count as wide.
    placement.turned = std::abs(a - 1) > 0.04 && (a > 1) != (p > 1);
    if (placement.turned) { // turned 90 degrees clockwise
        // A clockwise turn makes the old bottom edge the left one. In a 3000 x 2200 frame with its
        // window at (300, 360), 2400 x 1600, the new corner is (240, 300).
        const double turnedX = fh - (y0 + wh);
        y0 = x0;
        x0 = turnedX;
        std::swap(fw, fh);
        std::swap(ww, wh);
        a = ww / wh;
    }
    // The fitted window keeps the window's aspect and lies inside the picture.
    const double B = p > a ? ww * h / wh : double(w);
    const double A = p > a ? double(h) : wh * w / ww;
    // One scale serves both axes. That same frame, unturned, under a 4000 x 2000 picture gives B =
    // 3000, A = 2000 and C = 1.25.
    const double C = B / ww;
    placement.frameWidth = rounded(fw * C);
    placement.frameHeight = rounded(fh * C);
    placement.window = QRect(rounded(x0 * C), rounded(y0 * C), rounded(B), rounded(A));
    // Half of what the picture extends past the window; in that case I = 500, so left = 375 - 500
    // = -125.
    const std::int32_t I = rounded((w - B) * 0.5), K = rounded((h - A) * 0.5);
    placement.left = placement.window.x() - I;
    placement.top = placement.window.y() - K;
    // Found by subtraction rather than rounded separately, so left + w + right is exactly
    // frameWidth.
    placement.right = placement.frameWidth - placement.left - w;
    placement.bottom = placement.frameHeight - placement.top - h;
    return placement;
}

Insets frameInsets(const Recipe::Border &border, int w, int h)
{
    PrintFrame frame;
    if (!findFrame(border.frame, frame))
        return {};
    const FramePlacement placement = fitFrame(frame, w, h);
    return {placement.left, placement.top, placement.right, placement.bottom};
}

Insets borderInsets(const Recipe::Border &border, int w, int h)
{
    const Insets framed = frameInsets(border, w, h);
    const std::int64_t fw = std::int64_t(w) + framed.left + framed.right;
    const std::int64_t fh = std::int64_t(h) + framed.top + framed.bottom;
    const double L = double(std::max(fw, fh));
    Insets style;
    switch (border.style) {
    case Recipe::Border::Thin:
        style = {rounded(0.02 * L), rounded(0.02 * L), rounded(0.02 * L), rounded(0.02 * L)};
        break;
    case Recipe::Border::Gallery:
        // The bottom is wider: with L = 4000 it gets 440 pixels, the other sides 320.
        style = {rounded(0.08 * L), rounded(0.08 * L), rounded(0.08 * L), rounded(0.11 * L)};
        break;
    case Recipe::Border::Square: {
        // An S x S square, any odd pixel on the right or at the bottom.
        const std::int64_t S = std::llround(L / 0.92);
        // The longer side takes 92% of the square. For 920 x 601, S is 1000, top 199, bottom 200,
        // and left and right 40 each.
        style.top = std::int32_t((S - fh) / 2);
        style.left = std::int32_t((S - fw) / 2);
        style.right = std::int32_t(S - fw - style.left);
        style.bottom = std::int32_t(S - fh - style.top);
        break;
    }
    default:
        break;
    }
    return {framed.left + style.left, framed.top + style.top, framed.right + style.right,
            framed.bottom + style.bottom};
}
