#include "ai/Image.h"

#include "platform/Matrix3.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace aitools {

namespace {

float shoulder(float v)
{
    if (v >= 0.8f)
        v = 0.8f + 0.2f * (1.0f - std::exp(-(v - 0.8f) / 0.2f));
    return v;
}

using maths::srgbEncode;

// Source span [start, end) of output index i at scale d, and its step.
struct Span {
    int start, end, step;
};

Span span(int i, double d, int source)
{
    const int start = int(i / d);
    int end = std::min(source, int((i + 1) / d));
    if (end < start + 1)
        end = start + 1;
    return {start, end, std::max(1, (end - start) / 4)};
}

} // namespace

Image prepareImage(const float *rgba, int width, int height, int longSide)
{
    const double d = std::min(1.0, double(longSide) / std::max(width, height));
    const int outW = std::max(1, int(std::lround(width * d)));
    const int outH = std::max(1, int(std::lround(height * d)));
    std::vector<float> reduced(size_t(outW) * outH * 3);
    std::vector<float> luminance(size_t(outW) * outH);
    for (int i = 0; i < outH; ++i) {
        const Span rows = span(i, d, height);
        for (int j = 0; j < outW; ++j) {
            const Span columns = span(j, d, width);
            double sum[3] = {0, 0, 0};
            int samples = 0;
            for (int y = rows.start; y < rows.end; y += rows.step) {
                for (int x = columns.start; x < columns.end; x += columns.step) {
                    const float *p = rgba + (size_t(y) * width + x) * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++samples;
                }
            }
            float *out = &reduced[(size_t(i) * outW + j) * 3];
            for (int c = 0; c < 3; ++c)
                out[c] = float(sum[c] / std::max(1, samples));
            const float y = maths::luminance<float>(out[0], out[1], out[2]);
            // A non-finite value would break the median's ordering.
            luminance[size_t(i) * outW + j] = std::isfinite(y) ? y : 0.0f;
        }
    }
    const auto middle = luminance.begin() + std::ptrdiff_t(luminance.size() / 2);
    std::nth_element(luminance.begin(), middle, luminance.end());
    const float k = std::clamp(0.18f / std::max(1e-6f, *middle), 1.0f / 64.0f, 64.0f);
    static constexpr Matrix3 toRec709 = matrixFromRows<float, float>(
        {1.6605f, -0.5876f, -0.0728f, -0.1246f, 1.1329f, -0.0083f, -0.0182f, -0.1006f, 1.1187f});
    Image result{outW, outH, std::vector<float>(reduced.size())};
    for (size_t p = 0; p < reduced.size(); p += 3) {
        for (int c = 0; c < 3; ++c) {
            float v = (at(toRec709, c, 0) * reduced[p] + at(toRec709, c, 1) * reduced[p + 1] +
                       at(toRec709, c, 2) * reduced[p + 2]) *
                      k;
            v = std::clamp(shoulder(std::max(0.0f, v)), 0.0f, 1.0f);
            result.values[p + c] = srgbEncode(v);
        }
    }
    return result;
}

Tensor networkInput(const Image &picture, int width, int height, const std::array<float, 3> &mean,
                    const std::array<float, 3> &deviation)
{
    Tensor tensor{{1, 3, height, width}, std::vector<float>(size_t(3) * width * height)};
    const int pw = picture.width, ph = picture.height;
    const float scaleY = float(ph) / float(height);
    const float scaleX = float(pw) / float(width);
    const size_t plane = size_t(width) * height;
    for (int i = 0; i < height; ++i) {
        const float y = std::clamp(scaleY * (i + 0.5f) - 0.5f, 0.0f, float(ph - 1));
        const int y0 = int(y), y1 = std::min(ph - 1, y0 + 1);
        const float fy = y - y0;
        for (int j = 0; j < width; ++j) {
            const float x = std::clamp(scaleX * (j + 0.5f) - 0.5f, 0.0f, float(pw - 1));
            const int x0 = int(x), x1 = std::min(pw - 1, x0 + 1);
            const float fx = x - x0;
            const auto p = [&](int yy, int xx, int c) {
                return picture.values[(size_t(yy) * pw + xx) * 3 + c];
            };
            for (int c = 0; c < 3; ++c) {
                const float s = (1 - fy) * ((1 - fx) * p(y0, x0, c) + fx * p(y0, x1, c)) +
                                fy * ((1 - fx) * p(y1, x0, c) + fx * p(y1, x1, c));
                tensor.data[c * plane + size_t(i) * width + j] = (s - mean[c]) / deviation[c];
            }
        }
    }
    return tensor;
}

Image maskFromOutput(const Tensor &output)
{
    const size_t rank = output.shape.size();
    if (rank < 2)
        return {};
    const int64_t height = output.shape[rank - 2], width = output.shape[rank - 1];
    if (height <= 0 || width <= 0)
        return {};
    Image mask{int32_t(width), int32_t(height), std::vector<float>(size_t(width * height), 0.0f)};
    const size_t n = std::min(output.data.size(), mask.values.size());
    std::copy(output.data.begin(), output.data.begin() + std::ptrdiff_t(n), mask.values.begin());
    const auto [low, high] = std::minmax_element(mask.values.begin(), mask.values.end());
    const bool logits = *low < -0.01f || *high > 1.01f;
    for (float &v : mask.values)
        v = logits ? 1.0f / (1.0f + std::exp(-v)) : std::clamp(v, 0.0f, 1.0f);
    return mask;
}

} // namespace aitools
