/*
 * Sharpens a picture by undoing an assumed Gaussian blur on its luminance, then scales the three
 * channels of each pixel by the resulting gain. sharpenCapture takes the luminance once and lets
 * workers draw tiles from a shared counter; sharpenTile deconvolves a tile with a margin around it
 * and writes back only the tile's own pixels. Tiles read that fixed luminance and never the
 * changing pixels, so they can finish in any order.
 */
#include "engine/detail/CaptureSharpen.h"

#include "engine/detail/Luminance.h"
#include "engine/ops/LargeBuffer.h"
#include "engine/ops/RowSplitter.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kTile = 384;

// The planes of one worker, sized for the largest tile it meets.
struct TilePlanes {
    // Holds leftovers from earlier tiles, so a step must write a plane before it reads it.
    std::vector<float> observed, estimate, blurred, ratio, scratch, mean, energy;

    // Only grows the planes; the valid part is the first count values, packed at the current
    // tile's width.
    void fit(size_t count)
    {
        for (std::vector<float> *p : {&observed, &estimate, &blurred, &ratio, &scratch, &mean, &energy})
            if (p->size() < count)
                p->resize(count);
    }
};

// The references point at locals of sharpenCapture and at its noise argument, so a Job must not
// outlive that call. stride counts floats per pixel.
struct Job {
    float *pixels;
    int width, height;
    size_t stride;
    const std::vector<float> &y;
    const std::vector<float> &psf;
    const std::vector<float> &box;
    const Noise &noise;
    int iterations, margin;
};

void sharpenTile(const Job &job, int tile, TilePlanes &planes)
{
    const int across = (job.width + kTile - 1) / kTile;
    // Tiles are numbered row by row: a picture 1000 wide has 3 across, so tile 4 starts at x =
    // 384, y = 384.
    const int x0 = (tile % across) * kTile, y0 = (tile / across) * kTile;
    const int x1 = std::min(x0 + kTile, job.width), y1 = std::min(y0 + kTile, job.height);
    // The e-bounds add the margin, cut at the picture's borders, so that the false edge where a
    // tile is cut cannot influence its own pixels.
    const int ex0 = std::max(0, x0 - job.margin), ey0 = std::max(0, y0 - job.margin);
    const int ex1 = std::min(x1 + job.margin, job.width), ey1 = std::min(y1 + job.margin, job.height);
    const int tw = ex1 - ex0, th = ey1 - ey0;
    const size_t count = size_t(tw) * size_t(th), w = size_t(job.width);
    planes.fit(count);
    float *observed = planes.observed.data(), *estimate = planes.estimate.data();
    float *blurred = planes.blurred.data(), *ratio = planes.ratio.data(), *scratch = planes.scratch.data();
    float *mean = planes.mean.data(), *energy = planes.energy.data();

    // The floor keeps the later divisions finite where luminance is zero or negative.
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            observed[size_t(y) * size_t(tw) + size_t(x)] =
                std::max(1e-6f, job.y[size_t(ey0 + y) * w + size_t(ex0 + x)]);
    std::copy_n(observed, count, estimate);
    // Each turn is a Richardson-Lucy step: blur the estimate, divide the observed plane by it,
    // blur that ratio and multiply it in. blurred serves for both results, since the first is used
    // up once the ratio exists.
    for (int i = 0; i < job.iterations; ++i) {
        convolvePlane(estimate, blurred, scratch, tw, th, job.psf);
        #pragma omp simd
        for (size_t k = 0; k < count; ++k)
            ratio[k] = observed[k] / std::max(1e-6f, blurred[k]);
        convolvePlane(ratio, blurred, scratch, tw, th, job.psf);
        #pragma omp simd
        for (size_t k = 0; k < count; ++k)
            estimate[k] *= blurred[k];
    }
    // From here ratio is reused for squared deviations; mean and energy become the local 3 x 3
    // mean and the mean squared deviation.
    convolvePlane(observed, mean, scratch, tw, th, job.box);
    #pragma omp simd
    for (size_t k = 0; k < count; ++k)
        ratio[k] = (observed[k] - mean[k]) * (observed[k] - mean[k]);
    convolvePlane(ratio, energy, scratch, tw, th, job.box);

    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // A pixel with any value at or below the floor in its 5 x 5 surroundings is left
            // unchanged, as the floored values there would distort its ratio. The test reads job.y
            // because observed is already floored.
            bool clear = true;
            for (int dy = -2; dy <= 2 && clear; ++dy) {
                const size_t row = size_t(std::clamp(y + dy, 0, job.height - 1)) * w;
                for (int dx = -2; dx <= 2 && clear; ++dx)
                    clear = job.y[row + size_t(std::clamp(x + dx, 0, job.width - 1))] > 1e-6f;
            }
            if (!clear)
                continue;
            const int ty = y - ey0, tx = x - ex0;
            const size_t k = size_t(ty) * size_t(tw) + size_t(tx);
            // The range of the 3 x 3 neighbourhood bounds the estimate, which prevents overshoot
            // and ringing along edges.
            float lo = observed[k], hi = observed[k];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const float v = observed[size_t(std::clamp(ty + dy, 0, th - 1)) * size_t(tw) +
                                             size_t(std::clamp(tx + dx, 0, tw - 1))];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            const float o = observed[k];
            // The second clamp also keeps the pixel's gain between 0.5 and 2.
            const float target = std::clamp(std::clamp(estimate[k], lo, hi), 0.5f * o, 2.0f * o);
            const float variance = float(job.noise.variance(double(mean[k])));
            // A value's deviation from the mean of 9 that includes it carries 8/9 of the noise
            // variance, so pure noise gives a ratio near 1.
            const float snr = std::sqrt(energy[k] / (variance * 8.0f / 9.0f));
            // Nothing is sharpened up to a ratio of 3 and everything from 6 on; at 4.5 half the
            // change applies, so a target of 1.2 times the pixel gives a gain of 1.1.
            const float t = std::clamp((snr - 3.0f) / 3.0f, 0.0f, 1.0f);
            const float gain = 1.0f + t * t * (3.0f - 2.0f * t) * (target / o - 1.0f);
            float *p = job.pixels + (size_t(y) * w + size_t(x)) * job.stride;
            p[0] *= gain;
            p[1] *= gain;
            p[2] *= gain;
        }
}

} // namespace

// Convolves with the kernel along rows into scratch, then along columns into output, repeating
// border values outside the picture. The kernel needs an odd length, since 2r + 1 taps are read,
// and scratch must be a separate buffer from both others.
void convolvePlane(const float *input, float *output, float *scratch, int width, int height,
                   const std::vector<float> &kernel)
{
    const int r = int(kernel.size() / 2);
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y) {
        const float *in = input + size_t(y) * w;
        float *out = scratch + size_t(y) * w;
        // Edges with clamped taps; inside, tap by tap over the row (the same
        // sums in the same order), which vectorises.
        const int inFirst = std::min(r, width), inLast = std::max(inFirst, width - r);
        const auto clamped = [&](int x) {
            float sum = 0.0f;
            for (int k = 0; k <= 2 * r; ++k)
                sum += kernel[size_t(k)] * in[std::clamp(x + k - r, 0, width - 1)];
            out[x] = sum;
        };
        // In a row too narrow for an inside part, these two loops cover everything: width 3 with r
        // = 2 gives inFirst = inLast = 2, so they handle 0 to 1 and then 2.
        for (int x = 0; x < inFirst; ++x)
            clamped(x);
        for (int x = std::max(inFirst, inLast); x < width; ++x)
            clamped(x);
        std::fill(out + inFirst, out + inLast, 0.0f);
        for (int k = 0; k <= 2 * r; ++k) {
            const float weight = kernel[size_t(k)];
            const float *from = in + (k - r);
            #pragma omp simd
            for (int x = inFirst; x < inLast; ++x)
                out[x] += weight * from[x];
        }
    }
    // Columns a whole row at a time, so the inner loop walks memory in order.
    for (int y = 0; y < height; ++y) {
        float *out = output + size_t(y) * w;
        std::fill_n(out, w, 0.0f);
        for (int k = 0; k <= 2 * r; ++k) {
            const float *in = scratch + size_t(std::clamp(y + k - r, 0, height - 1)) * w;
            const float weight = kernel[size_t(k)];
            #pragma omp simd
            for (size_t x = 0; x < w; ++x)
                out[x] += weight * in[x];
        }
    }
}

void sharpenCapture(float *pixels, int width, int height, int stride, const Noise &noise, float sigma,
                    int iterations)
{
    if (width <= 0 || height <= 0 || !(sigma > 0.0f) || !std::isfinite(sigma) || iterations <= 0)
        return;
    const size_t w = size_t(width), st = size_t(stride);
    // Taken in full before any tile writes, because tiles read across each other's borders.
    std::vector<float> y = largeVector<float>(w * size_t(height));
    parallelRows(height, [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i)
            y[i] = luminanceOf(pixels + i * st);
    });
    const std::vector<float> psf = gaussianWeights(sigma);
    const std::vector<float> box(3, 1.0f / 3.0f);
    // Each iteration blurs twice, reaching n pixels each time, and the extra 4 covers the small
    // neighbourhoods read afterwards: n = 3 with 10 iterations gives 64. The product is formed in
    // 64 bits so that many iterations cannot overflow it.
    const int n = int(psf.size() / 2);
    // A margin wider than the picture reaches nothing more.
    const int margin =
        int(std::min<int64_t>(int64_t(2) * n * iterations + 4, int64_t(std::max(width, height))));
    const Job job{pixels, width, height, st, y, psf, box, noise, iterations, margin};

    const int tiles = ((width + kTile - 1) / kTile) * ((height + kTile - 1) / kTile);
    std::atomic<int> next{0};
    // The row range is ignored: each call keeps drawing tiles until none are left, which evens out
    // the load and finishes the work however many calls run.
    parallelRows(workers::poolSize(), [&](int, int) {
        // Belongs to one call, so buffers are reused between its tiles without locking.
        TilePlanes planes;
        for (int tile = next.fetch_add(1); tile < tiles; tile = next.fetch_add(1))
            sharpenTile(job, tile, planes);
    });
}
