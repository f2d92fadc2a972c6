/*
 * Hands rectangles of RGBA float pixels to the retouching code through a row-fetching callback,
 * and holds the blur and log luminance it measures with.
 */
#include "ops/retouch/PixelFetcher.h"

#include "ops/hdr/PlaneHelpers.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace retouch {

PixelRegion fetchRegion(int x0, int y0, int width, int height, int W, int H, const PixelFetcher &fetch)
{
    PixelRegion r;
    r.x0 = x0;
    r.y0 = y0;
    r.width = width;
    r.height = height;
    if (width <= 0 || height <= 0 || W <= 0 || H <= 0)
        return r;
    r.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    // The callback is asked only for columns and rows inside the picture; the region's outer parts
    // repeat the edge pixels. With x0 = -2 and width 5 in a wide picture, columns 0 to 2 are
    // fetched and laid out as 0, 0, 0, 1, 2.
    const int xs = std::clamp(x0, 0, W - 1);
    const int xe = std::clamp(x0 + width - 1, 0, W - 1);
    std::vector<float> scratch(std::size_t(xe - xs + 1) * 4);
    for (int j = 0; j < height; ++j) {
        const int y = std::clamp(y0 + j, 0, H - 1);
        fetch(xs, y, xe - xs + 1, scratch.data());
        float *row = r.pixels.data() + std::size_t(j) * std::size_t(width) * 4;
        for (int i = 0; i < width; ++i) {
            const int from = std::clamp(x0 + i, 0, W - 1) - xs;
            std::memcpy(row + std::size_t(i) * 4, scratch.data() + std::size_t(from) * 4, 4 * sizeof(float));
        }
    }
    return r;
}

PixelFetcher arrayFetcher(const float *pixels, int W)
{
    // Captures the pointer, not the pixels: the array must outlive the fetcher, and the caller
    // must keep to its bounds.
    return [pixels, W](int x, int y, int count, float *out) {
        std::memcpy(out, pixels + (std::size_t(y) * std::size_t(W) + std::size_t(x)) * 4,
                    std::size_t(count) * 4 * sizeof(float));
    };
}

void boxBlur3(std::vector<float> &plane, int width, int height, int radius)
{
    // The merge's blur, with the same border rule, kept on the caller's thread.
    if (radius >= 1)
        hdr::boxBlurOnCallingThread(plane, width, height, radius);
}

float logLuminance(const float *rgba)
{
    // The floor keeps the logarithm finite for black and negative pixels, at about -11.5.
    return std::log(std::max(0.00001f, maths::luminance<float>(rgba[0], rgba[1], rgba[2])));
}

} // namespace retouch
