/*
 * Finds small specks by comparing each pixel's log luminance with a blurred copy, and turns the
 * strongest into heal spots. findDustCandidates() builds a detail map and a local threshold, grows
 * connected blobs from the pixels that exceed it, and drops blobs of the wrong size or shape or on
 * uneven ground. findDust() runs it on the full picture and, if that is large enough, on a
 * quarter-size copy, then merges both lists in full-picture pixels before ranking them and
 * converting to relative coordinates.
 */
#include "ops/retouch/Dust.h"

#include "ops/retouch/PixelFetcher.h"
#include "ops/retouch/SpotSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace retouch {

std::vector<DustCandidate> findDustCandidates(const float *pixels, int W, int H, double sensitivity,
                                              bool darkOnly)
{
    std::vector<DustCandidate> found;
    if (!pixels || W <= 0 || H <= 0)
        return found;
    const std::size_t n = std::size_t(W) * std::size_t(H);
    std::vector<float> L(n);
    for (std::size_t p = 0; p < n; ++p) {
        const float v = logLuminance(pixels + p * 4);
        // A non-finite value would spread through the blurs below into its neighbours.
        L[p] = std::isfinite(v) ? v : 0.0f;
    }
    // The blur radius follows the picture size: 20 for a longer side of 6000, and 3 for anything
    // below 1200.
    int u = std::max(W, H) / 300;
    if (u < 4)
        u = 3;
    std::vector<float> D = L;
    boxBlur3(D, W, H, u);
    for (std::size_t p = 0; p < n; ++p)
        D[p] = L[p] - D[p];

    std::vector<float> noise;
    noise.reserve(n / 13 + 1);
    for (std::size_t p = 0; p < n; p += 13)
        noise.push_back(std::fabs(D[p]));
    // The median of the absolute detail, times 1.4826, estimates the standard deviation of
    // normally distributed noise and is hardly moved by the few specks. The floor keeps the
    // threshold above zero on a perfectly flat picture.
    const auto middle = noise.begin() + std::ptrdiff_t(noise.size() / 2);
    std::nth_element(noise.begin(), middle, noise.end());
    const float sigma = std::max(0.001f, 1.4826f * *middle);

    const double clamped = std::isnan(sensitivity) ? 0.0 : std::clamp(sensitivity, 0.0, 100.0);
    // Each third of the sensitivity range halves the factor: 40 at 0, about 14 at 50, 5 at 100.
    // NaN is caught first because clamp would let it through.
    const float k = float(std::exp2(-3.0 * clamped / 100.0));
    const float factor = 40.0f * k;
    std::vector<float> T(n);
    for (std::size_t p = 0; p < n; ++p)
        T[p] = D[p] * D[p];
    boxBlur3(T, W, H, 4 * u);
    // The threshold is the local root mean square of the detail, at least sigma, times the factor.
    // Textured areas therefore demand a stronger speck than smooth ones.
    for (std::size_t p = 0; p < n; ++p)
        T[p] = std::max(std::sqrt(std::max(0.0f, T[p])), sigma) * factor;

    const double longer = 0.012 * std::max(W, H);
    // The largest accepted area is roughly a disc with a radius of 1.2 % of the longer side: 72
    // pixels at 6000, so F is 16588.
    const int F = int(3.2 * longer * longer);
    std::vector<int> marks(n, 0);
    for (int sy = 1; sy < H - 1; ++sy)
        for (int sx = 1; sx < W - 1; ++sx) {
            const std::size_t seed = std::size_t(sy) * std::size_t(W) + std::size_t(sx);
            if (marks[seed] || !(std::fabs(D[seed]) >= T[seed]) || (darkOnly && !(D[seed] < 0)))
                continue;
            const float sign = D[seed] >= 0 ? 1.0f : -1.0f;
            // Growing uses a lower bar than seeding, to take in the speck's fainter rim. The bar
            // comes from the seed and holds for the whole blob, and the sign keeps dark and bright
            // detail apart.
            const float grow = 0.6f * T[seed];
            int count = 0, minX = sx, maxX = sx, minY = sy, maxY = sy;
            double strength = 0, sumX = 0, sumY = 0;
            marks[seed] = 1;
            std::vector<std::size_t> todo{seed};
            while (!todo.empty()) {
                const std::size_t p = todo.back();
                todo.pop_back();
                const int x = int(p % std::size_t(W)), y = int(p / std::size_t(W));
                const int before = count;
                ++count;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                strength += std::fabs(D[p]);
                sumX += x;
                sumY += y;
                // Past the limit a pixel is still counted but no longer spreads, so the stack
                // drains and the count ends above F, which rejects the blob below.
                if (before >= F)
                    continue;
                const int nx[4] = {x - 1, x + 1, x, x};
                const int ny[4] = {y, y, y - 1, y + 1};
                for (int q = 0; q < 4; ++q) {
                    if (nx[q] < 0 || ny[q] < 0 || nx[q] >= W || ny[q] >= H)
                        continue;
                    const std::size_t np = std::size_t(ny[q]) * std::size_t(W) + std::size_t(nx[q]);
                    if (!marks[np] && sign * D[np] >= grow) {
                        // Marked when pushed, not when popped, so that no pixel enters the stack
                        // twice.
                        marks[np] = 1;
                        todo.push_back(np);
                    }
                }
            }
            if (count < 2 || count > F)
                continue;
            const int width = maxX - minX + 1, height = maxY - minY + 1;
            if (std::max(width, height) > 3 * std::min(width, height))
                continue;
            // A disc fills about 0.79 of its box; a thin diagonal staircase of 19 pixels in a 10 x
            // 10 box fills 0.19 and is dropped.
            if (double(count) / (double(width) * double(height)) < 0.35)
                continue;
            const double cx = sumX / count, cy = sumY / count;
            // The ground is sampled on a ring well outside the blob, at radius 18 for one 10
            // pixels across. The speck stays only if the ring's standard deviation is at most half
            // the blob's mean detail.
            const double rho = 1.5 * std::max(width, height) + 3;
            double s1 = 0, s2 = 0;
            for (int j = 0; j < 32; ++j) {
                const double a = j * 2 * std::numbers::pi / 32;
                const int px = std::clamp(int(std::trunc(cx + rho * std::cos(a))), 0, W - 1);
                const int py = std::clamp(int(std::trunc(cy + rho * std::sin(a))), 0, H - 1);
                const double v = L[std::size_t(py) * std::size_t(W) + std::size_t(px)];
                s1 += v;
                s2 += v * v;
            }
            const double mean = s1 / 32;
            const double spread = std::sqrt(std::max(0.0, s2 / 32 - mean * mean));
            if (spread > 0.5 * strength / count)
                continue;
            found.push_back({cx, cy, strength, count, width, height});
        }
    return found;
}

} // namespace retouch

namespace heal {

std::vector<Spot> findDust(const float *pixels, int W, int H, double sensitivity, int limit, bool withSources)
{
    using retouch::DustCandidate;
    std::vector<Spot> spots;
    if (!pixels || W <= 0 || H <= 0 || limit <= 0)
        return spots;
    std::vector<DustCandidate> all = retouch::findDustCandidates(pixels, W, H, sensitivity, false);
    if (W > 479 && H > 479) {
        // Each small pixel averages a 4 x 4 block; up to three columns or rows left over at the
        // right and bottom are not covered.
        const int w = W / 4, h = H / 4;
        std::vector<float> small(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    float s = 0;
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i)
                            s += pixels[((std::size_t(4 * y + j)) * std::size_t(W) + std::size_t(4 * x + i)) *
                                            4 +
                                        std::size_t(c)];
                    small[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] =
                        s / 16.0f;
                }
        for (DustCandidate c : retouch::findDustCandidates(small.data(), w, h, sensitivity, true)) {
            // Small pixel 0 covers pixels 0 to 3, whose centre is 1.5. Strength and area grow by
            // 16, the pixels per block, so that both passes rank on one scale.
            c.x = 4 * c.x + 1.5;
            c.y = 4 * c.y + 1.5;
            c.strength *= 16;
            c.area *= 16;
            c.width *= 4;
            c.height *= 4;
            // A coarse speck is dropped if an accepted one, from either pass, lies close by:
            // within 15 pixels for a width of 20.
            const bool near = std::any_of(all.begin(), all.end(), [&](const DustCandidate &o) {
                return std::hypot(o.x - c.x, o.y - c.y) < 0.75 * std::max(c.width, c.height);
            });
            if (!near)
                all.push_back(c);
        }
    }
    std::sort(all.begin(), all.end(),
              [](const DustCandidate &a, const DustCandidate &b) { return a.strength > b.strength; });
    // Cut before the loop below, so that sources are searched only for spots that are returned.
    if (all.size() > std::size_t(limit))
        all.resize(std::size_t(limit));
    const double longer = std::max(W, H);
    const retouch::PixelFetcher fetch = retouch::arrayFetcher(pixels, W);
    for (const DustCandidate &c : all) {
        Spot s;
        // The half pixel moves from pixel index to pixel centre. Positions are fractions of their
        // own side, the radius a fraction of the longer one: a 10 pixel speck at 6000 gets 9 /
        // 6000 = 0.0015.
        s.x = (c.x + 0.5) / W;
        s.y = (c.y + 0.5) / H;
        s.radius = (0.75 * std::max(c.width, c.height) + 1.5) / longer;
        s.mode = "heal";
        s.feather = 0.5;
        s.path.clear();
        s.on = true;
        if (withSources) {
            const PointD source = retouch::findSpotSource(s.x, s.y, s.radius, W, H, fetch);
            s.sx = source.x;
            s.sy = source.y;
        } else {
            s.sx = s.x;
            s.sy = s.y;
        }
        spots.push_back(s);
    }
    return spots;
}

} // namespace heal
