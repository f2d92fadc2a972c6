/*
 * Rebuilds the masked parts of a four-channel float picture from the picture's own blurred scales.
 * reconstructInto blurs with ever wider steps through blurInto, takes what each blur removed as
 * that scale's detail, and adds weighted detail, plus the last blur, where the mask is above 0.
 * scaleCount sets the number of rounds. reconstruct and blurBSpline size the result and check the
 * lengths first; the two functions on raw pointers check only that width and height are positive.
 */
#include "engine/tone/FilmicCore.h"
#include "engine/tone/FilmicRows.h"

#include <algorithm>
#include <cmath>

namespace filmichl {

// About one scale for each doubling of the long side above 20 pixels, held between 1 and 12. A
// long side of 4000 gives log2(400) - 1 = 7.64, so 7 scales with steps 1 to 64. The inner max
// keeps log2 away from 0 for empty sizes.
int scaleCount(int width, int height)
{
    const double longSide = double(std::max(std::max(width, height), 1));
    const int s = int(std::floor(std::log2(2 * longSide / 20) - 1));
    return std::clamp(s, 1, 12);
}

// The buffers must not overlap, because a row still reads source rows up to 2 * step above and
// below it. Sums under 0 become 0 in both passes, so even a signed source gives a result without
// negative values.
void blurInto(const float *source, float *destination, int width, int height, int step)
{
    if (width < 1 || height < 1)
        return;
    const long long w = width, h = height, d = std::max(step, 1);
    constexpr float taps[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};
    const float t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3], t4 = taps[4];
    eachRow(height, [&](int y) {
        // Down the five rows, all columns and channels at once.
        std::vector<float> row(std::size_t(w) * 4);
        const float *r[5];
        // Rows past an edge repeat the edge row: y = 0 with d = 4 reads rows 0, 0, 0, 4 and 8.
        for (int t = 0; t < 5; ++t)
            r[t] = source + std::size_t(std::clamp(y + (t - 2) * d, 0LL, h - 1) * w) * 4;
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::max(t0 * r[0][i] + t1 * r[1][i] + t2 * r[2][i] + t3 * r[3][i] + t4 * r[4][i], 0.0f);
        // Across: clamped columns only near the edges.
        float *out = destination + std::size_t(y) * std::size_t(w) * 4;
        auto pixel = [&](long long x, long long a, long long b, long long c, long long e, long long f) {
            for (int k = 0; k < 4; ++k)
                out[x * 4 + k] =
                    std::max(t0 * row[std::size_t(a * 4 + k)] + t1 * row[std::size_t(b * 4 + k)] +
                                 t2 * row[std::size_t(c * 4 + k)] + t3 * row[std::size_t(e * 4 + k)] +
                                 t4 * row[std::size_t(f * 4 + k)],
                             0.0f);
        };
        auto col = [&](long long x) { return std::clamp(x, 0LL, w - 1); };
        // The middle range needs no clamping. For w = 10 and d = 1 it is columns 2 to 7; for w =
        // 10 and d = 4 it is empty (8 to 8), and the two edge loops cover the whole row.
        const long long innerFirst = std::min(2 * d, w), innerLast = std::max(innerFirst, w - 2 * d);
        for (long long x = 0; x < innerFirst; ++x)
            pixel(x, col(x - 2 * d), col(x - d), x, col(x + d), col(x + 2 * d));
        for (long long x = innerFirst; x < innerLast; ++x)
            pixel(x, x - 2 * d, x - d, x, x + d, x + 2 * d);
        for (long long x = innerLast; x < w; ++x)
            pixel(x, col(x - 2 * d), col(x - d), x, col(x + d), col(x + 2 * d));
    });
}

void blurBSpline(const std::vector<float> &source, std::vector<float> &destination, int width, int height,
                 int step)
{
    // A source too short for the size still resizes the destination but is not blurred.
    destination.resize(source.size());
    if (width > 0 && height > 0 && source.size() >= std::size_t(width) * std::size_t(height) * 4)
        blurInto(source.data(), destination.data(), width, height, step);
}

// output must be separate from input, since output[i] is written before input[i] is copied into
// current. mask holds one float per pixel, input and output four.
void reconstructInto(const float *input, const float *mask, float *output, int width, int height,
                     bool ratioMode, float gamma, float beta, float delta)
{
    if (width < 1 || height < 1)
        return;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const std::size_t rowFloats = std::size_t(width) * 4;
    tonebuffers::Buffer<float> current(pixels * 4), smooth(pixels * 4), detail(pixels * 4),
        blurred(pixels * 4);
    eachRow(height, [&](int y) {
        for (std::size_t i = std::size_t(y) * rowFloats; i < std::size_t(y + 1) * rowFloats; ++i) {
            // The unmasked share of the input. The fourth channel gets nothing more than this; the
            // scales below add to the first three.
            output[i] = std::max(0.0f, (1 - mask[i / 4]) * input[i]);
            current[i] = input[i];
        }
    });
    const int scales = scaleCount(width, height);
    for (int s = 0; s < scales; ++s) {
        blurInto(current.data(), smooth.data(), width, height, 1 << s);
        eachRow(height, [&](int y) {
            // The details of all scales plus the last smooth add up to the input again, as each
            // round starts from the previous smooth.
            for (std::size_t i = std::size_t(y) * rowFloats; i < std::size_t(y + 1) * rowFloats; ++i)
                detail[i] = current[i] - smooth[i];
        });
        blurInto(detail.data(), blurred.data(), width, height, 1);
        const bool last = s == scales - 1;
        eachRow(height, [&](int y) {
            for (std::size_t i = std::size_t(y) * std::size_t(width);
                 i < std::size_t(y + 1) * std::size_t(width); ++i) {
                const float m = mask[i];
                // Written this way round so that a NaN mask value is skipped too.
                if (!(m > 0))
                    continue;
                const float *hf = detail.data() + i * 4, *bhf = blurred.data() + i * 4,
                            *lf = smooth.data() + i * 4;
                float *out = output + i * 4;
                const float texture = std::max({std::abs(hf[0]), std::abs(hf[1]), std::abs(hf[2])});
                const float spread = (bhf[0] + bhf[1] + bhf[2]) / 3;
                if (!ratioMode) {
                    const float grey = (1 - beta) * (gamma * texture + (1 - gamma) * spread);
                    // Together with beta * lf this pulls the base towards its mean without
                    // changing that mean: beta 0.25 and lf (0.8, 0.4, 0) give 0.5, 0.4, 0.3.
                    const float residual = (1 - beta) * (lf[0] + lf[1] + lf[2]) / 3;
                    for (int c = 0; c < 3; ++c)
                        out[c] += m * (delta * (grey + beta * (gamma * hf[c] + (1 - gamma) * bhf[c])) +
                                       (last ? beta * lf[c] + residual : 0.0f));
                } else {
                    // Here half of the detail is the channel's own and half is shared grey; beta
                    // plays no part.
                    const float grey = gamma * texture + (1 - gamma) * spread;
                    for (int c = 0; c < 3; ++c)
                        out[c] += m * (delta * 0.5f * (gamma * hf[c] + (1 - gamma) * bhf[c] + grey) +
                                       (last ? lf[c] : 0.0f));
                }
            }
        });
        // The blur just made is the next round's input; the old current is only overwritten.
        std::swap(current, smooth);
    }
}

void reconstruct(const std::vector<float> &input, const std::vector<float> &mask, std::vector<float> &output,
                 int width, int height, bool ratioMode, float gamma, float beta, float delta)
{
    const std::size_t pixels = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    output.resize(pixels * 4);
    if (pixels == 0)
        return;
    if (input.size() < pixels * 4 || mask.size() < pixels) {
        std::fill(output.begin(), output.end(), 0.0f);
        return;
    }
    reconstructInto(input.data(), mask.data(), output.data(), width, height, ratioMode, gamma, beta, delta);
}

} // namespace filmichl
