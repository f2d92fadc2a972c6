#include "raw/Amaze.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

// The method's steps on one tile:
//  1. sample gradients and directional gradient weights;
//  2. vertical and horizontal estimates of the missing colour at every site
//     (Hamilton-Adams, and colour ratios where they stay close to it and no
//     sample nears clipping), as colour differences green minus red or blue;
//  3. vertical/horizontal weight from the variances of those colour
//     differences, checked against the gradient weight;
//  4. Nyquist texture test, where the two directional colour differences
//     disagree more than the gradients explain, and there weights from the
//     colour-difference variances over a quincunx window;
//  5. green at red and blue sites from the weighted colour difference;
//  6. red at blue sites and blue at red sites along the diagonals, weighted by
//     how smoothly the colour differences run along each diagonal;
//  7. red and blue at green sites from the four cardinal colour differences.

namespace {

constexpr int kTile = 160;
constexpr int kApron = 16;
constexpr int kStep = kTile - 2 * kApron; // 128
constexpr int kPlane = kTile * kTile;
constexpr int kFloatPlanes = 14;
constexpr int kFlagRow = kTile / 2;

constexpr float kEps = 1e-5f;
constexpr float kEpsSq = 1e-10f;
constexpr float kAdaptiveRatio = 0.75f;
constexpr float kLimiter = 3.0f;
// 5x5 quincunx Gaussian, centre outward: centre, (±1,±1), (0,±2)/(±2,0), (±2,±2).
constexpr float kNyqQuincunx[4] = {0.14659728f, 0.10359272f, 0.07320362f, 0.03655436f};
// 5x5 Gaussian already times the Nyquist threshold 0.5: centre, (0,±1)/(±1,0),
// (±1,±1), (0,±2)/(±2,0), (±1,±2)/(±2,±1), (±2,±2).
constexpr float kNyqGradient[6] = {0.03692206f, 0.03103756f, 0.02609091f,
                                   0.01843710f, 0.01549866f, 0.00920660f};
// Quincunx Gaussian for the colour-difference variances in Nyquist areas.
constexpr float kNyqVariance[4] = {0.169917f, 0.108947f, 0.069855f, 0.0287182f};
// Alternate quincunx: the opposite colour's sites at (±1,±1), then (±1,±3)/(±3,±1).
constexpr float kAltQuincunx[2] = {0.13719494f, 0.05640253f};
// One-sided diagonal interpolation: nearest, farthest along the diagonal, and
// the two beside the nearest across it.
constexpr float kDiagonal[4] = {1.325f, -0.175f, -0.075f, -0.075f};

struct WorkArea {
    std::unique_ptr<float[], void (*)(float *)> memory{
        nullptr, [](float *p) { ::operator delete[](p, std::align_val_t(64)); }};
    std::unique_ptr<unsigned char[]> nyquist;

    WorkArea()
    {
        const std::size_t floats = std::size_t(kFloatPlanes) * kPlane;
        memory.reset(static_cast<float *>(::operator new[](floats * sizeof(float), std::align_val_t(64))));
        std::fill(memory.get(), memory.get() + floats, 0.0f);
        nyquist = std::make_unique<unsigned char[]>(std::size_t(kTile) * kFlagRow);
    }
    float *plane(int k) { return memory.get() + std::size_t(k) * kPlane; }
};

struct TileBounds {
    int top, left;
    int rows, cols;     // rr1, cc1
    int rowMin, colMin; // rrmin, ccmin
    int rowMax, colMax; // rrmax, ccmax
};

TileBounds tileBounds(int top, int left, int width, int height)
{
    TileBounds t{};
    t.top = top;
    t.left = left;
    const int bottom = std::min(top + kTile, height + kApron);
    const int right = std::min(left + kTile, width + kApron);
    t.rows = bottom - top;
    t.cols = right - left;
    t.rowMin = top < 0 ? kApron : 0;
    t.colMin = left < 0 ? kApron : 0;
    t.rowMax = bottom > height ? height - top : t.rows;
    t.colMax = right > width ? width - left : t.cols;
    return t;
}

// Fills the sample and green planes of a tile; the apron mirrors the picture
// about its first and last rows and columns, keeping each position's colour.
void loadTile(const float *src, int width, int height, const TileBounds &t, float *cfa, float *green)
{
    auto put = [&](int r, int c, int y, int x) {
        const float v = src[std::size_t(y) * width + x];
        cfa[r * kTile + c] = v;
        green[r * kTile + c] = v;
    };
    const int bottomRows = t.rows - t.rowMax; // never more than 16
    const int rightCols = t.cols - t.colMax;
    for (int r = t.rowMin; r < t.rowMax; ++r)
        for (int c = t.colMin; c < t.colMax; ++c)
            put(r, c, t.top + r, t.left + c);
    if (t.top < 0)
        for (int r = 0; r < kApron; ++r)
            for (int c = t.colMin; c < t.colMax; ++c)
                put(r, c, kApron - r, t.left + c);
    for (int i = 0; i < bottomRows; ++i)
        for (int c = t.colMin; c < t.colMax; ++c)
            put(t.rowMax + i, c, height - 2 - i, t.left + c);
    if (t.left < 0)
        for (int r = t.rowMin; r < t.rowMax; ++r)
            for (int c = 0; c < kApron; ++c)
                put(r, c, t.top + r, kApron - c);
    for (int r = t.rowMin; r < t.rowMax; ++r)
        for (int j = 0; j < rightCols; ++j)
            put(r, t.colMax + j, t.top + r, width - 2 - j);
    if (t.top < 0 && t.left < 0)
        for (int r = 0; r < kApron; ++r)
            for (int c = 0; c < kApron; ++c)
                put(r, c, 2 * kApron - r, 2 * kApron - c);
    if (t.top < 0)
        for (int r = 0; r < kApron; ++r)
            for (int j = 0; j < rightCols; ++j)
                put(r, t.colMax + j, 2 * kApron - r, width - 2 - j);
    if (t.left < 0)
        for (int i = 0; i < bottomRows; ++i)
            for (int c = 0; c < kApron; ++c)
                put(t.rowMax + i, c, height - 2 - i, 2 * kApron - c);
    for (int i = 0; i < bottomRows; ++i)
        for (int j = 0; j < rightCols; ++j)
            put(t.rowMax + i, t.colMax + j, height - 2 - i, width - 2 - j);
}

inline float writable(float v)
{
    if (std::isnan(v))
        return 0.5f;
    if (std::isinf(v))
        return v > 0 ? 1.0f : 0.0f;
    return v;
}

inline float fartherFromHalf(float own, float neighbours)
{
    return std::abs(0.5f - own) < std::abs(0.5f - neighbours) ? neighbours : own;
}

// Weighted sum over the 13 sites of a 5x5 quincunx around i (same lattice).
inline float quincunx(const float *p, int i, const float w[4])
{
    constexpr int v = kTile;
    return w[0] * p[i] + w[1] * (p[i - v - 1] + p[i - v + 1] + p[i + v - 1] + p[i + v + 1]) +
           w[2] * (p[i - 2 * v] + p[i + 2 * v] + p[i - 2] + p[i + 2]) +
           w[3] * (p[i - 2 * v - 2] + p[i - 2 * v + 2] + p[i + 2 * v - 2] + p[i + 2 * v + 2]);
}

void amazeTile(WorkArea &work, const float *src, float *out, int stride, int width, int height,
               std::uint32_t word, float clipPt, const TileBounds &t)
{
    constexpr int v = kTile;
    const int rows = t.rows;
    const int cols = t.cols;
    const float clipPt8 = 0.8f * clipPt;
    // Tile tops and lefts are multiples of 8 (−16 + 128k), so tile rows index
    // the pattern word directly.
    auto colour = [word](int r, int c) { return int((word >> (((r & 7) << 2) + ((c & 1) << 1))) & 3u); };
    auto isGreen = [&](int r, int c) { return (colour(r, c) & 1) != 0; };

    float *cfa = work.plane(0);
    float *green = work.plane(1);
    float *delh = work.plane(2);
    float *delv = work.plane(3);
    float *dirV = work.plane(4);
    float *dirH = work.plane(5);
    float *vcd = work.plane(6);
    float *hcd = work.plane(7);
    float *vcdAlt = work.plane(8);
    float *hcdAlt = work.plane(9);
    float *delSq = work.plane(10);
    float *cdDiffSq = work.plane(11);
    float *hvwt = work.plane(12);
    float *dgrb = work.plane(13);
    unsigned char *nyq = work.nyquist.get();
    std::memset(nyq, 0, std::size_t(kTile) * kFlagRow);

    loadTile(src, width, height, t, cfa, green);

    // 1. Gradients.
    for (int r = 1; r < rows - 1; ++r)
        for (int c = 1; c < cols - 1; ++c) {
            const int i = r * v + c;
            delh[i] = std::abs(cfa[i + 1] - cfa[i - 1]);
            delv[i] = std::abs(cfa[i + v] - cfa[i - v]);
            delSq[i] = delh[i] * delh[i] + delv[i] * delv[i];
        }
    for (int r = 2; r < rows - 2; ++r)
        for (int c = 2; c < cols - 2; ++c) {
            const int i = r * v + c;
            dirV[i] = kEps + delv[i - v] + delv[i] + delv[i + v];
            dirH[i] = kEps + delh[i - 1] + delh[i] + delh[i + 1];
        }

    // 2. Directional colour differences, green minus the other colour.
    for (int r = 4; r < rows - 4; ++r)
        for (int c = 4; c < cols - 4; ++c) {
            const int i = r * v + c;
            const float *s = cfa + i;
            const float sign = isGreen(r, c) ? -1.0f : 1.0f;
            auto estimate = [&](int d, const float *dir, float &alt) {
                const float wBefore = dir[i - d], wAfter = dir[i + d];
                const float haBefore = s[-d] + 0.5f * (s[0] - s[-2 * d]);
                const float haAfter = s[d] + 0.5f * (s[0] - s[2 * d]);
                const float ha = (wAfter * haBefore + wBefore * haAfter) / (wBefore + wAfter);
                alt = ha;
                const float nearClip = std::max({s[0], s[-d], s[d], s[-2 * d], s[2 * d]});
                if (nearClip > clipPt8)
                    return ha; // ratios of clipped samples mean nothing
                const float ratioBefore = s[-d] * 2.0f * s[0] / (kEps + s[0] + s[-2 * d]);
                const float ratioAfter = s[d] * 2.0f * s[0] / (kEps + s[0] + s[2 * d]);
                const float ratio = (wAfter * ratioBefore + wBefore * ratioAfter) / (wBefore + wAfter);
                return std::abs(ratio - ha) < kAdaptiveRatio * (std::abs(ha) + kEps) ? ratio : ha;
            };
            float vHa, hHa;
            const float vEst = estimate(v, dirV, vHa);
            const float hEst = estimate(1, dirH, hHa);
            float vd = sign * (vEst - s[0]);
            float hd = sign * (hEst - s[0]);
            vcdAlt[i] = sign * (vHa - s[0]);
            hcdAlt[i] = sign * (hHa - s[0]);
            // Keep ratio estimates from overshooting where the plain one is calm.
            if (std::abs(vd) > kLimiter * std::abs(vcdAlt[i]) + kEps)
                vd = vcdAlt[i];
            if (std::abs(hd) > kLimiter * std::abs(hcdAlt[i]) + kEps)
                hd = hcdAlt[i];
            vcd[i] = vd;
            hcd[i] = hd;
            cdDiffSq[i] = (vd - hd) * (vd - hd);
        }

    // 3. Vertical weight at red and blue sites.
    for (int r = 6; r < rows - 6; ++r)
        for (int c = 6 + (colour(r, 0) & 1); c < cols - 6; c += 2) {
            const int i = r * v + c;
            auto variance = [&](const float *cd, int d) {
                const float mean = (cd[i - 2 * d] + cd[i - d] + cd[i] + cd[i + d] + cd[i + 2 * d]) * 0.2f;
                float sum = kEpsSq;
                for (int k = -2; k <= 2; ++k)
                    sum += (cd[i + k * d] - mean) * (cd[i + k * d] - mean);
                return sum;
            };
            const float vVar = variance(vcd, v);
            const float hVar = variance(hcd, 1);
            const float varianceWeight = hVar / (vVar + hVar);
            const float vGrad = dirV[i - v] + dirV[i + v];
            const float hGrad = dirH[i - 1] + dirH[i + 1];
            const float gradientWeight = hGrad / (vGrad + hGrad);
            if ((0.5 - double(varianceWeight)) * (0.5 - double(gradientWeight)) > 0.0)
                hvwt[i] = std::abs(0.5f - varianceWeight) > std::abs(0.5f - gradientWeight) ? varianceWeight
                                                                                            : gradientWeight;
            else
                hvwt[i] = 0.5f * (varianceWeight + gradientWeight);
        }

    // 4. Nyquist texture: flags at red and blue sites (bit 0 raw, bit 1 after
    // a majority vote over the 5x5 quincunx), then variance weights there.
    for (int r = 6; r < rows - 6; ++r)
        for (int c = 6 + (colour(r, 0) & 1); c < cols - 6; c += 2) {
            const int i = r * v + c;
            const float *g = delSq + i;
            const float gradient =
                kNyqGradient[0] * g[0] + kNyqGradient[1] * (g[-v] + g[v] + g[-1] + g[1]) +
                kNyqGradient[2] * (g[-v - 1] + g[-v + 1] + g[v - 1] + g[v + 1]) +
                kNyqGradient[3] * (g[-2 * v] + g[2 * v] + g[-2] + g[2]) +
                kNyqGradient[4] * (g[-2 * v - 1] + g[-2 * v + 1] + g[2 * v - 1] + g[2 * v + 1] + g[-v - 2] +
                                   g[-v + 2] + g[v - 2] + g[v + 2]) +
                kNyqGradient[5] * (g[-2 * v - 2] + g[-2 * v + 2] + g[2 * v - 2] + g[2 * v + 2]);
            if (quincunx(cdDiffSq, i, kNyqQuincunx) > gradient)
                nyq[r * kFlagRow + (c >> 1)] = 1;
        }
    auto flag = [&](int r, int c) { return nyq[r * kFlagRow + (c >> 1)] & 1; };
    for (int r = 8; r < rows - 8; ++r)
        for (int c = 8 + (colour(r, 0) & 1); c < cols - 8; c += 2) {
            int votes = flag(r, c);
            for (int d = -1; d <= 1; d += 2)
                votes += flag(r + d, c - 1) + flag(r + d, c + 1) + flag(r + 2 * d, c) + flag(r, c + 2 * d) +
                         flag(r + 2 * d, c - 2) + flag(r + 2 * d, c + 2);
            if (votes >= 7)
                nyq[r * kFlagRow + (c >> 1)] |= 2;
        }
    for (int r = 8; r < rows - 8; ++r)
        for (int c = 8 + (colour(r, 0) & 1); c < cols - 8; c += 2) {
            if (!(nyq[r * kFlagRow + (c >> 1)] & 2))
                continue;
            const int i = r * v + c;
            auto variance = [&](const float *cd) {
                float mean = 0, meanSq = 0;
                const float *w = kNyqVariance;
                const int offsets[13] = {0,  -v - 1, -v + 1,     v - 1,      v + 1,     -2 * v,   2 * v,
                                         -2, 2,      -2 * v - 2, -2 * v + 2, 2 * v - 2, 2 * v + 2};
                for (int k = 0; k < 13; ++k) {
                    const float weight = w[k == 0 ? 0 : (k - 1) / 4 + 1];
                    mean += weight * cd[i + offsets[k]];
                    meanSq += weight * cd[i + offsets[k]] * cd[i + offsets[k]];
                }
                return std::max(0.0f, meanSq - mean * mean) + kEpsSq;
            };
            const float vVar = variance(vcd);
            const float hVar = variance(hcd);
            hvwt[i] = hVar / (vVar + hVar);
        }

    // 5. Green at red and blue sites.
    for (int r = 9; r < rows - 9; ++r)
        for (int c = 9 + (colour(r, 1) & 1); c < cols - 9; c += 2) {
            const int i = r * v + c;
            const float hv = fartherFromHalf(
                hvwt[i], 0.25f * (hvwt[i - v - 1] + hvwt[i - v + 1] + hvwt[i + v - 1] + hvwt[i + v + 1]));
            float g = cfa[i] + hv * vcd[i] + (1.0f - hv) * hcd[i];
            const float brightest = std::max({cfa[i], cfa[i - v], cfa[i + v], cfa[i - 1], cfa[i + 1]});
            if (brightest > clipPt) // colour differences of clipped samples mean nothing
                g = hv * 0.5f * (cfa[i - v] + cfa[i + v]) + (1.0f - hv) * 0.5f * (cfa[i - 1] + cfa[i + 1]);
            green[i] = g;
            dgrb[i] = g - cfa[i];
        }

    // 6. The opposite colour at red and blue sites, along the diagonals.
    float *plusResidual = vcdAlt;
    float *minusResidual = hcdAlt;
    for (int r = 11; r < rows - 11; ++r)
        for (int c = 11 + (colour(r, 1) & 1); c < cols - 11; c += 2) {
            const int i = r * v + c;
            const float p = dgrb[i] - 0.5f * (dgrb[i - 2 * v + 2] + dgrb[i + 2 * v - 2]);
            const float m = dgrb[i] - 0.5f * (dgrb[i - 2 * v - 2] + dgrb[i + 2 * v + 2]);
            plusResidual[i] = p * p;
            minusResidual[i] = m * m;
        }
    float *diffRed = vcd;  // green minus red at red and blue sites
    float *diffBlue = hcd; // green minus blue at red and blue sites
    for (int r = 14; r < rows - 14; ++r)
        for (int c = 14 + (colour(r, 0) & 1); c < cols - 14; c += 2) {
            const int i = r * v + c;
            auto altQuincunx = [&](const float *p) {
                return kAltQuincunx[0] * (p[i - v - 1] + p[i - v + 1] + p[i + v - 1] + p[i + v + 1]) +
                       kAltQuincunx[1] *
                           (p[i - 3 * v - 1] + p[i - 3 * v + 1] + p[i + 3 * v - 1] + p[i + 3 * v + 1] +
                            p[i - v - 3] + p[i - v + 3] + p[i + v - 3] + p[i + v + 3]);
            };
            const float plusVar = kEpsSq + altQuincunx(plusResidual);
            const float minusVar = kEpsSq + altQuincunx(minusResidual);
            const float plusWeight = minusVar / (plusVar + minusVar);
            auto oneSided = [&](int d, int across) {
                return kDiagonal[0] * dgrb[i + d] + kDiagonal[1] * dgrb[i + 3 * d] +
                       kDiagonal[2] * dgrb[i + d + 2 * across] + kDiagonal[3] * dgrb[i + d - 2 * across];
            };
            auto gradient = [&](int d) {
                return kEps + std::abs(dgrb[i + d] - dgrb[i + 3 * d]) + std::abs(green[i] - green[i + 2 * d]);
            };
            const int nw = -v - 1, se = v + 1, ne = -v + 1, sw = v - 1;
            const float gNe = gradient(ne), gSw = gradient(sw), gNw = gradient(nw), gSe = gradient(se);
            const float plusEst = (gSw * oneSided(ne, nw) + gNe * oneSided(sw, nw)) / (gNe + gSw);
            const float minusEst = (gSe * oneSided(nw, ne) + gNw * oneSided(se, ne)) / (gNw + gSe);
            const float opposite = plusWeight * plusEst + (1.0f - plusWeight) * minusEst;
            if (colour(r, c) == 0) {
                diffRed[i] = dgrb[i];
                diffBlue[i] = opposite;
            } else {
                diffBlue[i] = dgrb[i];
                diffRed[i] = opposite;
            }
        }

    // 7. Red and blue at green sites, and the write.
    const int rowEnd = std::min(rows - kApron, height - t.top);
    const int colEnd = std::min(cols - kApron, width - t.left);
    for (int r = kApron; r < rowEnd; ++r) {
        // The row's start: a tile's apron reaches left of the picture, so the
        // column is added per pixel, never a negative offset to the row.
        float *dst = out + std::size_t(t.top + r) * std::size_t(width) * std::size_t(stride);
        for (int c = kApron; c < colEnd; ++c) {
            const int i = r * v + c;
            float red, blue;
            const float g = green[i];
            if (isGreen(r, c)) {
                const float hv = 0.25f * (hvwt[i - v] + hvwt[i + v] + hvwt[i - 1] + hvwt[i + 1]);
                auto interpolate = [&](const float *d) {
                    auto gradient = [&](int s) {
                        return kEps + std::abs(d[i + s] - d[i - s]) + std::abs(g - green[i + 2 * s]);
                    };
                    const float gN = gradient(-v), gS = gradient(v), gW = gradient(-1), gE = gradient(1);
                    const float vEst = (gS * d[i - v] + gN * d[i + v]) / (gN + gS);
                    const float hEst = (gE * d[i - 1] + gW * d[i + 1]) / (gW + gE);
                    return hv * vEst + (1.0f - hv) * hEst;
                };
                red = g - interpolate(diffRed);
                blue = g - interpolate(diffBlue);
            } else {
                red = g - diffRed[i];
                blue = g - diffBlue[i];
            }
            float *px = dst + std::size_t(t.left + c) * std::size_t(stride);
            px[0] = writable(red);
            px[2] = writable(blue);
            px[1] = writable(g);
        }
    }
}

} // namespace

std::uint32_t amazePatternWord(const int pattern2x2[4])
{
    const std::uint32_t p = std::uint32_t(pattern2x2[0]) & 3u, q = std::uint32_t(pattern2x2[1]) & 3u;
    const std::uint32_t r = std::uint32_t(pattern2x2[2]) & 3u, s = std::uint32_t(pattern2x2[3]) & 3u;
    return p * 0x01010101u + q * 0x04040404u + r * 0x10101010u + s * 0x40404040u;
}

void demosaicAMaZE(const float *normalised, float *out, int width, int height, std::uint32_t patternWord,
                   float clipPoint, int stride)
{
    if (width <= 2 * kApron || height <= 2 * kApron)
        return;
    const int tileRows = (height + kApron + kStep - 1) / kStep; // tops −16, 112, … below height
    const int tileCols = (width + kApron + kStep - 1) / kStep;
    const int tiles = tileRows * tileCols;
    // Tiles handed out one at a time, as in the RCD: each writes only its own
    // inside.
    const int threads = std::min(workers::poolSizeUpTo(16), tiles);
    std::atomic<int> nextTile{0};
    workers::forEach(threads, threads, [&](int) {
        WorkArea work;
        for (int k = nextTile++; k < tiles; k = nextTile++) {
            const int top = -kApron + (k / tileCols) * kStep;
            const int left = -kApron + (k % tileCols) * kStep;
            amazeTile(work, normalised, out, stride, width, height, patternWord, clipPoint,
                      tileBounds(top, left, width, height));
        }
    });
}
