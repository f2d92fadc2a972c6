#include "engine/tone/Filmic.h"
#include "engine/tone/FilmicRows.h"

#include <algorithm>
#include <cmath>

namespace filmichl {

int scaleCount(int width, int height)
{
    const double longSide = double(std::max(std::max(width, height), 1));
    const int s = int(std::floor(std::log2(2 * longSide / 20) - 1));
    return std::clamp(s, 1, 12);
}

void blurBSpline(const std::vector<float> &source, std::vector<float> &destination, int width, int height,
                 int step)
{
    destination.resize(source.size());
    if (width < 1 || height < 1)
        return;
    const long long w = width, h = height, d = std::max(step, 1);
    constexpr float taps[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};
    eachRow(height, [&](int y) {
        std::vector<float> row(std::size_t(w) * 4);
        long long rows[5];
        for (int t = 0; t < 5; ++t)
            rows[t] = std::clamp(y + (t - 2) * d, 0LL, h - 1);
        for (long long x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int t = 0; t < 5; ++t)
                    sum += taps[t] * source[std::size_t((rows[t] * w + x) * 4 + c)];
                row[std::size_t(x * 4 + c)] = std::max(sum, 0.0f);
            }
        float *out = destination.data() + std::size_t(y) * std::size_t(w) * 4;
        for (long long x = 0; x < w; ++x) {
            long long cols[5];
            for (int t = 0; t < 5; ++t)
                cols[t] = std::clamp(x + (t - 2) * d, 0LL, w - 1);
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int t = 0; t < 5; ++t)
                    sum += taps[t] * row[std::size_t(cols[t] * 4 + c)];
                out[x * 4 + c] = std::max(sum, 0.0f);
            }
        }
    });
}

void reconstruct(const std::vector<float> &input, const std::vector<float> &mask, std::vector<float> &output,
                 int width, int height, bool ratioMode, float gamma, float beta, float delta)
{
    const std::size_t pixels = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    output.assign(pixels * 4, 0.0f);
    if (pixels == 0 || input.size() < pixels * 4 || mask.size() < pixels)
        return;
    for (std::size_t i = 0; i < pixels * 4; ++i)
        output[i] = std::max(0.0f, (1 - mask[i / 4]) * input[i]);
    const int scales = scaleCount(width, height);
    std::vector<float> current(input.begin(), input.begin() + long(pixels * 4));
    std::vector<float> smooth, detail(pixels * 4), blurred;
    for (int s = 0; s < scales; ++s) {
        blurBSpline(current, smooth, width, height, 1 << s);
        for (std::size_t i = 0; i < pixels * 4; ++i)
            detail[i] = current[i] - smooth[i];
        blurBSpline(detail, blurred, width, height, 1);
        const bool last = s == scales - 1;
        eachRow(height, [&](int y) {
            for (std::size_t i = std::size_t(y) * std::size_t(width);
                 i < std::size_t(y + 1) * std::size_t(width); ++i) {
                const float m = mask[i];
                if (!(m > 0))
                    continue;
                const float *hf = detail.data() + i * 4, *bhf = blurred.data() + i * 4,
                            *lf = smooth.data() + i * 4;
                float *out = output.data() + i * 4;
                const float texture = std::max({std::abs(hf[0]), std::abs(hf[1]), std::abs(hf[2])});
                const float spread = (bhf[0] + bhf[1] + bhf[2]) / 3;
                if (!ratioMode) {
                    const float grey = (1 - beta) * (gamma * texture + (1 - gamma) * spread);
                    const float residual = (1 - beta) * (lf[0] + lf[1] + lf[2]) / 3;
                    for (int c = 0; c < 3; ++c)
                        out[c] += m * (delta * (grey + beta * (gamma * hf[c] + (1 - gamma) * bhf[c])) +
                                       (last ? beta * lf[c] + residual : 0.0f));
                } else {
                    const float grey = gamma * texture + (1 - gamma) * spread;
                    for (int c = 0; c < 3; ++c)
                        out[c] += m * (delta * 0.5f * (gamma * hf[c] + (1 - gamma) * bhf[c] + grey) +
                                       (last ? lf[c] : 0.0f));
                }
            }
        });
        std::swap(current, smooth);
    }
}

} // namespace filmichl
