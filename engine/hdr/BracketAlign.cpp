/*
 * Finds the whole-pixel shift between two pictures of one scene by comparing black-and-white
 * bitmaps, each cut at its own median, which a change of exposure hardly alters. hdrPreview makes
 * small grey pictures; findFrameShift halves two of them into a pyramid and searches from the
 * coarsest level down; refineFrameShift corrects a given shift on a central patch of the full
 * frames. Both searches go through bestAround and mismatch. A shift (dx, dy) means that reference
 * pixel (x, y) matches frame pixel (x + dx, y + dy).
 */
#include "engine/hdr/BracketAlign.h"

#include "engine/hdr/PlaneHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace hdr {

std::vector<float> hdrPreview(const HdrFrame &frame, int target, int &width, int &height)
{
    const int W = frame.width, H = frame.height;
    // Cleared first, so a rejected frame leaves 0 x 0 along with the empty result.
    width = height = 0;
    if (W <= 0 || H <= 0 || frame.rgb.size() < std::size_t(W) * std::size_t(H) * 3)
        return {};
    const int longer = std::max(W, H);
    // Block size, the longer side over target rounded up: 6000 pixels for a target of 1600 give
    // (1600 + 5999) / 1600 = 4.
    int f = target > 0 ? int((static_cast<long long>(target) + longer - 1) / target) : 1;
    if (f < 2)
        f = 1;
    // Rounded down, so columns and rows that do not fill a block are left out: width 4003 with f =
    // 4 gives 1000 columns and drops three. A side shorter than f still gives one pixel, its block
    // cut at the border.
    const int pw = std::max(1, W / f), ph = std::max(1, H / f);
    std::vector<float> grey(std::size_t(pw) * std::size_t(ph));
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

// Averages 2 x 2 blocks. An odd last column or row is dropped (width 5 gives 2, from columns 0 to
// 3), while a side of 1 stays 1 and the clamped indices read the same pixel twice.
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

// Marks each pixel as above the median or not, and as valid only when it lies clearly away from
// it, so that noise around the median does not count as a mismatch. With a median of 0.5, an
// encoded 0.51 gets bit 1 but valid 0, and 0.53 gets both.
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
    // The power curve keeps the order of the values, so it mainly decides which pixels fall inside
    // the fixed margin around the median, not which lie above it.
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
    // Keeps x in [0, rw) and x + ox in [0, frame.width) together: ox = -3 starts at x = 3, where
    // the frame column is 0.
    const int x0 = std::max(0, -ox), x1 = std::min(rw, frame.width - ox);
    const int y0 = std::max(0, -oy), y1 = std::min(rh, frame.height - oy);
    if (y1 <= y0 || x1 <= x0)
        return 0;
    // Whole counts per band, added after: the total is exact in any order.
    constexpr int kBands = 16;
    std::uint64_t counts[kBands] = {};
    const int rows = y1 - y0;
    // Several bands have at least 32 rows each: 100 rows give 3 bands, starting at rows 0, 33 and
    // 66.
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
            // Each band writes its own slot once, so the threads share no counter.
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
    // Kept apart from cx and cy, which must stay the centre until the search ends. A reach of 1
    // scores 9 candidates, a reach of 3 scores 49; a tie keeps the earlier one, so equal scores do
    // not move the shift off the centre.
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

} // namespace

std::uint64_t bitmapMismatch(const ThresholdBitmap &reference, const ThresholdBitmap &frame, int sx, int sy)
{
    return mismatch(reference, reference.width, reference.height, frame, sx, sy);
}

// Each level tries one pixel either way and the doubled result seeds the next finer one, so five
// levels reach 16 + 8 + 4 + 2 + 1 = 31 preview pixels. The shift stays 0 when a preview is empty
// or too short.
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
    // Levels point into this vector, so it must not reallocate: at most nine levels mean eight
    // halvings of two pictures, exactly 16.
    owned.reserve(16);
    std::vector<Level> levels{{&referencePreview, &framePreview, width, height}};
    // A shorter side of 700 goes to 350, 175, 87 and 43, and stops there.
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
        const ThresholdBitmap rb = makeThresholdBitmap(*level.ref, level.w, level.h);
        const ThresholdBitmap fb = makeThresholdBitmap(*level.frame, level.w, level.h);
        bestAround(dx, dy, 1, [&](int sx, int sy) { return bitmapMismatch(rb, fb, sx, sy); });
        // One pixel here is two on the next finer level; level 0 is already in preview pixels.
        if (l > 0) {
            dx *= 2;
            dy *= 2;
        }
    }
}

// Tries offsets up to `window` pixels around the given shift and adds the best one to it. The
// shift stays as it was when the sizes differ, the window is not positive or the patch would be
// under 64 pixels wide.
void refineFrameShift(const HdrFrame &reference, const HdrFrame &frame, int &dx, int &dy, int window)
{
    const int W = reference.width, H = reference.height;
    const int a = window;
    if (a <= 0 || frame.width != W || frame.height != H)
        return;
    // Leaves room for the shift and the window on both sides: W = 1000, H = 800, a = 3, dx = 5, dy
    // = -4 allow min(980, 782) = 782 pixels.
    const long long u =
        std::min<long long>({1600, W - 2LL * (a + std::llabs(dx)) - 4, H - 2LL * (a + std::llabs(dy)) - 4});
    if (u < 64)
        return;
    const int side = int(u), left = (W - side) / 2, top = (H - side) / 2;
    auto patch = [](const HdrFrame &f, int x0, int y0, int n) {
        std::vector<float> grey(std::size_t(n) * std::size_t(n));
        for (int y = 0; y < n; ++y) {
            const int sy = std::clamp(y0 + y, 0, f.height - 1);
            for (int x = 0; x < n; ++x) {
                const int sx = std::clamp(x0 + x, 0, f.width - 1);
                const float *p =
                    f.rgb.data() + (std::size_t(sy) * std::size_t(f.width) + std::size_t(sx)) * 3;
                grey[std::size_t(y) * std::size_t(n) + std::size_t(x)] = luminance(p[0], p[1], p[2]);
            }
        }
        return grey;
    };
    // The frame's patch is wider by a on each side, so that every candidate compares the same side
    // x side pixels and the scores can be weighed directly.
    const int framed = side + 2 * a;
    const ThresholdBitmap rb = makeThresholdBitmap(patch(reference, left, top, side), side, side);
    const ThresholdBitmap fb =
        makeThresholdBitmap(patch(frame, left - a + dx, top - a + dy, framed), framed, framed);
    int sx = 0, sy = 0;
    // Offset a into the wider patch is the given shift itself, so i = -a starts at its column 0.
    bestAround(sx, sy, a, [&](int i, int j) { return mismatch(rb, side, side, fb, a + i, a + j); });
    dx += sx;
    dy += sy;
}

} // namespace hdr
