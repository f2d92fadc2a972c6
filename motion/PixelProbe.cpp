/*
 * Reads one pixel of a decoded frame back as R'G'B' code values on a 10-bit scale, and turns a
 * highlight into an exposure correction in stops. A probe first checks the position and the plane
 * sizes, then works out black, white and chroma scaling from the frame's coding, and last undoes
 * the YCbCr matrix.
 */
#include "motion/ClipMetering.h"

#include "motion/VideoFrame.h"

#include <algorithm>
#include <cmath>

namespace {

struct Levels {
    double black, white, zero, span, divisor;
};

Levels levelsOf(const FrameCoding &c)
{
    const bool eight = c.bitDepth < 9;
    Levels l;
    l.white = c.fullRange ? (eight ? 255 : 1023) : (eight ? 235 : 940);
    l.black = c.fullRange ? 0 : (eight ? 16 : 64);
    l.zero = eight ? 128 : 512;
    l.span = c.fullRange ? l.white : (eight ? 224 : 896);
    // Samples deeper than 10 bits are brought down to the 10-bit scale: at 12 bits the divisor is
    // 4, so 3760 becomes 940.
    l.divisor = c.bitDepth > 10 ? std::ldexp(1.0, c.bitDepth - 10) : 1.0;
    return l;
}

// The probe without its bounds check; (x, y) inside the frame.
PixelCodes codesAt(const VideoFrame &f, const FrameCoding &c, const Levels &l, int x, int y)
{
    const int cx = c.chromaLayout == 2 ? x : x / 2;
    const int cy = c.chromaLayout == 0 ? y / 2 : y;
    const std::size_t ci = std::size_t(std::min(cy, f.chromaHeight - 1)) * std::size_t(f.chromaWidth) +
                           std::size_t(std::min(cx, f.chromaWidth - 1));
    const double yy = (f.y[std::size_t(y) * std::size_t(f.width) + std::size_t(x)] / l.divisor - l.black) /
                      (l.white - l.black);
    const double pb = (f.cb[ci] / l.divisor - l.zero) / l.span;
    const double pr = (f.cr[ci] / l.divisor - l.zero) / l.span;
    const double r = yy + 2 * (1 - c.kr) * pr;
    const double b = yy + 2 * (1 - c.kb) * pb;
    // Green is what remains of luma, so red and blue must be solved first.
    const double g = (yy - c.kr * r - c.kb * b) / (1 - c.kr - c.kb);
    auto code = [&](double v) { return c.fullRange ? 1023 * v : 64 + 876 * v; };
    return {code(r), code(g), code(b), true};
}

bool planesFit(const VideoFrame &f)
{
    return f.width > 0 && f.height > 0 && f.chromaWidth > 0 && f.chromaHeight > 0 &&
           f.y.size() >= std::size_t(f.width) * std::size_t(f.height) &&
           f.cb.size() >= std::size_t(f.chromaWidth) * std::size_t(f.chromaHeight) &&
           f.cr.size() >= std::size_t(f.chromaWidth) * std::size_t(f.chromaHeight);
}

} // namespace

PixelCodes probePixel(const VideoFrame &frame, const FrameCoding &coding, int x, int y)
{
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height || !planesFit(frame))
        return {};
    return codesAt(frame, coding, levelsOf(coding), x, y);
}

double autoExposureEV(double highlight, double range)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(highlight > 0))
        return 0;
    const double ev = range - 0.5 - std::log2(highlight / 0.18);
    if (!std::isfinite(ev))
        return 0;
    // Only darkens, by at most 2 stops: highlight 5.76 with range 4 gives 4 - 0.5 - 5 = -1.5,
    // returned as -1.05.
    return std::max(-2.0, 0.7 * std::min(ev, 0.0));
}
