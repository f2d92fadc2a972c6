/*
 * Sharpens an RGBA float picture in place by comparing each pixel's gamma-encoded luminance with a
 * 3 x 3 blur of it. Three passes share the worker pool: luminance, horizontal blur, then vertical
 * blur with the gain. Each must finish before the next starts, as the last one reads rows above
 * and below that another worker may have made. Pixels are written only there, from the stored
 * luminance, so sharpened values never feed the blur.
 */
#include "io/OutputSharpening.h"

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

void sharpenForOutput(std::span<float> pixels, QSize size, int kind)
{
    const int width = size.width();
    const int height = size.height();
    if (width < 3 || height < 3 || kind <= 0 || pixels.size() != size_t(width) * size_t(height) * 4)
        return;
    const float strength = kind == 1 ? 0.4f : kind == 2 ? 0.7f : 1.1f;
    const size_t count = size_t(width) * size_t(height);
    // Left unset: the first two passes write every value of each.
    unset::Buffer<float> luma(count);
    unset::Buffer<float> across(count);

    workers::forPieces(height, workers::poolSizeUpTo(16), 0, [&](int first, int end) {
        for (size_t i = size_t(first) * width; i < size_t(end) * width; ++i) {
            const float *p = pixels.data() + i * 4;
            const float y = (0.2126f * p[0] + 0.7152f * p[1]) + 0.0722f * p[2];
            luma[i] = std::pow(std::max(0.0f, y), 1.0f / 2.2f);
        }
    });
    workers::forPieces(height, workers::poolSizeUpTo(16), 0, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const float *row = luma.data() + size_t(y) * width;
            float *out = across.data() + size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                // At the left and right edge the pixel itself replaces the missing neighbour, so
                // the weights still add up to 1.
                const float left = row[std::max(x - 1, 0)];
                const float right = row[std::min(x + 1, width - 1)];
                out[x] = (left + right) * 0.1663f + row[x] * 0.6674f;
            }
        }
    });
    workers::forPieces(height, workers::poolSizeUpTo(16), 0, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const float *above = across.data() + size_t(std::max(y - 1, 0)) * width;
            const float *here = across.data() + size_t(y) * width;
            const float *below = across.data() + size_t(std::min(y + 1, height - 1)) * width;
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                const float l = luma[i];
                // Near-black pixels stay as they are, which also keeps the division by l away from
                // zero.
                if (!(l >= 0.0001f))
                    continue;
                const float blur = (above[x] + below[x]) * 0.1663f + here[x] * 0.6674f;
                const float d = std::clamp((l - blur) * strength, -0.12f, 0.12f);
                // The power 2.2 turns the ratio of encoded values into a gain for linear ones: l
                // 0.5, blur 0.4 and strength 0.7 give d 0.07, ratio 1.14 and gain about 1.33.
                const float gain = std::clamp(std::pow(std::max(0.0f, l + d) / l, 2.2f), 0.25f, 4.0f);
                float *p = pixels.data() + i * 4;
                p[0] *= gain;
                p[1] *= gain;
                p[2] *= gain;
            }
        }
    });
}
