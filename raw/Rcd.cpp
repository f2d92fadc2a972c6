#include "raw/Rcd.h"

#include "platform/WorkerPool.h"
#include "raw/RgbaRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Neighbouring tiles both work out the 18 photosites they share: at 194 a
// side a fifth of the demosaic (a step of the open's time to the first
// picture) went to those; at 258 it is a seventh, with the tile planes of a
// worker still inside its share of the caches.
constexpr int kRcdTile = 258;
constexpr int kBorder = 9;
constexpr int kRcdStep = kRcdTile - 2 * kBorder; // 240: tiles overlap by 18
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

// Diagonal gradient of the red-blue step along d: plane x, green g.
[[gnu::always_inline]] inline float diagonalGrad(const float *x, const float *g, int d)
{
    return kRcdEps + std::abs(x[d] - x[-d]) + std::abs(x[d] - x[3 * d]) + std::abs(g[0] - g[2 * d]);
}

// Cardinal gradient of the green-site step along d: plane x, green g.
[[gnu::always_inline]] inline float cardinalGrad(const float *x, const float *g, int d)
{
    return kRcdEps + std::abs(x[d] - x[-d]) + std::abs(g[0] - g[2 * d]) + std::abs(g[d] - g[3 * d]);
}

// Plane x's colour at the green site i of a tile w wide, with the site's
// direction value disc.
[[gnu::always_inline]] inline void greenSiteColour(float *plane, const float *green, float disc, int i, int w)
{
    const float *x = plane + i;
    const float *g = green + i;
    const float nGrad = cardinalGrad(x, g, -w), sGrad = cardinalGrad(x, g, w);
    const float wGrad = cardinalGrad(x, g, -1), eGrad = cardinalGrad(x, g, 1);
    const float nEst = x[-w] - g[-w], sEst = x[w] - g[w];
    const float wEst = x[-1] - g[-1], eEst = x[1] - g[1];
    const float vEst = (nGrad * sEst + sGrad * nEst) / (nGrad + sGrad);
    const float hEst = (wGrad * eEst + eGrad * wEst) / (wGrad + eGrad);
    plane[i] = g[0] + vEst + disc * (hEst - vEst);
}

// Red and blue at the green site i of a tile w wide.
[[gnu::always_inline]] inline void greenSiteColours(float *const rgb[3], const float *green, const float *vh, int i,
                                                    int w)
{
    const float disc =
        discrimination(vh[i], 0.25f * (vh[i - w - 1] + vh[i - w + 1] + vh[i + w - 1] + vh[i + w + 1]));
    greenSiteColour(rgb[0], green, disc, i, w);
    greenSiteColour(rgb[2], green, disc, i, w);
}

// A colour back in the mosaic's units, never below 0 (nor NaN).
[[gnu::always_inline]] inline float scaledOut(float v, float scale)
{
    const float scaled = v * scale;
    return scaled > 0.0f ? scaled : 0.0f;
}

// Pixels first .. last - 1 of a row in the three-float layout, in one run
// of vector stores.
[[gnu::always_inline]] inline void writeRgbPixels(const float *red, const float *green, const float *blue,
                                                  float *dst, int first, int last, float scale)
{
#pragma omp simd
    for (int c = first; c < last; ++c) {
        float *px = dst + 3 * c;
        px[0] = scaledOut(red[c], scale);
        px[1] = scaledOut(green[c], scale);
        px[2] = scaledOut(blue[c], scale);
    }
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

    // Each plane takes the row's samples of its colour and 0 elsewhere: the
    // two column phases copy from the samples or from a row of zeros.
    static const float zeros[kRcdTile] = {};
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k) {
            const float *evenFrom = colour(r, 0) == k ? cfa + r * w : zeros;
            const float *oddFrom = colour(r, 1) == k ? cfa + r * w : zeros;
            float *to = rgb[k] + r * w;
#pragma omp simd
            for (int j = 0; j < cols / 2; ++j) {
                to[2 * j] = evenFrom[2 * j];
                to[2 * j + 1] = oddFrom[2 * j + 1];
            }
            if (cols & 1)
                to[cols - 1] = evenFrom[cols - 1];
        }

    // Low-pass at red and blue sites.
    for (int r = 1; r < rows - 1; ++r) {
        const int first = 1 + (colour(r, 1) & 1);
        const float *s = cfa + r * w + first;
        float *to = lpf + ((r * w + first) >> 1);
#pragma omp simd
        for (int j = 0; j < (cols - 1 - first + 1) / 2; ++j) {
            const float *q = s + 2 * j;
            to[j] = q[0] + 0.5f * (q[-w] + q[w] + q[-1] + q[1]) +
                    0.25f * (q[-w - 1] + q[-w + 1] + q[w - 1] + q[w + 1]);
        }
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
    for (int r = 3; r < rows - 3; ++r) {
        const int first = 3 + (colour(r, 1) & 1);
        const float *s = cfa + r * w + first;
        const int h = (r * w + first) >> 1;
#pragma omp simd
        for (int j = 0; j < (cols - 3 - first + 1) / 2; ++j) {
            pHpf[h + j] = highPassSq(s + 2 * j, w + 1);
            qHpf[h + j] = highPassSq(s + 2 * j, w - 1);
        }
    }
    float *pqDir = lpf;
    for (int r = 4; r < rows - 4; ++r) {
        const int first = 4 + (colour(r, 0) & 1);
        const int i0 = r * w + first;
        // Along a row the half-plane offsets of the neighbours stay the same.
        const int h = i0 >> 1;
        const int nw = ((i0 - w - 1) >> 1) - h, se = ((i0 + w + 1) >> 1) - h;
        const int ne = ((i0 - w + 1) >> 1) - h, sw = ((i0 + w - 1) >> 1) - h;
        const float *p = pHpf + h;
        const float *q = qHpf + h;
        float *to = pqDir + h;
#pragma omp simd
        for (int j = 0; j < (cols - 4 - first + 1) / 2; ++j) {
            const float pSum = std::max(kRcdEpsSq, p[j + nw] + p[j] + p[j + se]);
            const float qSum = std::max(kRcdEpsSq, q[j + ne] + q[j] + q[j + sw]);
            to[j] = pSum / (pSum + qSum);
        }
    }

    // Red at blue sites and blue at red sites, from diagonal colour differences.
    for (int r = 7; r < rows - 7; ++r) {
        // One colour at every other site of the row: its plane is read
        // (other rows only) and written (this row).
        const int first = 7 + (colour(r, 1) & 1);
        float *plane = rgb[2 - colour(r, first)];
        const int i0 = r * w + first;
        const int h = i0 >> 1;
        const int nwHalf = ((i0 - w - 1) >> 1) - h, neHalf = ((i0 - w + 1) >> 1) - h;
        const int swHalf = ((i0 + w - 1) >> 1) - h, seHalf = ((i0 + w + 1) >> 1) - h;
        const float *pq = pqDir + h;
#pragma omp simd
        for (int j = 0; j < (cols - 7 - first + 1) / 2; ++j) {
            const int i = i0 + 2 * j;
            const float *x = plane + i;
            const float *g = green + i;
            const float disc = discrimination(
                pq[j], 0.25f * (pq[j + nwHalf] + pq[j + neHalf] + pq[j + swHalf] + pq[j + seHalf]));
            const int nw = -w - 1, ne = -w + 1, sw = w - 1, se = w + 1;
            const float nwGrad = diagonalGrad(x, g, nw), neGrad = diagonalGrad(x, g, ne);
            const float swGrad = diagonalGrad(x, g, sw), seGrad = diagonalGrad(x, g, se);
            const float nwEst = x[nw] - g[nw], neEst = x[ne] - g[ne];
            const float swEst = x[sw] - g[sw], seEst = x[se] - g[se];
            const float pEst = (nwGrad * seEst + seGrad * nwEst) / (nwGrad + seGrad);
            const float qEst = (neGrad * swEst + swGrad * neEst) / (neGrad + swGrad);
            plane[i] = g[0] + pEst + disc * (qEst - pEst);
        }
    }

    // Red and blue at green sites, from cardinal colour differences. A row
    // with green at every other site reads none of the sites it writes, so
    // it runs a vector at a time; a row green at both (no Bayer pattern)
    // takes its sites in turn, each reading those written before it.
    for (int r = 8; r < rows - 8; ++r) {
        const bool evenGreen = colour(r, 0) == 1, oddGreen = colour(r, 1) == 1;
        if (evenGreen && oddGreen) {
            for (int c = 8; c < cols - 8; ++c)
                greenSiteColours(rgb, green, vh, r * w + c, w);
            continue;
        }
        if (!evenGreen && !oddGreen)
            continue;
        const int first = oddGreen ? 9 : 8;
#pragma omp simd
        for (int c = first; c < cols - 8; c += 2)
            greenSiteColours(rgb, green, vh, r * w + c, w);
    }

    for (int r = kBorder; r < rows - kBorder; ++r) {
        float *dst = out + (std::size_t(rowStart + r) * width + colStart) * std::size_t(stride);
        const int i = r * w;
        if (stride == 4)
            rgbarows::storeScaled(red + i + kBorder, green + i + kBorder, blue + i + kBorder,
                                  dst + 4 * kBorder, cols - 2 * kBorder, scale);
        else
            writeRgbPixels(red + i, green + i, blue + i, dst, kBorder, cols - kBorder, scale);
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
    // Rows on the pool: each pixel is its own, and the ring touches a line of
    // the picture in every row, which on one thread held up the demosaic.
    workers::forRows(height, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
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
    });
}
