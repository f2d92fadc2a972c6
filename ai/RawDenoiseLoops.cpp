#include "ai/RawDenoiseLoops.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace rawdenoise {

namespace {

// Mirror with the edge value repeated (…, 1, 0 | 0, 1, …), as often as needed.
int reflectRepeat(int i, int n)
{
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
}

// Mirror about the edge value (…, 2, 1 | 0, 1, 2, …), as often as needed.
int reflectAbout(int i, int n)
{
    if (n <= 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

} // namespace

void boxFilter(std::vector<float> &plane, int width, int height, int r)
{
    if (r <= 0 || width <= 0 || height <= 0)
        return;
    const float scale = 1.0f / float(2 * r + 1);
    // Every value of the temporary plane is written before it is read: no
    // zero fill (the passes box a picture-sized plane a dozen times).
    const std::unique_ptr<float[]> rows(new float[plane.size()]);
    // Column j of the padded row is picture column j - r, mirrored.
    std::vector<int> across(size_t(width) + 2 * size_t(r) + 1);
    for (size_t j = 0; j < across.size(); ++j)
        across[j] = reflectRepeat(int(j) - r, width);
    // Four rows at a time where there are four: four running sums side by
    // side instead of one chain of dependent additions.
    constexpr int group = 4;
    const size_t span = across.size();
    workers::forBands(height, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        std::vector<float> padded(span * group);
        for (int y = first; y < last;) {
            const int count = last - y >= group ? group : 1;
            double s[group] = {0, 0, 0, 0};
            for (int g = 0; g < count; ++g) {
                const float *in = plane.data() + size_t(y + g) * width;
                float *pad = padded.data() + size_t(g) * span;
                for (size_t j = 0; j < span; ++j)
                    pad[j] = in[across[j]];
                for (int k = 0; k <= 2 * r; ++k)
                    s[g] += pad[k];
            }
            float *out = rows.get() + size_t(y) * width;
            if (count == group) {
                const float *p0 = padded.data(), *p1 = p0 + span, *p2 = p1 + span, *p3 = p2 + span;
                const size_t ahead = 2 * size_t(r) + 1;
                for (size_t j = 0; j < size_t(width); ++j) {
                    out[j] = float(s[0]) * scale;
                    out[j + size_t(width)] = float(s[1]) * scale;
                    out[j + 2 * size_t(width)] = float(s[2]) * scale;
                    out[j + 3 * size_t(width)] = float(s[3]) * scale;
                    s[0] += double(p0[j + ahead]) - double(p0[j]);
                    s[1] += double(p1[j + ahead]) - double(p1[j]);
                    s[2] += double(p2[j + ahead]) - double(p2[j]);
                    s[3] += double(p3[j + ahead]) - double(p3[j]);
                }
            } else {
                for (int j = 0; j < width; ++j) {
                    out[j] = float(s[0]) * scale;
                    s[0] += double(padded[size_t(j) + 2 * r + 1]) - double(padded[size_t(j)]);
                }
            }
            y += count;
        }
    });
    std::vector<int> down(size_t(height) + 2 * size_t(r) + 1);
    for (size_t i = 0; i < down.size(); ++i)
        down[i] = reflectRepeat(int(i) - r, height);
    workers::forBands(width, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        const size_t n = size_t(last - first);
        std::vector<double> sums(n, 0.0);
        for (int k = 0; k <= 2 * r; ++k) {
            const float *in = rows.get() + size_t(down[size_t(k)]) * width + first;
            for (size_t c = 0; c < n; ++c)
                sums[c] += in[c];
        }
        for (int y = 0; y < height; ++y) {
            float *out = plane.data() + size_t(y) * width + first;
            for (size_t c = 0; c < n; ++c)
                out[c] = float(sums[c]) * scale;
            const float *add = rows.get() + size_t(down[size_t(y) + 2 * r + 1]) * width + first;
            const float *drop = rows.get() + size_t(down[size_t(y)]) * width + first;
            for (size_t c = 0; c < n; ++c)
                sums[c] += double(add[c]) - double(drop[c]);
        }
    });
}

void b3Smooth(const std::vector<float> &source, std::vector<float> &target, int width, int height, int step)
{
    const size_t count = size_t(width) * size_t(height);
    target.resize(count);
    if (count == 0)
        return;
    const std::unique_ptr<float[]> rows(new float[count]); // written in full before it is read
    workers::forBands(height, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = source.data() + size_t(y) * width;
            float *out = rows.get() + size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                const bool inside = x - 2 * step >= 0 && x + 2 * step < width;
                const float a = in[inside ? x - 2 * step : reflectAbout(x - 2 * step, width)];
                const float b = in[inside ? x - step : reflectAbout(x - step, width)];
                const float d = in[inside ? x + step : reflectAbout(x + step, width)];
                const float e = in[inside ? x + 2 * step : reflectAbout(x + 2 * step, width)];
                out[x] = a / 16 + b / 4 + 3 * in[x] / 8 + d / 4 + e / 16;
            }
        }
    });
    workers::forBands(height, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *a = rows.get() + size_t(reflectAbout(y - 2 * step, height)) * width;
            const float *b = rows.get() + size_t(reflectAbout(y - step, height)) * width;
            const float *c = rows.get() + size_t(y) * width;
            const float *d = rows.get() + size_t(reflectAbout(y + step, height)) * width;
            const float *e = rows.get() + size_t(reflectAbout(y + 2 * step, height)) * width;
            float *out = target.data() + size_t(y) * width;
            for (int x = 0; x < width; ++x)
                out[x] = a[x] / 16 + b[x] / 4 + 3 * c[x] / 8 + d[x] / 4 + e[x] / 16;
        }
    });
}

void applyLuminance(std::vector<float> &rgb, std::vector<float> &L, const std::vector<float> &newY, int width,
                    int height)
{
    workers::forBands(height, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * width; i < size_t(last) * width; ++i) {
            float *p = rgb.data() + i * 3;
            const float before = L[i];
            const float after = std::max(0.0f, newY[i]);
            if (before > 1e-5f) {
                const float ratio = std::clamp(after / before, 0.25f, 4.0f);
                p[0] *= ratio;
                p[1] *= ratio;
                p[2] *= ratio;
            } else {
                p[0] = p[1] = p[2] = after;
            }
            L[i] = luma(p[0], p[1], p[2]);
        }
    });
}

} // namespace rawdenoise
