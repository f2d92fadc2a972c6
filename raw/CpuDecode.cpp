// The CPU decode: a plan becomes the decoded picture in working RGB.
//
// The picture is demosaiced straight into the RGBA result when nothing after
// the demosaic changes its size or turns it a quarter; otherwise into a
// three-float working picture that the turn or the reduction writes into the
// result. A demosaic by name while planning writes the same layout, so no
// stage copies the picture only to change its layout.

#include "ops/detail/CaptureSharpen.h"
#include "ops/detail/ColourNoise.h"
#include "ops/detail/DemosaicRepair.h"
#include "ops/detail/Luminance.h"
#include "picture/Orientation.h"
#include "platform/ReleasePages.h"
#include "platform/UnsetBuffer.h"
#include "raw/CpuDecodeStages.h"
#include "raw/Decode.h"
#include "raw/RelayInPlace.h"
#include "raw/StageTimer.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The picture upright by its orientation, from one pixel layout into another.
void orient(const float *from, int stride, int w, int h, int o, float *to, int toStride)
{
    const bool swap = orientation::swapsSides(o);
    const int tw = swap ? h : w, th = swap ? w : h;
    workers::forRows(th, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < tw; ++x) {
                int sx, sy;
                orientation::storedPixel(o, x, y, w, h, sx, sy);
                const float *s = from + (size_t(sy) * size_t(w) + size_t(sx)) * size_t(stride);
                float *d = to + (size_t(y) * size_t(tw) + size_t(x)) * size_t(toStride);
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                if (toStride == 4)
                    d[3] = 1.0f;
            }
    });
}

// `count` pixels, `In` floats apart at `in`, times the matrix into `out`,
// `Out` floats apart, and their luminances into `y` when given. `out` may be
// `in` itself, or a single pixel may overlap its own place: each pixel is read
// before it is written. The product is written out with the matrix in
// locals, each row of it summed as Matrix3's product sums it: called per
// pixel, that product took a third of the pass on one core. Pixels are
// independent of each other, so the loop runs on vectors of them.
template <int In, int Out>
[[gnu::always_inline]] inline void matrixPixelsBody(const float *in, float *out, size_t count,
                                                    const Matrix3 &m, float *y)
{
    const float k00 = at(m, 0, 0), k01 = at(m, 0, 1), k02 = at(m, 0, 2);
    const float k10 = at(m, 1, 0), k11 = at(m, 1, 1), k12 = at(m, 1, 2);
    const float k20 = at(m, 2, 0), k21 = at(m, 2, 1), k22 = at(m, 2, 2);
#pragma omp simd
    for (size_t i = 0; i < count; ++i) {
        const float *from = in + i * In;
        float *px = out + i * Out;
        const float r = from[0], g = from[1], b = from[2];
        px[0] = k00 * r + k01 * g + k02 * b;
        px[1] = k10 * r + k11 * g + k12 * b;
        px[2] = k20 * r + k21 * g + k22 * b;
    }
    // Read back while the pixels are still in the cache.
    if (y) {
#pragma omp simd
        for (size_t i = 0; i < count; ++i)
            y[i] = finiteLuminanceOf(out + i * Out);
    }
}

template <int In, int Out>
void matrixPixelsPlain(const float *in, float *out, size_t count, const Matrix3 &m, float *y)
{
    matrixPixelsBody<In, Out>(in, out, count, m, y);
}

// No fused multiply-add: every sum rounds as in the plain build.
template <int In, int Out>
[[gnu::target("avx2")]] void matrixPixelsWide(const float *in, float *out, size_t count, const Matrix3 &m,
                                              float *y)
{
    matrixPixelsBody<In, Out>(in, out, count, m, y);
}

template <int In, int Out>
void matrixPixels(const float *in, float *out, size_t count, const Matrix3 &m, float *y)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    (wide ? matrixPixelsWide<In, Out> : matrixPixelsPlain<In, Out>)(in, out, count, m, y);
}

// A half turn or a mirror of RGBA pixels in place: each pixel swapped with
// the one that shows in its place.
void flipInPlace(float *pixels, int w, int h, int o)
{
    const size_t count = size_t(w) * size_t(h);
    if (o == 3) {
        const size_t half = count / 2;
        workers::forPieces(int(std::min<size_t>(half, 1 << 20)), workers::poolSize() * 4, 0, [&](int f, int l) {
            const size_t pieces = std::min<size_t>(half, 1 << 20);
            const size_t from = half * size_t(f) / pieces, to = half * size_t(l) / pieces;
            for (size_t i = from; i < to; ++i)
                std::swap_ranges(pixels + i * 4, pixels + i * 4 + 4, pixels + (count - 1 - i) * 4);
        });
    } else if (o == 2) {
        workers::forRows(h, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                float *row = pixels + size_t(y) * size_t(w) * 4;
                for (int x = 0; x < w / 2; ++x)
                    std::swap_ranges(row + size_t(x) * 4, row + size_t(x) * 4 + 4, row + size_t(w - 1 - x) * 4);
            }
        });
    } else if (o == 4) {
        workers::forRows(h / 2, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                std::swap_ranges(pixels + size_t(y) * size_t(w) * 4, pixels + size_t(y + 1) * size_t(w) * 4,
                                 pixels + size_t(h - 1 - y) * size_t(w) * 4);
        });
    }
}

} // namespace

DecodedPicture decodePlan(DecodePlan &&plan, FullSizeRows *fullSize)
{
    StageTimer timer;
    DecodedPicture result = std::move(plan.picture);
    const DecodeOptions &options = plan.options;
    const int w = plan.width, h = plan.height, p = plan.patternSize;
    const size_t count = size_t(w) * size_t(h);
    const int o = orientation::valid(plan.orientation);
    const bool quarter = orientation::swapsSides(o);
    const bool direct = plan.keepsSizeAndSides();

    // The picture being worked on: the result itself, or a three-float one.
    unset::Buffer<float> working;
    const int stride = direct ? 4 : 3;
    if (p == 2 && !plan.demosaiced.empty() && plan.demosaicedStride == stride) {
        working = std::move(plan.demosaiced); // already in this layout (alpha 1 in RGBA)
    } else {
        working.resize(count * size_t(stride)); // every road below writes every value
        if (p == 2 && plan.demosaiced.empty()) {
            const int pattern[2][2] = {{plan.pattern[0][0], plan.pattern[0][1]},
                                       {plan.pattern[1][0], plan.pattern[1][1]}};
            demosaicMHC(plan.mosaic, w, h, pattern, working.data(), stride);
        } else if (p == 2) {
            // A plan whose layout was changed after the demosaic.
            const size_t from = size_t(plan.demosaicedStride);
            workers::forRows(h, [&](int first, int last) {
                for (size_t i = size_t(first) * size_t(w); i < size_t(last) * size_t(w); ++i) {
                    float *d = working.data() + i * size_t(stride);
                    for (int c = 0; c < 3; ++c)
                        d[c] = plan.demosaiced[i * from + size_t(c)];
                    if (stride == 4)
                        d[3] = 1.0f;
                }
            });
        } else if (p != 0) {
            demosaicPattern(plan.mosaic, w, h, plan.pattern, p, working.data(), stride);
        } else {
            workers::forRows(h, [&](int first, int last) {
                for (size_t i = size_t(first) * size_t(w); i < size_t(last) * size_t(w); ++i) {
                    float *d = working.data() + i * size_t(stride);
                    d[0] = plan.linear[i].r;
                    d[1] = plan.linear[i].g;
                    d[2] = plan.linear[i].b;
                    if (stride == 4)
                        d[3] = 1.0f;
                }
            });
        }
    }
    unset::Buffer<float>().swap(plan.demosaiced);
    std::vector<float3>().swap(plan.linear);
    float *picture = working.data();
    timer.line("working picture");

    // The colour matrix rides on the highlight rebuild's pass when there is one.
    // The opposed rebuild works on the mosaic while planning; a file without a
    // mosaic gets this rebuild in its place, or a light that clipped every
    // channel would keep the white balance's tint instead of turning white.
    const Matrix3 m = scaled(plan.matrix, plan.gain);
    const std::string &hl = options.highlights;
    const bool opposedOnMosaic = p != 0 && (hl == "opposed-film" || hl == "opposed");
    const bool rebuilt = !options.cameraRgb && hl != "filmic" && !opposedOnMosaic;
    const bool repaired = !options.cameraRgb &&
                          (options.removeFalseColour || options.reduceColourNoise || options.sharpenCapture);
    // The repairs' planes are held beside the picture: meanwhile an RGBA
    // picture is packed to RGB at the front of its block and its last quarter
    // given back, which lowers the decode's peak by that quarter. The passes
    // work on RGB as they do for a picture turned or reduced afterwards.
    const bool packed = direct && repaired;
    const int passStride = packed ? 3 : stride;
    {
        // The passes below make and drop working planes of two sizes: each is
        // faulted in once and then reused, the first one of the picture's
        // size (the luminance plane) in the mosaic's block (fresh pages cost
        // more on a busy machine than the work done in them).
        std::optional<unset::Recycling> recycling(std::in_place);
        unset::Buffer<float>().swap(plan.mosaic);
        // The noise models' luminance plane, made by the colour matrix's own
        // pass where it has one: the models then spare a read of the picture.
        unset::Buffer<float> luma(repaired ? count : 0); // written whole before it is read
        float *y = luma.data();
        if (packed) {
            // Without a rebuild to take it, the colour matrix rides on the
            // packing: each run of pixels is read as RGBA once and written
            // as RGB times the matrix.
            if (rebuilt)
                relay::packRgbaToRgb(picture, count);
            else
                relay::packRgbaToRgbWith(count, [&](size_t first, size_t last) {
                    matrixPixels<4, 3>(picture + first * 4, picture + first * 3, last - first, m, y + first);
                });
            pages::release(picture + count * 3, count * sizeof(float));
            timer.line(rebuilt ? "alpha set aside" : "alpha set aside and colour matrix");
        }
        if (rebuilt) {
            reconstructHighlights(picture, w, h, passStride,
                                  {result.gains[0], result.gains[1], result.gains[2]}, plan.neutral, &m);
            timer.line("colour matrix");
        } else if (!packed) {
            workers::forRows(h, [&](int first, int last) {
                for (int row = first; row < last; ++row) {
                    const size_t from = size_t(row) * size_t(w);
                    float *y0 = y ? y + from : nullptr;
                    if (passStride == 3)
                        matrixPixels<3, 3>(picture + from * 3, picture + from * 3, size_t(w), m, y0);
                    else
                        matrixPixels<4, 4>(picture + from * 4, picture + from * 4, size_t(w), m, y0);
                }
            });
            timer.line("colour matrix");
        }
        if (repaired) {
            if (rebuilt)
                finiteLuminancePlane(picture, w, h, passStride, y);
            const NoiseEstimate noise = estimateNoiseOf(y, w, h);
            result.noise[0] = noise.full;
            result.noise[1] = noise.binned;
            timer.line("noise estimated");
            if (options.removeFalseColour || options.reduceColourNoise) {
                repairOvershoot(picture, w, h, passStride, noise.full, y);
                timer.line("overshoot repaired");
            }
            unset::Buffer<float>().swap(luma);
            if (options.removeFalseColour) {
                suppressFalseColour(picture, w, h, passStride);
                timer.line("false colour suppressed");
            }
            // The sharpening's luminance plane, made by the colour noise's
            // last pass in its guide's block where that pass runs.
            unset::Buffer<float> sharpenLuma;
            if (options.reduceColourNoise) {
                reduceColourNoiseBoth(picture, w, h, passStride, noise.binned, noise.full,
                                      options.colourNoise, options.sharpenCapture ? &sharpenLuma : nullptr);
                timer.line("colour noise and adaptive colour noise reduced");
            }
            if (options.sharpenCapture) {
                // The colour noise passes' planes are not reused from here:
                // kept beside the sharpening's own, they would raise the
                // decode's peak by their size. Only the guide's block, the
                // size of the sharpening's luminance plane, is kept for it:
                // its pages are ready, where a fresh block's would fault.
                unset::Buffer<float> guide(sharpenLuma.empty() ? count : 0); // left unset
                recycling.reset();
                recycling.emplace();
                unset::Buffer<float>().swap(guide);
                if (sharpenLuma.empty())
                    sharpenCapture(picture, w, h, passStride, noise.full, 0.7f, 10);
                else
                    sharpenCapture(picture, w, h, passStride, noise.full, 0.7f, 10, sharpenLuma.data());
                timer.line("capture sharpened");
            }
        }
    }

    if (packed) {
        relay::spreadRgbToRgba(picture, count);
        timer.line("alpha restored");
    }

    unset::Buffer<float>().swap(plan.mosaic);
    lens::correctDistortion(working, w, h, result.distortion, stride);
    picture = working.data(); // the corrected picture is a new array
    timer.line("lens distortion");

    int cw = w, ch = h;
    if (o != 1 && direct) {
        flipInPlace(picture, w, h, o);
    } else if (o != 1) {
        // Only a reduction follows here: the upright picture stays three floats.
        cw = plan.turnedWidth;
        ch = plan.turnedHeight;
        if (plan.scale >= 1.0) {
            result.pixels = unset::Buffer<float>(count * 4); // written whole
            orient(picture, 3, w, h, o, result.pixels.data(), 4);
            unset::Buffer<float>().swap(working);
        } else {
            unset::Buffer<float> turned(count * 3); // written whole
            orient(picture, 3, w, h, o, turned.data(), 3);
            working.swap(turned);
            picture = working.data();
        }
    }

    if (plan.scale < 1.0) {
        result.pixels = unset::Buffer<float>(size_t(plan.outputWidth) * size_t(plan.outputHeight) * 4);
        scaleDown(picture, 3, cw, ch, plan.outputWidth, plan.outputHeight, plan.scale, result.pixels.data(),
                  4);
        if (fullSize) {
            fullSize->pixels = std::move(working);
            fullSize->width = cw;
            fullSize->height = ch;
        }
        cw = plan.outputWidth;
        ch = plan.outputHeight;
    } else if (direct) {
        result.pixels = std::move(working);
    }

    timer.line("turned and reduced");
    result.width = cw;
    result.height = ch;
    result.channels = 4;
    return result;
}
