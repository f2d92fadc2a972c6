#include "ops/hdr/BracketAlign.h"

#include "ops/colour/WideLoops.h"
#include "ops/hdr/PlaneHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace hdr {

std::vector<float> hdrPreview(const HdrFrame &frame, int target, int &width, int &height)
{
    const int W = frame.width, H = frame.height;
    width = height = 0;
    if (W <= 0 || H <= 0 || frame.rgb.size() < std::size_t(W) * std::size_t(H) * 3)
        return {};
    const int longer = std::max(W, H);
    int f = target > 0 ? int((static_cast<long long>(target) + longer - 1) / target) : 1;
    if (f < 2)
        f = 1;
    const int pw = std::max(1, W / f), ph = std::max(1, H / f);
    std::vector<float> grey(std::size_t(pw) * std::size_t(ph));
    if (f == 1) {
        // A block of one pixel: its mean is its luminance, exactly.
        forBands(ph, [&](int first, int last) {
            const float *p = frame.rgb.data() + std::size_t(first) * std::size_t(W) * 3;
            for (std::size_t i = std::size_t(first) * std::size_t(W); i < std::size_t(last) * std::size_t(W);
                 ++i, p += 3)
                grey[i] = luminance(p[0], p[1], p[2]);
        });
        width = pw;
        height = ph;
        return grey;
    }
    forBands(ph, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int y0 = y * f, y1 = std::min(H, y0 + f);
            for (int x = 0; x < pw; ++x) {
                const int x0 = x * f, x1 = std::min(W, x0 + f);
                double sum = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    const float *p =
                        frame.rgb.data() + (std::size_t(sy) * std::size_t(W) + std::size_t(x0)) * 3;
                    for (int sx = x0; sx < x1; ++sx, p += 3)
                        sum += luminance(p[0], p[1], p[2]);
                }
                grey[std::size_t(y) * std::size_t(pw) + std::size_t(x)] =
                    float(sum / (double(y1 - y0) * double(x1 - x0)));
            }
        }
    });
    width = pw;
    height = ph;
    return grey;
}

std::vector<float> halveGrey(const std::vector<float> &grey, int width, int height, int &newWidth,
                             int &newHeight)
{
    newWidth = std::max(1, width / 2);
    newHeight = std::max(1, height / 2);
    std::vector<float> out(std::size_t(newWidth) * std::size_t(newHeight));
    auto s = [&](int x, int y) { return grey[std::size_t(y) * std::size_t(width) + std::size_t(x)]; };
    const int nw = newWidth;
    forBands(newHeight, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            for (int x = 0; x < nw; ++x) {
                const int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
                out[std::size_t(y) * std::size_t(nw) + std::size_t(x)] =
                    0.25f * (s(x0, y0) + s(x1, y0) + s(x0, y1) + s(x1, y1));
            }
        }
    });
    return out;
}

ThresholdBitmap makeThresholdBitmap(const std::vector<float> &grey, int width, int height)
{
    ThresholdBitmap b;
    b.width = width;
    b.height = height;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<float> encoded(n);
    const auto rows = [&](int first, int last, const auto &body) {
        for (std::size_t i = std::size_t(first) * std::size_t(width);
             i < std::size_t(last) * std::size_t(width); ++i)
            body(i);
    };
    forBands(height, [&](int first, int last) {
        rows(first, last, [&](std::size_t i) {
            const float v = std::isfinite(grey[i]) ? grey[i] : 0.0f;
            encoded[i] = std::pow(std::max(0.0f, v), 0.45454544f);
        });
    });
    const float m = percentileOf(encoded, 0.5, 3);
    b.bits.resize(n);
    b.valid.resize(n);
    forBands(height, [&](int first, int last) {
        rows(first, last, [&](std::size_t i) {
            b.bits[i] = encoded[i] > m ? 1 : 0;
            b.valid[i] = std::fabs(encoded[i] - m) > 0.015686275f ? 1 : 0;
        });
    });
    return b;
}

namespace {

// Mismatches of reference pixels (x, y) in [0, rw) x [0, rh) against frame
// pixels (x + ox, y + oy), counted where the frame pixel exists.
std::uint64_t mismatch(const ThresholdBitmap &ref, int rw, int rh, const ThresholdBitmap &frame, int ox,
                       int oy)
{
    const int x0 = std::max(0, -ox), x1 = std::min(rw, frame.width - ox);
    const int y0 = std::max(0, -oy), y1 = std::min(rh, frame.height - oy);
    if (y1 <= y0 || x1 <= x0)
        return 0;
    // Whole counts per band, added after: the total is exact in any order.
    constexpr int kBands = 16;
    std::uint64_t counts[kBands] = {};
    const int rows = y1 - y0;
    const int bands = std::min(kBands, std::max(1, rows / 32));
    const auto countRows = [&](int first, int last) {
        for (int band = first; band < last; ++band) {
            std::uint64_t count = 0;
            for (int y = y0 + rows * band / bands; y < y0 + rows * (band + 1) / bands; ++y) {
                const std::size_t r = std::size_t(y) * std::size_t(ref.width);
                const std::size_t f = std::size_t(y + oy) * std::size_t(frame.width) + std::size_t(ox);
                const std::uint8_t *rb = ref.bits.data() + r, *rv = ref.valid.data() + r;
                const std::uint8_t *fb = frame.bits.data() + f, *fv = frame.valid.data() + f;
                unsigned rowCount = 0;
                for (int x = x0; x < x1; ++x)
                    rowCount += unsigned((rb[x] ^ fb[x]) & rv[x] & fv[x]);
                count += rowCount;
            }
            counts[band] = count;
        }
    };
    if (bands > 1 && workers::poolSize() > 1)
        workers::forPieces(bands, bands, std::min(bands, workers::poolSize()), countRows);
    else
        countRows(0, bands);
    std::uint64_t count = 0;
    for (int band = 0; band < bands; ++band)
        count += counts[band];
    return count;
}

// The 3 x 3 candidates around (cx, cy), the centre first and then in rows;
// the best is the first of the strictly smallest scores.
template <typename Score> void bestAround(int &cx, int &cy, int reach, const Score &score)
{
    int bx = cx, by = cy;
    std::uint64_t best = score(cx, cy);
    for (int j = -reach; j <= reach; ++j)
        for (int i = -reach; i <= reach; ++i) {
            if (i == 0 && j == 0)
                continue;
            const std::uint64_t s = score(cx + i, cy + j);
            if (s < best) {
                best = s;
                bx = cx + i;
                by = cy + j;
            }
        }
    cx = bx;
    cy = by;
}

// The searches below work on bit-packed bitmaps made straight from the grey
// values: the same bits and valid flags as makeThresholdBitmap gives, without
// its plane of gamma-encoded values, and scored 64 pixels to a word.

constexpr float kGamma = 0.45454544f;
constexpr float kNearMedian = 0.015686275f;

float encoded(float v)
{
    return std::pow(v, kGamma);
}

float cleaned(float v)
{
    return std::isfinite(v) ? std::max(0.0f, v) : 0.0f;
}

std::uint32_t keyOf(float v) // v >= 0: its bits keep the order
{
    std::uint32_t k;
    std::memcpy(&k, &v, sizeof k);
    return k;
}

float valueOf(std::uint32_t k)
{
    float v;
    std::memcpy(&v, &k, sizeof v);
    return v;
}

// The encoding is monotone apart from its last-bit rounding, so only values
// within this many steps of a decision point are encoded to decide; values
// further away are decided by their order alone.
constexpr std::uint32_t kWindow = 64;

// percentileOf (encoded values, 0.5, 3). A long list is counted in buckets of
// the grey values' upper key halves; only the samples of the median's bucket
// and its two neighbours are encoded and selected. Far from the median the
// encoded order is the grey order, so the count below those buckets stands.
float encodedMedian(const std::vector<float> &grey)
{
    const std::size_t count = grey.size();
    const std::size_t n = count == 0 ? 0 : (count - 1) / 3 + 1;
    if (n < (std::size_t(1) << 16)) {
        std::vector<float> samples;
        samples.reserve(n);
        for (std::size_t i = 0; i < count; i += 3)
            samples.push_back(encoded(cleaned(grey[i])));
        return percentileOf(samples, 0.5, 1);
    }
    const std::size_t k = std::min(n - 1, std::size_t(0.5 * double(n - 1)));
    constexpr int kBins = 1 << 16;
    const int bands = std::clamp(workers::poolSize(), 1, 16);
    const auto range = [&](int band, std::size_t &first, std::size_t &last) {
        first = n * std::size_t(band) / std::size_t(bands);
        last = n * std::size_t(band + 1) / std::size_t(bands);
    };
    std::vector<std::uint32_t> counts(std::size_t(bands) * kBins);
    workers::forPieces(bands, bands, bands, [&](int firstBand, int lastBand) {
        for (int band = firstBand; band < lastBand; ++band) {
            std::uint32_t *h = counts.data() + std::size_t(band) * kBins;
            std::size_t first, last;
            range(band, first, last);
            for (std::size_t i = first; i < last; ++i)
                ++h[keyOf(cleaned(grey[i * 3])) >> 16];
        }
    });
    std::size_t below = 0, seen = 0;
    int bucket = 0;
    for (; bucket < kBins; ++bucket) {
        std::size_t inBin = 0;
        for (int band = 0; band < bands; ++band)
            inBin += counts[std::size_t(band) * kBins + std::size_t(bucket)];
        if (k < seen + inBin)
            break;
        seen += inBin;
    }
    const std::uint32_t lowBucket = std::uint32_t(std::max(0, bucket - 1)),
                        highBucket = std::uint32_t(bucket + 1);
    for (std::uint32_t b = lowBucket; b < std::uint32_t(bucket); ++b)
        for (int band = 0; band < bands; ++band)
            seen -= counts[std::size_t(band) * kBins + b];
    below = seen;
    std::vector<std::vector<float>> near(static_cast<std::size_t>(bands));
    workers::forPieces(bands, bands, bands, [&](int firstBand, int lastBand) {
        for (int band = firstBand; band < lastBand; ++band) {
            std::size_t first, last;
            range(band, first, last);
            for (std::size_t i = first; i < last; ++i) {
                const float v = cleaned(grey[i * 3]);
                const std::uint32_t b = keyOf(v) >> 16;
                if (b >= lowBucket && b <= highBucket)
                    near[std::size_t(band)].push_back(encoded(v));
            }
        }
    });
    std::vector<float> values;
    for (const std::vector<float> &list : near)
        values.insert(values.end(), list.begin(), list.end());
    const auto at = values.begin() + std::ptrdiff_t(k - below);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// The first key from which `holds` is true (true at the largest key),
// by bisection over the keys of 0 .. infinity.
template <typename Holds> std::uint32_t firstKeyWhere(const Holds &holds)
{
    std::uint32_t lo = 0, hi = 0x7f800000u;
    if (holds(valueOf(lo)))
        return 0;
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (holds(valueOf(mid)))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// The decision points of one bitmap: keys of the grey values (at least 0)
// from which the bits and valid flags change, found on the encoded values.
struct Thresholds {
    float median = 0;
    std::uint32_t above = 0;    // bits = 1 from this key on
    std::uint32_t farAbove = 0; // valid from this key on
    std::uint32_t farBelow = 0; // valid below this key
};

Thresholds thresholdsOf(const std::vector<float> &grey)
{
    Thresholds t;
    const float m = encodedMedian(grey);
    t.median = m;
    t.above = firstKeyWhere([m](float v) { return encoded(v) > m; });
    t.farAbove = firstKeyWhere([m](float v) { return encoded(v) - m > kNearMedian; });
    t.farBelow = firstKeyWhere([m](float v) { return !(encoded(v) - m < -kNearMedian); });
    return t;
}

// One row of grey values as bits and valid flags, 64 to a word: every value
// is classed by its key, then the few near a decision point are encoded.
HALVEX_WIDE_LOOPS void packRow(const Thresholds &t, const float *row, int width, std::uint64_t *bits,
                               std::uint64_t *valid)
{
    // A key within kWindow of point p: key - (p - kWindow) < 2 kWindow, in
    // unsigned arithmetic, which also holds below a point under kWindow.
    const std::uint32_t a = t.above - kWindow, h = t.farAbove - kWindow, l = t.farBelow - kWindow;
    for (int x0 = 0; x0 < width; x0 += 64) {
        const int count = std::min(64, width - x0);
        std::uint32_t keys[64];
        std::uint8_t bit[64], ok[64], near[64];
#pragma omp simd
        for (int j = 0; j < count; ++j) {
            const float v = row[x0 + j];
            std::uint32_t key;
            std::memcpy(&key, &v, sizeof key);
            // Not finite (exponent all ones) or negative: 0.
            key = (key & 0x7f800000u) == 0x7f800000u || (key & 0x80000000u) ? 0u : key;
            keys[j] = key;
            bit[j] = key >= t.above;
            ok[j] = (key >= t.farAbove) | (key < t.farBelow);
            near[j] = (key - a < 2 * kWindow) | (key - h < 2 * kWindow) | (key - l < 2 * kWindow);
        }
        std::uint64_t b = 0, o = 0;
        for (int j = 0; j < count; ++j) {
            if (near[j]) {
                const float e = encoded(valueOf(keys[j]));
                bit[j] = e > t.median;
                ok[j] = std::fabs(e - t.median) > kNearMedian;
            }
            b |= std::uint64_t(bit[j]) << j;
            o |= std::uint64_t(ok[j]) << j;
        }
        bits[x0 >> 6] = b;
        valid[x0 >> 6] = o;
    }
}

// Rows of `words` 64-bit words (pixel x at bit x % 64 of word x / 64), one
// spare word at the end so that a shifted read may run past the last row.
struct PackedBitmap {
    int width = 0;
    int height = 0;
    int words = 0;
    std::vector<std::uint64_t> bits, valid;
};

PackedBitmap packedBitmap(const std::vector<float> &grey, int width, int height)
{
    PackedBitmap b;
    b.width = width;
    b.height = height;
    b.words = (width + 63) / 64;
    const std::size_t size = std::size_t(b.words) * std::size_t(height) + 1;
    b.bits.assign(size, 0);
    b.valid.assign(size, 0);
    const Thresholds t = thresholdsOf(grey);
    forBands(height, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            packRow(t, grey.data() + std::size_t(y) * std::size_t(width), width,
                    b.bits.data() + std::size_t(y) * std::size_t(b.words),
                    b.valid.data() + std::size_t(y) * std::size_t(b.words));
    });
    return b;
}

// The 64 bits of a row from bit `start` on.
std::uint64_t bitsFrom(const std::uint64_t *row, int start)
{
    const int word = start >> 6, shift = start & 63;
    return shift == 0 ? row[word] : (row[word] >> shift) | (row[word + 1] << (64 - shift));
}

// mismatch() on packed bitmaps.
__attribute__((target_clones("popcnt", "default"))) std::uint64_t
packedMismatch(const PackedBitmap &ref, int rw, int rh, const PackedBitmap &frame, int ox, int oy)
{
    const int x0 = std::max(0, -ox), x1 = std::min(rw, frame.width - ox);
    const int y0 = std::max(0, -oy), y1 = std::min(rh, frame.height - oy);
    if (y1 <= y0 || x1 <= x0)
        return 0;
    const int length = x1 - x0;
    std::uint64_t count = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint64_t *rb = ref.bits.data() + std::size_t(y) * std::size_t(ref.words);
        const std::uint64_t *rv = ref.valid.data() + std::size_t(y) * std::size_t(ref.words);
        const std::size_t f = std::size_t(y + oy) * std::size_t(frame.words);
        const std::uint64_t *fb = frame.bits.data() + f, *fv = frame.valid.data() + f;
        for (int i = 0; i < length; i += 64) {
            std::uint64_t d = (bitsFrom(rb, x0 + i) ^ bitsFrom(fb, x0 + ox + i)) & bitsFrom(rv, x0 + i) &
                              bitsFrom(fv, x0 + ox + i);
            if (length - i < 64)
                d &= (std::uint64_t(1) << (length - i)) - 1;
            count += std::uint64_t(__builtin_popcountll(d));
        }
    }
    return count;
}

// bestAround with the (2 reach + 1)^2 scores taken side by side on the pool.
template <typename Score> void bestAroundOnPool(int &cx, int &cy, int reach, const Score &score)
{
    const int side = 2 * reach + 1;
    std::vector<std::uint64_t> scores(std::size_t(side) * std::size_t(side));
    workers::forPieces(side * side, side * side, 0, [&](int first, int last) {
        for (int c = first; c < last; ++c)
            scores[std::size_t(c)] = score(cx + c % side - reach, cy + c / side - reach);
    });
    bestAround(cx, cy, reach, [&](int x, int y) {
        return scores[std::size_t(y - cy + reach) * std::size_t(side) + std::size_t(x - cx + reach)];
    });
}

} // namespace

std::uint64_t bitmapMismatch(const ThresholdBitmap &reference, const ThresholdBitmap &frame, int sx, int sy)
{
    return mismatch(reference, reference.width, reference.height, frame, sx, sy);
}

void findFrameShift(const std::vector<float> &referencePreview, const std::vector<float> &framePreview,
                    int width, int height, int &dx, int &dy)
{
    dx = dy = 0;
    const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    if (n == 0 || referencePreview.size() < n || framePreview.size() < n)
        return;
    // Level 0 reads the previews themselves; the halved levels are owned.
    struct Level {
        const std::vector<float> *ref, *frame;
        int w, h;
    };
    std::vector<std::vector<float>> owned;
    owned.reserve(16);
    std::vector<Level> levels{{&referencePreview, &framePreview, width, height}};
    while (std::min(levels.back().w, levels.back().h) >= 65 && levels.size() < 9) {
        const Level last = levels.back();
        Level next{nullptr, nullptr, 0, 0};
        owned.push_back(halveGrey(*last.ref, last.w, last.h, next.w, next.h));
        next.ref = &owned.back();
        int fw = 0, fh = 0;
        owned.push_back(halveGrey(*last.frame, last.w, last.h, fw, fh));
        next.frame = &owned.back();
        levels.push_back(next);
    }
    for (std::size_t l = levels.size(); l-- > 0;) {
        const Level &level = levels[l];
        const PackedBitmap rb = packedBitmap(*level.ref, level.w, level.h);
        const PackedBitmap fb = packedBitmap(*level.frame, level.w, level.h);
        bestAroundOnPool(dx, dy, 1,
                         [&](int sx, int sy) { return packedMismatch(rb, rb.width, rb.height, fb, sx, sy); });
        if (l > 0) {
            dx *= 2;
            dy *= 2;
        }
    }
}

void refineFrameShift(const HdrFrame &reference, const HdrFrame &frame, int &dx, int &dy, int window)
{
    const int W = reference.width, H = reference.height;
    const int a = window;
    if (a <= 0 || frame.width != W || frame.height != H)
        return;
    const long long u =
        std::min<long long>({1600, W - 2LL * (a + std::llabs(dx)) - 4, H - 2LL * (a + std::llabs(dy)) - 4});
    if (u < 64)
        return;
    const int side = int(u), left = (W - side) / 2, top = (H - side) / 2;
    auto patch = [](const HdrFrame &f, int x0, int y0, int n) {
        std::vector<float> grey(std::size_t(n) * std::size_t(n));
        forBands(n, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const int sy = std::clamp(y0 + y, 0, f.height - 1);
                for (int x = 0; x < n; ++x) {
                    const int sx = std::clamp(x0 + x, 0, f.width - 1);
                    const float *p =
                        f.rgb.data() + (std::size_t(sy) * std::size_t(f.width) + std::size_t(sx)) * 3;
                    grey[std::size_t(y) * std::size_t(n) + std::size_t(x)] = luminance(p[0], p[1], p[2]);
                }
            }
        });
        return grey;
    };
    const int framed = side + 2 * a;
    const PackedBitmap rb = packedBitmap(patch(reference, left, top, side), side, side);
    const PackedBitmap fb = packedBitmap(patch(frame, left - a + dx, top - a + dy, framed), framed, framed);
    int sx = 0, sy = 0;
    bestAroundOnPool(sx, sy, a,
                     [&](int i, int j) { return packedMismatch(rb, side, side, fb, a + i, a + j); });
    dx += sx;
    dy += sy;
}

} // namespace hdr
