/*
 * Builds the affine map from source pixels to the framed output and resamples pictures through it.
 * The GeometryMap constructor composes mirror, quarter turns, rotation about the centre and the
 * crop's shift in that order, then inverts the result. Resampling goes backwards: for each output
 * pixel it asks the inverse map where to read in the source. It copies rows directly when the map
 * is only a whole-pixel shift, and otherwise blends four neighbours in parallel row ranges.
 */
#include "recipe/GeometryMap.h"

#include "recipe/FrameGeometryMath.h"
#include "recipe/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

PointD Affine2D::apply(PointD p) const
{
    return {matrix[0] * p.x + matrix[2] * p.y + offset[0], matrix[1] * p.x + matrix[3] * p.y + offset[1]};
}

Affine2D Affine2D::after(const Affine2D &first) const
{
    const auto &m = matrix;
    const auto &f = first.matrix;
    Affine2D out;
    out.matrix = {m[0] * f[0] + m[2] * f[1], m[1] * f[0] + m[3] * f[1], m[0] * f[2] + m[2] * f[3],
                  m[1] * f[2] + m[3] * f[3]};
    // The first map's offset passes through this whole map, its own offset included.
    const PointD o = apply({first.offset[0], first.offset[1]});
    out.offset = {o.x, o.y};
    return out;
}

Affine2D Affine2D::inverted() const
{
    const auto &m = matrix;
    // The determinant must not be 0; the mirrors, turns and rotations composed here have 1 or -1.
    const double det = m[0] * m[3] - m[2] * m[1];
    Affine2D out;
    out.matrix = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
    // out.offset is still zero at this point, so only the inverse matrix acts on the negated
    // offset.
    const PointD o = out.apply({-offset[0], -offset[1]});
    out.offset = {o.x + 0.0, o.y + 0.0}; // + 0.0 turns a negative zero into 0
    return out;
}

namespace {

Affine2D translation(double x, double y)
{
    return Affine2D{{1, 0, 0, 1}, {x, y}};
}

// Holds edges and not sizes; x1 and y1 lie just past the last pixel.
struct Window {
    double x0, y0, x1, y1;
};

// The crop in the straightened turned picture, in whole pixels.
Window cropWindow(const FrameGeometry &geometry, double wc, double hc)
{
    const QRectF r = geometry::cropRect(geometry, {wc, hc});
    // A degenerate crop (from absurd stored values) frames the whole picture.
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
        !std::isfinite(r.height()))
        return {0, 0, wc, hc};
    if (geometry.straighten != 0) {
        // Only whole pixels that lie inside the rotated picture.
        return {std::max(0.0, std::ceil(r.x() - 1e-6)), std::max(0.0, std::ceil(r.y() - 1e-6)),
                std::min(wc, std::floor(r.x() + r.width() + 1e-6)),
                std::min(hc, std::floor(r.y() + r.height() + 1e-6))};
    }
    // Without rotation the nearest whole pixel is enough: 10.4 to 20.6 becomes 10 to 21.
    return {std::max(0.0, std::round(r.x())), std::max(0.0, std::round(r.y())),
            std::min(wc, std::round(r.x() + r.width())), std::min(hc, std::round(r.y() + r.height()))};
}

// Keeps the output of the crop's aspect even after the window was trimmed to
// whole pixels.
void snapToAspect(Window &win, double d)
{
    if (!std::isfinite(d) || !(d > 0))
        return;
    const double w = win.x1 - win.x0;
    const double h = win.y1 - win.y0;
    // Trims only one side and does not grow the other, so the window stays in the picture. With d
    // = 1.5, 3001 x 2000 loses a column, and 3000 x 2001 passes this test and loses a row below.
    // An odd surplus pixel comes off the far edge.
    const double q = std::round(h * d);
    if (q < w) {
        const double width = std::max(1.0, q);
        win.x0 += std::floor((w - width) / 2);
        win.x1 = win.x0 + width;
        return;
    }
    const double r = std::round(w / d);
    if (h > r) {
        const double height = std::max(1.0, r);
        win.y0 += std::floor((h - height) / 2);
        win.y1 = win.y0 + height;
    }
}

} // namespace

// Every step is composed as the new transform after the map so far, so the order of the statements
// is the order in which a source point is transformed.
GeometryMap::GeometryMap(const FrameGeometry &geometry, int width, int height, bool uncropped)
    : sourceWidth(width), sourceHeight(height)
{
    const double W = width, H = height;
    Affine2D map;
    if (geometry.mirrored)
        map = Affine2D{{-1, 0, 0, 1}, {W, 0}};

    double wc = W, hc = H;
    for (int turn = 0; turn < geometry::quarterTurnCount(geometry); ++turn) {
        // Sends (x, y) to (hc - y, x), so the bottom left corner becomes the top left. hc must be
        // the height before this turn, so the swap comes afterwards.
        map = Affine2D{{0, 1, -1, 0}, {hc, 0}}.after(map); // clockwise
        std::swap(wc, hc);
    }
    turnedWidth = wc;
    turnedHeight = hc;

    const double theta = geometry::straightenRadians(geometry.straighten);
    const double c = std::cos(theta), s = std::sin(theta);
    const Affine2D rotation{{c, s, -s, c}, {0, 0}};
    // Moves the centre to the origin, rotates and moves it back. As y points down, a positive
    // angle turns clockwise.
    map = translation(wc / 2, hc / 2).after(rotation.after(translation(-wc / 2, -hc / 2).after(map)));

    Window win{0, 0, wc, hc};
    if (!uncropped) {
        win = cropWindow(geometry, wc, hc);
        // A window over the whole picture is not snapped, so rounding the ratio cannot cost it a
        // row or column. Free has no ratio, so the test for it also guards the dereference.
        const bool whole = win.x0 == 0 && win.y0 == 0 && win.x1 == wc && win.y1 == hc;
        if (!whole && geometry.aspect != CropAspect::Free)
            snapToAspect(win, *geometry::aspectRatio(geometry, {wc, hc}));
    }

    cropX = win.x0;
    cropY = win.y0;
    outputWidth = std::max(1.0, win.x1 - win.x0);
    outputHeight = std::max(1.0, win.y1 - win.y0);
    // The crop's corner becomes the output's origin; inverse must be taken after this shift.
    forward = translation(-cropX, -cropY).after(map);
    inverse = forward.inverted();
    // Uses the reduced count, so four stored quarter turns still count as none.
    identity = geometry::quarterTurnCount(geometry) == 0 && !geometry.mirrored && geometry.straighten == 0 &&
               cropX == 0 && cropY == 0 && outputWidth == W && outputHeight == H;
}

PointD GeometryMap::toOutput(PointD p) const
{
    // The result is not clamped: a source point outside the crop lands outside the output.
    return forward.apply({p.x * sourceWidth, p.y * sourceHeight});
}

PointD GeometryMap::toSource(PointD q) const
{
    const PointD p = inverse.apply(q);
    return {p.x / std::max(1.0, sourceWidth), p.y / std::max(1.0, sourceHeight)};
}

namespace {

// Writes only rows rowBegin to rowEnd - 1, so separate ranges can run at once. W and H must be at
// least 1, or the clamps below would have reversed bounds.
void sampleRows(const GeometryMap &map, const float *src, int W, int H, double scale, float *out,
                int outWidth, int rowBegin, int rowEnd)
{
    const auto &m = map.inverse.matrix;
    const auto &o = map.inverse.offset;
    for (int i = rowBegin; i < rowEnd; ++i) {
        const double qy = (i + 0.5) / scale;
        float *row = out + size_t(i) * outWidth * 4;
        for (int j = 0; j < outWidth; ++j) {
            // The 0.5 here takes the pixel's centre, and the - 0.5 below turns a position into a
            // pixel index. At scale 0.5 with an identity map, j = 0 gives qx = 1 and x = 0.5, the
            // mean of pixels 0 and 1.
            const double qx = (j + 0.5) / scale;
            // Clamped first so the conversion to int stays defined; the
            // neighbours are clamped to the picture anyway.
            const double x = std::clamp(m[0] * qx + m[2] * qy + o[0] - 0.5, -2.0, W + 1.0);
            const double y = std::clamp(m[1] * qx + m[3] * qy + o[1] - 0.5, -2.0, H + 1.0);
            const double fx0 = std::floor(x), fy0 = std::floor(y);
            const float fx = float(x - fx0), fy = float(y - fy0);
            // Clamping both neighbours repeats the border pixel for positions beyond the edge.
            const int xa = std::clamp(int(fx0), 0, W - 1), xb = std::clamp(int(fx0) + 1, 0, W - 1);
            const int ya = std::clamp(int(fy0), 0, H - 1), yb = std::clamp(int(fy0) + 1, 0, H - 1);
            const float *p00 = src + (size_t(ya) * W + xa) * 4;
            const float *p01 = src + (size_t(ya) * W + xb) * 4;
            const float *p10 = src + (size_t(yb) * W + xa) * 4;
            const float *p11 = src + (size_t(yb) * W + xb) * 4;
            for (int k = 0; k < 4; ++k) {
                const float top = p00[k] + (p01[k] - p00[k]) * fx;
                const float bottom = p10[k] + (p11[k] - p10[k]) * fx;
                row[j * 4 + k] = top + (bottom - top) * fy;
            }
        }
    }
}

} // namespace

unset::Buffer<float> resampleThroughGeometry(const GeometryMap &map, std::span<const float> rgba,
                                             int maxLongSide, int &outWidth, int &outHeight)
{
    const int w = int(map.outputWidth);
    const int h = int(map.outputHeight);
    // A long side below one pixel would divide by zero below.
    const double scale = std::min(1.0, double(std::max(1, maxLongSide)) / std::max({w, h, 1}));
    // The scale is at most 1, so nothing is enlarged: 6000 x 4000 with a limit of 1500 gives 1500
    // x 1000. A very thin picture keeps at least one pixel.
    outWidth = std::max(1, int(std::lround(w * scale)));
    outHeight = std::max(1, int(std::lround(h * scale)));
    unset::Buffer<float> out(size_t(outWidth) * outHeight * 4, 0.0f);

    const int W = std::max(0, int(map.sourceWidth));
    const int H = std::max(0, int(map.sourceHeight));
    if (rgba.size() < size_t(W) * H * 4)
        throw std::runtime_error("The picture is smaller than the size it was framed for.");
    // An empty source leaves the output all zeros.
    if (W == 0 || H == 0)
        return out;

    const auto &m = map.inverse.matrix;
    const double ox = map.inverse.offset[0], oy = map.inverse.offset[1];
    // With no scaling and a whole-pixel shift, each sample would fall exactly on one source pixel,
    // so copying gives the same picture. The bounds keep the copied rows inside the source.
    const bool plainCopy = scale == 1 && m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 &&
                           ox == std::floor(ox) && oy == std::floor(oy) && ox >= 0 && oy >= 0 &&
                           ox + outWidth <= W && oy + outHeight <= H;
    if (plainCopy) {
        for (int i = 0; i < outHeight; ++i)
            std::memcpy(out.data() + size_t(i) * outWidth * 4,
                        rgba.data() + ((size_t(oy) + i) * W + size_t(ox)) * 4,
                        size_t(outWidth) * 4 * sizeof(float));
        return out;
    }

    parallel::ranges(outHeight, parallel::threadCount(outHeight, 16, 1), [&](int begin, int end) {
        sampleRows(map, rgba.data(), W, H, scale, out.data(), outWidth, begin, end);
    });
    return out;
}

std::pair<int, int> fitWithin1024(int width, int height)
{
    const int longSide = std::max(width, height);
    if (longSide > 1024) {
        const double f = 1024.0 / longSide;
        // Fractions are cut off: 4096 x 3 gives 1024 x 0, and the return raises the 0 to 1.
        width = int(width * f);
        height = int(height * f);
    }
    return {std::max(1, width), std::max(1, height)};
}
