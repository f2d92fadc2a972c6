#include "ai/Inpaint.h"

#include "ai/ErrorOut.h"
#include "ai/Session.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace aitools {

namespace {

constexpr int side = 512;
constexpr size_t plane = size_t(side) * side;

float encode(float v)
{
    float x = std::max(v, 0.0f);
    if (x >= 0.8f)
        x = 0.8f + 0.2f * (1.0f - std::exp(-(x - 0.8f) / 0.2f));
    x = std::min(x, 1.0f);
    return maths::srgbEncode(x);
}

float decode(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return maths::srgbDecode(v);
}

// Max filter of radius d over the 512 x 512 grid, rows then columns.
void dilate(std::vector<float> &mask, int d)
{
    if (d <= 0)
        return;
    std::vector<float> pass(mask.size());
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            float m = 0;
            for (int k = std::max(0, c - d); k <= std::min(side - 1, c + d); ++k)
                m = std::max(m, mask[size_t(r) * side + k]);
            pass[size_t(r) * side + c] = m;
        }
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            float m = 0;
            for (int k = std::max(0, r - d); k <= std::min(side - 1, r + d); ++k)
                m = std::max(m, pass[size_t(k) * side + c]);
            mask[size_t(r) * side + c] = m;
        }
}

} // namespace

int lamaCell(int longSide)
{
    return std::clamp(int(std::lround(12.0 * longSide / 512.0)), 16, 64);
}

Session *lamaSession(std::string *error)
{
    return session(lamaModel, error, {{"batch", 1}}, false);
}

bool runLama(Session *&session, const std::vector<float> &colours, int w, int h,
             const std::vector<float> &holes, std::vector<float> &result, std::string *error, int dilation)
{
    Tensor image{{1, 3, side, side}, std::vector<float>(plane * 3)};
    Tensor mask{{1, 1, side, side}, std::vector<float>(plane)};
    for (int r = 0; r < side; ++r) {
        const float sy = std::clamp((r + 0.5f) * h / side - 0.5f, 0.0f, float(h - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, h - 1);
        const float fy = sy - y0;
        const int my = std::min(h - 1, int(std::floor((r + 0.5) * h / side)));
        for (int c = 0; c < side; ++c) {
            const float sx = std::clamp((c + 0.5f) * w / side - 0.5f, 0.0f, float(w - 1));
            const int x0 = int(sx), x1 = std::min(x0 + 1, w - 1);
            const float fx = sx - x0;
            const auto at = [&](int y, int x, int k) { return colours[(size_t(y) * w + x) * 3 + k]; };
            for (int k = 0; k < 3; ++k)
                image.data[k * plane + size_t(r) * side + c] =
                    (1 - fy) * ((1 - fx) * at(y0, x0, k) + fx * at(y0, x1, k)) +
                    fy * ((1 - fx) * at(y1, x0, k) + fx * at(y1, x1, k));
            const int mx = std::min(w - 1, int(std::floor((c + 0.5) * w / side)));
            mask.data[size_t(r) * side + c] = holes[size_t(my) * w + mx] > 0.5f ? 1.0f : 0.0f;
        }
    }
    dilate(mask.data, dilation);
    for (size_t i = 0; i < plane; ++i)
        if (mask.data[i] > 0)
            image.data[i] = image.data[plane + i] = image.data[2 * plane + i] = 0;
    const bool maskFirst = session->inputs().at(0).name.find("mask") != std::string::npos;
    const std::vector<Tensor> inputs =
        maskFirst ? std::vector<Tensor>{mask, image} : std::vector<Tensor>{image, mask};
    std::vector<Tensor> outputs;
    try {
        outputs = run(*session, inputs);
    } catch (const std::exception &e) {
        // Sessions here never run on a GPU: a failed run is final.
        setError(error, e.what());
        return false;
    }
    if (outputs.empty() || outputs[0].data.size() < 3 * plane)
        return false;
    const std::vector<float> &out = outputs[0].data;
    const float largest = *std::max_element(out.begin(), out.end());
    const float scale = largest > 2 ? 1.0f / 255.0f : 1.0f;
    result.assign(size_t(w) * h * 3, 0.0f);
    for (int y = 0; y < h; ++y) {
        const float sy = std::clamp((y + 0.5f) * side / h - 0.5f, 0.0f, float(side - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, side - 1);
        const float fy = sy - y0;
        for (int x = 0; x < w; ++x) {
            const float sx = std::clamp((x + 0.5f) * side / w - 0.5f, 0.0f, float(side - 1));
            const int x0 = int(sx), x1 = std::min(x0 + 1, side - 1);
            const float fx = sx - x0;
            for (int k = 0; k < 3; ++k) {
                const float *p = &out[k * plane];
                const float v =
                    (1 - fy) * ((1 - fx) * p[size_t(y0) * side + x0] + fx * p[size_t(y0) * side + x1]) +
                    fy * ((1 - fx) * p[size_t(y1) * side + x0] + fx * p[size_t(y1) * side + x1]);
                result[(size_t(y) * w + x) * 3 + k] = v * scale;
            }
        }
    }
    return true;
}

bool inpaint(const std::vector<float> &region, int width, int height, const std::vector<float> &holes,
             std::vector<float> &result, std::string *error)
{
    std::lock_guard lock(aiMutex);
    const size_t pixels = size_t(std::max(0, width)) * std::max(0, height);
    if (pixels == 0 || region.size() != pixels * 4 || holes.size() != pixels) {
        setError(error, "the region to fill has no pixels or the wrong size");
        return false;
    }
    Session *session = lamaSession(error);
    if (!session || session->inputs().size() < 2)
        return false;
    std::vector<float> colours(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
        for (int k = 0; k < 3; ++k)
            colours[i * 3 + k] = encode(region[i * 4 + k]);
    std::vector<float> first;
    if (!runLama(session, colours, width, height, holes, first, error, 7))
        return false;
    result = region;
    if (std::max(width, height) <= 665) {
        for (size_t i = 0; i < pixels; ++i)
            for (int k = 0; k < 3; ++k)
                result[i * 4 + k] = decode(first[i * 3 + k]);
        return true;
    }
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (holes[size_t(y) * width + x] > 0.5f) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return true;
    std::vector<float> C = colours;
    for (size_t i = 0; i < pixels; ++i)
        if (holes[i] > 0.5f)
            for (int k = 0; k < 3; ++k)
                C[i * 3 + k] = first[i * 3 + k];
    const int cell = lamaCell(std::max(width, height));
    const int tw = std::min(width, side), th = std::min(height, side);
    const auto origins = [](int low, int high, int n, int t) {
        std::vector<int> out{std::min(n - t, std::max(low - 32, 0))};
        while (out.back() + t < n && high >= out.back() + t - 32)
            out.push_back(std::min(n - t, out.back() + 448));
        return out;
    };
    const std::vector<int> rows = origins(top, bottom, height, th), columns = origins(left, right, width, tw);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<float> D = C;
        for (const int y : rows) {
            for (const int x : columns) {
                std::vector<float> tile(size_t(tw) * th * 3), tileHoles(size_t(tw) * th, 0.0f);
                bool any = false;
                for (int j = 0; j < th; ++j)
                    for (int i = 0; i < tw; ++i) {
                        const int X = x + i, Y = y + j;
                        const size_t at = size_t(Y) * width + X, t = size_t(j) * tw + i;
                        for (int k = 0; k < 3; ++k)
                            tile[t * 3 + k] = C[at * 3 + k];
                        const bool odd = ((X / cell) + (Y / cell)) % 2 == 1;
                        if (holes[at] > 0.5f && odd == (pass == 1)) {
                            tileHoles[t] = 1.0f;
                            any = true;
                        }
                    }
                if (!any)
                    continue;
                std::vector<float> filled;
                if (!runLama(session, tile, tw, th, tileHoles, filled, error, 0))
                    return false;
                const int j0 = y > 0 ? 32 : 0, j1 = y + th < height ? th - 32 : th;
                const int i0 = x > 0 ? 32 : 0, i1 = x + tw < width ? tw - 32 : tw;
                for (int j = j0; j < j1; ++j)
                    for (int i = i0; i < i1; ++i) {
                        const size_t t = size_t(j) * tw + i;
                        if (tileHoles[t] <= 0.5f)
                            continue;
                        const size_t at = size_t(y + j) * width + (x + i);
                        for (int k = 0; k < 3; ++k)
                            D[at * 3 + k] = filled[t * 3 + k];
                    }
            }
        }
        C = std::move(D);
    }
    for (size_t i = 0; i < pixels; ++i)
        if (holes[i] > 0.5f)
            for (int k = 0; k < 3; ++k)
                result[i * 4 + k] = decode(C[i * 3 + k]);
    return true;
}

} // namespace aitools
