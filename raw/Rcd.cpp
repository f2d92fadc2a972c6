#include "raw/Rcd.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int kRcdTile = 194;
constexpr int kBorder = 9;
constexpr int kRcdStep = kRcdTile - 2 * kBorder; // 176: tiles overlap by 18
constexpr float kRcdEps = 1e-5f;
constexpr float kRcdEpsSq = 1e-10f;

// Work planes of one thread, sized for one tile and reused tile after tile.
struct RcdPlanes {
    std::vector<float> cfa = std::vector<float>(kRcdTile * kRcdTile);
    std::vector<float> rgb[3] = {std::vector<float>(kRcdTile * kRcdTile),
                                 std::vector<float>(kRcdTile *kRcdTile),
                                 std::vector<float>(kRcdTile *kRcdTile)};
    std::vector<float> vhDir = std::vector<float>(kRcdTile * kRcdTile);
    // Half size: one entry per red or blue site. lowPass later holds the
    // diagonal direction values.
    std::vector<float> lowPass = std::vector<float>(kRcdTile * kRcdTile / 2);
    std::vector<float> pHighPass = std::vector<float>(kRcdTile * kRcdTile / 2);
    std::vector<float> qHighPass = std::vector<float>(kRcdTile * kRcdTile / 2);
};

// Seven-tap high-pass along a line with step d, squared.
[[gnu::always_inline]] inline float highPassSq(const float *s, int d)
{
    const float v = (s[-3 * d] - s[-d] - s[d] + s[3 * d]) - 3.0f * (s[-2 * d] + s[2 * d]) + 6.0f * s[0];
    return v * v;
}

// The direction value of the site, or the mean of its four diagonal
// neighbours when that one is more decided (further from 0.5).
[[gnu::always_inline]] inline float discrimination(const float central, const float neighbours)
{
    return std::abs(0.5f - central) < std::abs(0.5f - neighbours) ? neighbours : central;
}

// The loops marked simd have no step that reads what another step of the
// same loop writes, so they run a vector of photosites at a time, each with
// the same operations in the same order as alone: the demosaic was the
// largest step of a 24 MP picture's open (its time to the first picture).
[[gnu::always_inline]] inline void rcdTileBody(RcdPlanes &p, const float *samples, float *out, int width,
                                               int stride, const int pattern2x2[4], float scale, int rowStart,
                                               int rowEnd, int colStart, int colEnd)
{
    constexpr int w = kRcdTile;
    const int rows = rowEnd - rowStart;
    const int cols = colEnd - colStart;
    // Tiles start on even rows and columns, so tile parity is picture parity.
    auto colour = [&](int r, int c) { return pattern2x2[((r & 1) << 1) | (c & 1)]; };
    float *cfa = p.cfa.data();
    float *red = p.rgb[0].data();
    float *green = p.rgb[1].data();
    float *blue = p.rgb[2].data();
    float *vh = p.vhDir.data();
    float *lpf = p.lowPass.data();
    float *pHpf = p.pHighPass.data();
    float *qHpf = p.qHighPass.data();
    float *rgb[3] = {red, green, blue};

    for (int r = 0; r < rows; ++r) {
        const float *src = samples + std::size_t(rowStart + r) * width + colStart;
#pragma omp simd
        for (int c = 0; c < cols; ++c) {
            const float v = src[c] / scale;
            cfa[r * w + c] = v > 0.0f ? v : 0.0f; // also turns NaN into 0
        }
    }

    // Vertical / horizontal direction. The red and blue planes hold the squared
    // high-pass values until the colours are loaded into them.
    for (int r = 3; r < rows - 3; ++r)
#pragma omp simd
        for (int c = 3; c < cols - 3; ++c) {
            const int i = r * w + c;
            red[i] = highPassSq(cfa + i, w);
            blue[i] = highPassSq(cfa + i, 1);
        }
    for (int r = 4; r < rows - 4; ++r)
#pragma omp simd
        for (int c = 4; c < cols - 4; ++c) {
            const int i = r * w + c;
            const float v = std::max(kRcdEpsSq, red[i - w] + red[i] + red[i + w]);
            const float h = std::max(kRcdEpsSq, blue[i - 1] + blue[i] + blue[i + 1]);
            vh[i] = v / (v + h);
        }

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int i = r * w + c;
            const int own = colour(r, c);
            for (int k = 0; k < 3; ++k)
                rgb[k][i] = k == own ? cfa[i] : 0.0f;
        }

    // Low-pass at red and blue sites.
    for (int r = 1; r < rows - 1; ++r)
#pragma omp simd
        for (int c = 1 + (colour(r, 1) & 1); c < cols - 1; c += 2) {
            const int i = r * w + c;
            lpf[i >> 1] = cfa[i] + 0.5f * (cfa[i - w] + cfa[i + w] + cfa[i - 1] + cfa[i + 1]) +
                          0.25f * (cfa[i - w - 1] + cfa[i - w + 1] + cfa[i + w - 1] + cfa[i + w + 1]);
        }

    // Green at red and blue sites.
    for (int r = 5; r < rows - 5; ++r)
#pragma omp simd
        for (int c = 5 + (colour(r, 1) & 1); c < cols - 5; c += 2) {
            const int i = r * w + c;
            const float *s = cfa + i;
            const float nGrad = kRcdEps + std::abs(s[-w] - s[w]) + std::abs(s[0] - s[-2 * w]) +
                                std::abs(s[-w] - s[-3 * w]) + std::abs(s[-2 * w] - s[-4 * w]);
            const float sGrad = kRcdEps + std::abs(s[w] - s[-w]) + std::abs(s[0] - s[2 * w]) +
                                std::abs(s[w] - s[3 * w]) + std::abs(s[2 * w] - s[4 * w]);
            const float wGrad = kRcdEps + std::abs(s[-1] - s[1]) + std::abs(s[0] - s[-2]) +
                                std::abs(s[-1] - s[-3]) + std::abs(s[-2] - s[-4]);
            const float eGrad = kRcdEps + std::abs(s[1] - s[-1]) + std::abs(s[0] - s[2]) +
                                std::abs(s[1] - s[3]) + std::abs(s[2] - s[4]);
            const float l = lpf[i >> 1];
            const float nEst = s[-w] * 2.0f * l / (kRcdEps + l + lpf[(i - 2 * w) >> 1]);
            const float sEst = s[w] * 2.0f * l / (kRcdEps + l + lpf[(i + 2 * w) >> 1]);
            const float wEst = s[-1] * 2.0f * l / (kRcdEps + l + lpf[(i - 2) >> 1]);
            const float eEst = s[1] * 2.0f * l / (kRcdEps + l + lpf[(i + 2) >> 1]);
            const float vEst = (sGrad * nEst + nGrad * sEst) / (nGrad + sGrad);
            const float hEst = (eGrad * wEst + wGrad * eEst) / (eGrad + wGrad);
            const float disc = discrimination(
                vh[i], 0.25f * (vh[i - w - 1] + vh[i - w + 1] + vh[i + w - 1] + vh[i + w + 1]));
            green[i] = vEst + disc * (hEst - vEst);
        }

    // Diagonal direction at red and blue sites (lowPass is free again).
    for (int r = 3; r < rows - 3; ++r)
#pragma omp simd
        for (int c = 3 + (colour(r, 1) & 1); c < cols - 3; c += 2) {
            const int i = r * w + c;
            pHpf[i >> 1] = highPassSq(cfa + i, w + 1);
            qHpf[i >> 1] = highPassSq(cfa + i, w - 1);
        }
    float *pqDir = lpf;
    for (int r = 4; r < rows - 4; ++r)
#pragma omp simd
        for (int c = 4 + (colour(r, 0) & 1); c < cols - 4; c += 2) {
            const int i = r * w + c;
            const float pSum =
                std::max(kRcdEpsSq, pHpf[(i - w - 1) >> 1] + pHpf[i >> 1] + pHpf[(i + w + 1) >> 1]);
            const float qSum =
                std::max(kRcdEpsSq, qHpf[(i - w + 1) >> 1] + qHpf[i >> 1] + qHpf[(i + w - 1) >> 1]);
            pqDir[i >> 1] = pSum / (pSum + qSum);
        }

    // Red at blue sites and blue at red sites, from diagonal colour differences.
    for (int r = 7; r < rows - 7; ++r) {
        // One colour at every other site of the row: its plane is read
        // (other rows only) and written (this row).
        const int first = 7 + (colour(r, 1) & 1);
        float *plane = rgb[2 - colour(r, first)];
#pragma omp simd
        for (int c = first; c < cols - 7; c += 2) {
            const int i = r * w + c;
            const float *x = plane + i;
            const float *g = green + i;
            const float disc =
                discrimination(pqDir[i >> 1], 0.25f * (pqDir[(i - w - 1) >> 1] + pqDir[(i - w + 1) >> 1] +
                                                       pqDir[(i + w - 1) >> 1] + pqDir[(i + w + 1) >> 1]));
            const int nw = -w - 1, ne = -w + 1, sw = w - 1, se = w + 1;
            auto grad = [&](int d) {
                return kRcdEps + std::abs(x[d] - x[-d]) + std::abs(x[d] - x[3 * d]) +
                       std::abs(g[0] - g[2 * d]);
            };
            const float nwGrad = grad(nw), neGrad = grad(ne), swGrad = grad(sw), seGrad = grad(se);
            const float nwEst = x[nw] - g[nw], neEst = x[ne] - g[ne];
            const float swEst = x[sw] - g[sw], seEst = x[se] - g[se];
            const float pEst = (nwGrad * seEst + seGrad * nwEst) / (nwGrad + seGrad);
            const float qEst = (neGrad * swEst + swGrad * neEst) / (neGrad + swGrad);
            plane[i] = g[0] + pEst + disc * (qEst - pEst);
        }
    }

    // Red and blue at green sites, from cardinal colour differences.
    for (int r = 8; r < rows - 8; ++r)
        for (int c = 8; c < cols - 8; ++c) {
            if (!(colour(r, c) & 1))
                continue;
            const int i = r * w + c;
            const float *g = green + i;
            const float disc = discrimination(
                vh[i], 0.25f * (vh[i - w - 1] + vh[i - w + 1] + vh[i + w - 1] + vh[i + w + 1]));
            for (const int k : {0, 2}) {
                const float *x = rgb[k] + i;
                auto grad = [&](int d) {
                    return kRcdEps + std::abs(x[d] - x[-d]) + std::abs(g[0] - g[2 * d]) +
                           std::abs(g[d] - g[3 * d]);
                };
                const float nGrad = grad(-w), sGrad = grad(w), wGrad = grad(-1), eGrad = grad(1);
                const float nEst = x[-w] - g[-w], sEst = x[w] - g[w];
                const float wEst = x[-1] - g[-1], eEst = x[1] - g[1];
                const float vEst = (nGrad * sEst + sGrad * nEst) / (nGrad + sGrad);
                const float hEst = (wGrad * eEst + eGrad * wEst) / (wGrad + eGrad);
                rgb[k][i] = g[0] + vEst + disc * (hEst - vEst);
            }
        }

    for (int r = kBorder; r < rows - kBorder; ++r) {
        float *dst = out + (std::size_t(rowStart + r) * width + colStart) * std::size_t(stride);
        for (int c = kBorder; c < cols - kBorder; ++c) {
            const int i = r * w + c;
            float *px = dst + std::size_t(c) * std::size_t(stride);
            for (int k = 0; k < 3; ++k) {
                const float v = rgb[k][i] * scale;
                px[k] = v > 0.0f ? v : 0.0f;
            }
            if (stride == 4)
                px[3] = 1.0f;
        }
    }
}

void rcdTile(RcdPlanes &p, const float *samples, float *out, int width, int stride, const int pattern2x2[4],
             float scale, int rowStart, int rowEnd, int colStart, int colEnd)
{
    rcdTileBody(p, samples, out, width, stride, pattern2x2, scale, rowStart, rowEnd, colStart, colEnd);
}

// The same tile with eight floats a vector where the processor has them; no
// fused multiply-add, so every value rounds as in the plain build.
[[gnu::target("avx2")]] void rcdTileWide(RcdPlanes &p, const float *samples, float *out, int width, int stride,
                                         const int pattern2x2[4], float scale, int rowStart, int rowEnd,
                                         int colStart, int colEnd)
{
    rcdTileBody(p, samples, out, width, stride, pattern2x2, scale, rowStart, rowEnd, colStart, colEnd);
}

} // namespace

void demosaicRCD(const float *samples, float *out, int width, int height, const int pattern2x2[4],
                 float scale, int stride)
{
    if (width <= 0 || height <= 0)
        return;
    const int tileRows = (height + kRcdStep - 1) / kRcdStep;
    const int tileCols = (width + kRcdStep - 1) / kRcdStep;
    const int tiles = tileRows * tileCols;
    // Each worker takes the next tile left (one held up elsewhere delays no
    // share of them); a tile writes only its inside, so the result is the
    // same on any worker count.
    const int threads = std::min(workers::poolSizeUpTo(16), tiles);
    static const bool wide = __builtin_cpu_supports("avx2");
    std::atomic<int> nextTile{0};
    workers::forEach(threads, threads, [&](int) {
        RcdPlanes planes;
        for (int k = nextTile++; k < tiles; k = nextTile++) {
            const int rowStart = (k / tileCols) * kRcdStep;
            const int colStart = (k % tileCols) * kRcdStep;
            const int rowEnd = std::min(rowStart + kRcdTile, height);
            const int colEnd = std::min(colStart + kRcdTile, width);
            // A tile with nothing inside its border (the last 18 rows or columns)
            // is covered by the tile before it.
            if (rowStart + kBorder >= rowEnd - kBorder || colStart + kBorder >= colEnd - kBorder)
                continue;
            if (wide)
                rcdTileWide(planes, samples, out, width, stride, pattern2x2, scale, rowStart, rowEnd, colStart,
                            colEnd);
            else
                rcdTile(planes, samples, out, width, stride, pattern2x2, scale, rowStart, rowEnd, colStart, colEnd);
        }
    });
}

void fillDemosaicRing(const float *samples, float *out, int width, int height, const int pattern2x2[4],
                      int stride)
{
    auto colour = [&](int y, int x) { return pattern2x2[((y & 1) << 1) | (x & 1)]; };
    for (int y = 0; y < height; ++y) {
        const bool ringRow = y < kBorder || y >= height - kBorder;
        for (int x = 0; x < width; ++x) {
            if (!ringRow && x == kBorder) {
                x = std::max(x, width - kBorder) - 1; // jump over the inside
                continue;
            }
            float sum[3] = {0, 0, 0};
            int count[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= height)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= width)
                        continue;
                    const int k = colour(yy, xx);
                    if (k < 0 || k > 2)
                        continue;
                    sum[k] += samples[std::size_t(yy) * width + xx];
                    ++count[k];
                }
            }
            float *dst = out + (std::size_t(y) * width + x) * std::size_t(stride);
            const int own = colour(y, x);
            for (int k = 0; k < 3; ++k)
                dst[k] = k == own ? samples[std::size_t(y) * width + x] : count[k] ? sum[k] / count[k] : 0.0f;
            if (stride == 4)
                dst[3] = 1.0f;
        }
    }
}
