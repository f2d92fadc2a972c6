/*
 * Works on RGBA float images in place, splitting the rows or pixels over the worker pool.
 * reductionFactor, blockMeanPass and gainSpreadPass belong together: the same factor must shrink
 * the picture and spread the gains computed on the small copy, or the gains land on the wrong
 * pixels. The other passes stand alone.
 */
#include "engine/render/Passes.h"

#include "engine/scene/ScenePieces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace passes {

void luminanceGainPass(float *rgba, std::size_t pixels, const float *before, const float *asked)
{
    workers::forSpans(pixels, scenepieces::count(), scenepieces::count(),
                      [&](std::size_t first, std::size_t end) {
                          for (std::size_t i = first; i < end; ++i) {
                              const float b = before[i];
                              // A luminance of 0.1 asked to be 0.3 gives a gain of 3; asked to be
                              // 0 it gives 0.05, not black. The threshold also avoids dividing by
                              // zero.
                              const float gain = b > 1e-7f ? std::clamp(asked[i] / b, 0.05f, 20.0f) : 1.0f;
                              float *p = rgba + i * 4;
                              p[0] *= gain;
                              p[1] *= gain;
                              p[2] *= gain;
                          }
                      });
}

int reductionFactor(int w, int h)
{
    // A long side of 6000 gives 8.57, rounded to 9; one of 700 gives 1, raised to 2.
    return std::max(2, int(std::lround(double(std::max(w, h)) / 700.0)));
}

void blockMeanPass(const float *rgba, int w, int h, int f, float *reduced, int rw, int rh)
{
    // Holds for blocks over the edge too, since clamped positions repeat the edge pixel and each
    // block still sums f x f samples.
    const float scale = 1.0f / float(f * f);
    workers::forPieces(rh, scenepieces::count(), scenepieces::count(), [&](int first, int end) {
        for (int ry = first; ry < end; ++ry)
            for (int rx = 0; rx < rw; ++rx) {
                float sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < f; ++j) {
                    // Matters when the picture is smaller than one block. With rw = w / f, the
                    // pixels left over at the right and bottom enter no block: 6000 columns at f =
                    // 9 make 666 blocks and leave 6 out.
                    const int y = std::min(ry * f + j, h - 1);
                    for (int i = 0; i < f; ++i) {
                        const int x = std::min(rx * f + i, w - 1);
                        const float *p = rgba + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                        for (int c = 0; c < 4; ++c)
                            sum[c] += p[c];
                    }
                }
                float *q = reduced + (std::size_t(ry) * std::size_t(rw) + std::size_t(rx)) * 4;
                for (int c = 0; c < 4; ++c)
                    q[c] = sum[c] * scale;
            }
    });
}

// Needs a map of at least one cell each way, as the clamp in tap has no valid range otherwise.
void gainSpreadPass(float *rgba, int w, int h, int f, const float *gains, int rw, int rh)
{
    struct Tap {
        int i0, i1;
        float t;
    };
    auto tap = [f](int i, int cells) {
        // Maps a pixel's centre to cell centres. With f = 9, pixel 4 gives 0, the middle of cell
        // 0, and pixel 9 gives 0.556, a little past halfway to cell 1. The clamp holds the
        // outermost gain flat beyond the last centres.
        const float s = std::clamp((float(i) + 0.5f) / float(f) - 0.5f, 0.0f, float(cells - 1));
        const int i0 = int(std::floor(s));
        return Tap{i0, std::min(i0 + 1, cells - 1), s - float(i0)};
    };
    // The column taps are the same for every row, so they are worked out once and only read by the
    // workers.
    std::vector<Tap> columns(std::size_t(std::max(0, w)));
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = tap(x, rw);
    workers::forPieces(h, scenepieces::count(), scenepieces::count(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const Tap ty = tap(y, rh);
            const float *g0 = gains + std::size_t(ty.i0) * std::size_t(rw);
            const float *g1 = gains + std::size_t(ty.i1) * std::size_t(rw);
            float *p = rgba + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w; ++x, p += 4) {
                const Tap &tx = columns[std::size_t(x)];
                const float top = (1 - tx.t) * g0[tx.i0] + tx.t * g0[tx.i1];
                const float bottom = (1 - tx.t) * g1[tx.i0] + tx.t * g1[tx.i1];
                const float g = (1 - ty.t) * top + ty.t * bottom;
                p[0] *= g;
                p[1] *= g;
                p[2] *= g;
            }
        }
    });
}

void mixedPass(float *rgba, int w, int h, const tone::HazeEstimate *estimate, double amount,
               const ColorMixer *mixer)
{
    const bool mixing = mixer && mixer->active;
    if (!estimate && !mixing)
        return;
    workers::forInterleaved(h, scenepieces::count(), scenepieces::count(), [&](int y) {
        float *row = rgba + std::size_t(y) * std::size_t(w) * 4;
        if (estimate)
            tone::removeHaze(*estimate, amount, row, 4, 0, y, w, w, h);
        if (mixing)
            mixer->apply(row, 4, w);
    });
}

// The fetcher keeps the bare pointer, not a copy: the image must outlive it and keep its width. A
// count of 0 or less copies nothing, and 16 is the bytes of one RGBA pixel.
PixelFetch sceneFetcher(const float *rgba, int width)
{
    return [rgba, width](int x, int y, int count, float *out) {
        if (count > 0)
            std::memcpy(out, rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4,
                        std::size_t(count) * 16);
    };
}

} // namespace passes
