/*
 * Rebuilds masked pixels by splitting the picture into detail layers over ever wider blurs and
 * adding them back under the mask. reconstructInto starts the output as the input faded by the
 * mask, then for each scale blurs the current layer, keeps the difference as detail and
 * accumulates it; the last scale also adds what is left of the smooth layer. Within a scale the
 * whole detail plane must be finished before accumulation starts, because its blur reads
 * neighbouring rows. The vector functions check sizes before calling the raw-buffer ones, which
 * rely on the caller for that. Scratch rows belong to the thread, so rows can run in parallel.
 */
#include "ops/tone/FilmicCore.h"
#include "ops/tone/FilmicRows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace filmichl {

// Amounts to floor(log2(longSide / 20)) held within 1..12. A long side of 4000 gives log2(200) =
// 7.64, so 7 scales with tap steps 1 to 64. The inner max keeps the logarithm finite for sizes of
// 0 or less.
int scaleCount(int width, int height)
{
    const double longSide = double(std::max(std::max(width, height), 1));
    const int s = int(std::floor(std::log2(2 * longSide / 20) - 1));
    return std::clamp(s, 1, 12);
}

namespace {

// The weights sum to 1, so a flat, non-negative area keeps its level from scale to scale.
constexpr float kTaps[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};

// Room for two picture rows on each worker, kept between rows and calls.
float *rowScratch(std::size_t floats, int which)
{
    // Slot 0 is the working row inside blurRow and slot 1 holds a result of blurRow, so the two
    // must stay separate. A pointer lasts until the same thread asks for a longer row in the same
    // slot.
    thread_local std::vector<float> rows[2];
    std::vector<float> &row = rows[which];
    if (row.size() < floats)
        row.resize(floats);
    return row.data();
}

// Row y of the blur of `source` with tap step d into `out`.
void blurRow(const float *source, float *out, long long w, long long h, long long d, long long y)
{
    const float t0 = kTaps[0], t1 = kTaps[1], t2 = kTaps[2], t3 = kTaps[3], t4 = kTaps[4];
    const std::size_t floats = std::size_t(w) * 4;
    float *row = rowScratch(floats, 0);
    // Down the five rows, all columns and channels at once.
    const float *r[5];
    // Rows past the edge repeat the edge row: with h = 10, d = 4 and y = 1 the taps read rows 0,
    // 0, 1, 5 and 9. Neighbouring rows are read from source, so out must not overlap it.
    for (int t = 0; t < 5; ++t)
        r[t] = source + std::size_t(std::clamp(y + (t - 2) * d, 0LL, h - 1) * w) * 4;
    const float *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3], *r4 = r[4];
#pragma omp simd
    // Negative sums become 0 here and again in the pass across. The blur of a detail plane
    // therefore carries no negative values, although the detail itself does.
    for (std::size_t i = 0; i < floats; ++i)
        row[i] = std::max(t0 * r0[i] + t1 * r1[i] + t2 * r2[i] + t3 * r3[i] + t4 * r4[i], 0.0f);
    // Across: clamped columns only near the edges.
    auto pixel = [&](long long x, long long a, long long b, long long c, long long e, long long f) {
        for (int k = 0; k < 4; ++k)
            out[x * 4 + k] = std::max(t0 * row[std::size_t(a * 4 + k)] + t1 * row[std::size_t(b * 4 + k)] +
                                          t2 * row[std::size_t(c * 4 + k)] +
                                          t3 * row[std::size_t(e * 4 + k)] + t4 * row[std::size_t(f * 4 + k)],
                                      0.0f);
    };
    auto col = [&](long long x) { return std::clamp(x, 0LL, w - 1); };
    // With w = 10 and d = 2 the plain loop covers columns 4 and 5. When w is at most 4 * d it is
    // empty and the two edge loops share the row without overlap, so the unclamped offsets cannot
    // leave it.
    const long long innerFirst = std::min(2 * d, w), innerLast = std::max(innerFirst, w - 2 * d);
    for (long long x = 0; x < innerFirst; ++x)
        pixel(x, col(x - 2 * d), col(x - d), x, col(x + d), col(x + 2 * d));
    // Inside, the five taps are plain offsets of the interleaved floats.
    const std::size_t near = std::size_t(d) * 4, far = 2 * near;
    const float *c = row;
#pragma omp simd
    for (std::size_t i = std::size_t(innerFirst) * 4; i < std::size_t(innerLast) * 4; ++i)
        out[i] = std::max(t0 * c[i - far] + t1 * c[i - near] + t2 * c[i] + t3 * c[i + near] + t4 * c[i + far],
                          0.0f);
    for (long long x = innerLast; x < w; ++x)
        pixel(x, col(x - 2 * d), col(x - d), x, col(x + d), col(x + 2 * d));
}

// One scale's accumulation into a row of the output; a pixel whose mask is
// not above 0 keeps its value.
template <bool Ratio, bool Last>
void accumulate(float *out, const float *mask, const float *hfRow, const float *bhfRow, const float *lfRow,
                long long w, float gamma, float beta, float delta)
{
#pragma omp simd
    for (long long x = 0; x < w; ++x) {
        const float m = mask[x];
        const float *hf = hfRow + x * 4, *bhf = bhfRow + x * 4, *lf = lfRow + x * 4;
        float *o = out + x * 4;
        // The strongest absolute channel detail, so this term only ever brightens when the weights
        // are positive.
        const float texture = std::max(std::max(std::abs(hf[0]), std::abs(hf[1])), std::abs(hf[2]));
        const float spread = (bhf[0] + bhf[1] + bhf[2]) / 3;
        // Every pixel is read and written back, so that the loop vectorises.
        const bool on = m > 0;
        const float o0 = o[0], o1 = o[1], o2 = o[2];
        float v0, v1, v2;
        if constexpr (!Ratio) {
            // beta sets how much colour the fill keeps: at 1 each channel gets its own detail, at
            // 0 all three get the same grey. gamma weighs the sharp detail against its blur.
            const float grey = (1 - beta) * (gamma * texture + (1 - gamma) * spread);
            // The rest of the smooth layer's weight goes to its channel mean. With beta = 0.25 and
            // lf = (4, 2, 0), residual is 1.5 and the channels receive 2.5, 2 and 1.5, the same
            // mean as before.
            const float residual = (1 - beta) * (lf[0] + lf[1] + lf[2]) / 3;
            auto add = [&](float out, int c) {
                return out + m * (delta * (grey + beta * (gamma * hf[c] + (1 - gamma) * bhf[c])) +
                                  (Last ? beta * lf[c] + residual : 0.0f));
            };
            v0 = add(o0, 0);
            v1 = add(o1, 1);
            v2 = add(o2, 2);
        } else {
            // Ratio mode ignores beta: own detail and grey count half each, and the last smooth
            // layer is added per channel unmixed.
            const float grey = gamma * texture + (1 - gamma) * spread;
            auto add = [&](float out, int c) {
                return out + m * (delta * 0.5f * (gamma * hf[c] + (1 - gamma) * bhf[c] + grey) +
                                  (Last ? lf[c] : 0.0f));
            };
            v0 = add(o0, 0);
            v1 = add(o1, 1);
            v2 = add(o2, 2);
        }
        // Alpha is not written, so it stays at the faded value that reconstructInto gave it.
        o[0] = on ? v0 : o0;
        o[1] = on ? v1 : o1;
        o[2] = on ? v2 : o2;
    }
}

// Picks the template instance once per row, which keeps the mode and last-scale tests out of the
// pixel loop.
void accumulateRow(float *out, const float *mask, const float *hf, const float *bhf, const float *lf,
                   long long w, bool ratioMode, bool last, float gamma, float beta, float delta)
{
    if (ratioMode)
        (last ? accumulate<true, true> : accumulate<true, false>)(out, mask, hf, bhf, lf, w, gamma, beta,
                                                                  delta);
    else
        (last ? accumulate<false, true> : accumulate<false, false>)(out, mask, hf, bhf, lf, w, gamma, beta,
                                                                    delta);
}

} // namespace

// The buffers must not overlap and hold four floats a pixel. A step below 1 counts as 1.
void blurInto(const float *source, float *destination, int width, int height, int step)
{
    if (width < 1 || height < 1)
        return;
    const long long w = width, h = height, d = std::max(step, 1);
    eachRow(height,
            [&](int y) { blurRow(source, destination + std::size_t(y) * std::size_t(w) * 4, w, h, d, y); });
}

void blurBSpline(const std::vector<float> &source, std::vector<float> &destination, int width, int height,
                 int step)
{
    // The two vectors must be distinct. A source too short for the given size leaves the
    // destination resized but not blurred.
    destination.resize(source.size());
    if (width > 0 && height > 0 && source.size() >= std::size_t(width) * std::size_t(height) * 4)
        blurInto(source.data(), destination.data(), width, height, step);
}

// With gamma, beta and delta all 1 outside ratio mode, the layers telescope: a value of 10 with
// smooth layers 7 and 4 adds details 3 and 3 and then 4, which is 10 again times the mask. The
// input is read again after output is first written, so they must not share memory.
void reconstructInto(const float *input, const float *mask, float *output, int width, int height,
                     bool ratioMode, float gamma, float beta, float delta, ReconstructPlanes &planes)
{
    if (width < 1 || height < 1)
        return;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t rowFloats = std::size_t(width) * 4;
    const long long w = width, h = height;
    // Planes may be larger than needed and hold old values; each is written in a scale before it
    // is read there.
    for (auto *plane : {&planes.smooth, &planes.next, &planes.detail})
        if (plane->size() < pixels * 4)
            plane->resize(pixels * 4);
    eachRow(height, [&](int y) {
        for (std::size_t i = std::size_t(y) * rowFloats; i < std::size_t(y + 1) * rowFloats; ++i)
            output[i] = std::max(0.0f, (1 - mask[i / 4]) * input[i]);
    });
    // The first scale reads the input itself; then the smooth layer of each
    // scale is the next one's current layer, two planes taking turns. The
    // detail is taken as each smooth row is made, and its blur lives only
    // as long as the row's accumulation.
    const float *current = input;
    float *smooth = planes.smooth.data(), *spare = planes.next.data(), *detail = planes.detail.data();
    const int scales = scaleCount(width, height);
    // The tap step doubles with each scale, 1, 2, 4 and so on, which widens the blur at a constant
    // cost per pixel.
    for (int s = 0; s < scales; ++s) {
        eachRow(height, [&](int y) {
            const std::size_t at = std::size_t(y) * rowFloats;
            blurRow(current, smooth + at, w, h, 1LL << s, y);
            const float *c = current + at, *l = smooth + at;
            float *hf = detail + at;
#pragma omp simd
            for (std::size_t i = 0; i < rowFloats; ++i)
                hf[i] = c[i] - l[i];
        });
        const bool last = s == scales - 1;
        eachRow(height, [&](int y) {
            const std::size_t at = std::size_t(y) * rowFloats;
            float *blurred = rowScratch(rowFloats, 1);
            blurRow(detail, blurred, w, h, 1, y);
            accumulateRow(output + at, mask + std::size_t(y) * std::size_t(width), detail + at, blurred,
                          smooth + at, w, ratioMode, last, gamma, beta, delta);
        });
        // After the swap the next scale writes the other plane, so a blur does not overwrite the
        // layer it is reading.
        current = smooth;
        std::swap(smooth, spare);
    }
}

void reconstruct(const std::vector<float> &input, const std::vector<float> &mask, std::vector<float> &output,
                 int width, int height, bool ratioMode, float gamma, float beta, float delta)
{
    const std::size_t pixels = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    output.resize(pixels * 4);
    if (pixels == 0)
        return;
    // Short input or mask gives a full-sized output of zeros, whereas an empty size gives an empty
    // output.
    if (input.size() < pixels * 4 || mask.size() < pixels) {
        std::fill(output.begin(), output.end(), 0.0f);
        return;
    }
    ReconstructPlanes planes;
    reconstructInto(input.data(), mask.data(), output.data(), width, height, ratioMode, gamma, beta, delta,
                    planes);
}

} // namespace filmichl
