/*
 * Rasterises a path of points into soft weights, one float per pixel of a box that may reach
 * outside the picture. For each segment and row, an outer outline picks the columns to touch, an
 * inner one those worth exactly 1, and the rest get a computed weight. Segments share the mask,
 * combined by maximum, and one span of finished columns per row.
 */
#include "ops/retouch/SpotMask.h"

#include "recipe/CapsuleRow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace retouch {

using maskdraw::capsuleRow;

std::vector<float> spotMask(const std::vector<PointD> &points, double S, double b, const SpotBox &box)
{
    std::vector<float> mask(std::size_t(box.width) * std::size_t(box.height), 0.0f);
    if (points.empty() || box.width <= 0 || box.height <= 0)
        return mask;
    // The weight only falls with the distance, so each pixel takes it from
    // its nearest segment: every segment is drawn over its own outline,
    // pixels well inside it set to 1 at once and only the soft edge worked
    // out; per row, the span already at 1 is skipped by later segments.
    const double outer = S + 1;
    // The 1e-3 leaves pixels at the rim of the core to the weight formula; with b at S or more
    // this is negative and no core is drawn.
    const double inner = S - b - 1e-3;
    std::vector<std::pair<int, int>> full(std::size_t(box.height), {1, 0});
    const int lastColumn = box.x0 + box.width - 1, lastRow = box.y0 + box.height - 1;
    // Picks the columns whose centres x + 0.5 lie in lo to hi: 2.2 to 5.1 gives 2 to 4. A span
    // wholly beside the box comes out with first above last, meaning empty.
    const auto columns = [&](double lo, double hi) {
        const double first = std::clamp(std::ceil(lo - 0.5), double(box.x0), double(lastColumn + 1));
        const double last = std::clamp(std::floor(hi - 0.5), double(box.x0 - 1), double(lastColumn));
        return std::pair{int(first), int(last)};
    };
    const std::size_t segments = points.size() > 1 ? points.size() - 1 : 1;
    for (std::size_t k = 0; k < segments; ++k) {
        const PointD A = points[k], B = points.size() > 1 ? points[k + 1] : points[k];
        const double ex = B.x - A.x, ey = B.y - A.y, len2 = ex * ex + ey * ey;
        const auto weight = [&](int x, int y) {
            const double px = x + 0.5, py = y + 0.5;
            double d;
            if (len2 > 0) {
                const double u = std::clamp(((px - A.x) * ex + (py - A.y) * ey) / len2, 0.0, 1.0);
                const double qx = px - (A.x + u * ex), qy = py - (A.y + u * ey);
                d = std::sqrt(qx * qx + qy * qy);
            } else {
                d = std::sqrt((px - A.x) * (px - A.x) + (py - A.y) * (py - A.y));
            }
            // b divides here, so it must be above 0. With S = 10 and b = 4, a distance of 8 gives
            // t = 0.5 and weight 0.5.
            const double t = std::clamp((S - d) / b, 0.0, 1.0);
            return float(t * t * (3 - 2 * t));
        };
        // Clamping before the cast keeps far-off points from overflowing int; a segment wholly
        // above or below the box gives r0 > r1.
        const int r0 =
            int(std::clamp(std::floor(std::min(A.y, B.y) - outer), double(box.y0), double(lastRow + 1)));
        const int r1 =
            int(std::clamp(std::ceil(std::max(A.y, B.y) + outer), double(box.y0 - 1), double(lastRow)));
        for (int y = r0; y <= r1; ++y) {
            const double yc = y + 0.5;
            double lo = 0, hi = 0;
            if (!capsuleRow(A, B, outer, yc, lo, hi))
                continue;
            const auto [xa, xb] = columns(lo, hi);
            if (xa > xb)
                continue;
            int ia = xb + 1, ib = xb; // the columns at 1; none unless found
            if (inner > 0 && capsuleRow(A, B, inner, yc, lo, hi)) {
                const auto [a, c] = columns(lo, hi);
                ia = std::max(a, xa);
                ib = std::min(c, xb);
            }
            float *line = mask.data() + std::size_t(y - box.y0) * std::size_t(box.width);
            const auto at = [line, x0 = box.x0](int x) -> float & { return line[x - x0]; };
            auto &[fa, fb] = full[std::size_t(y - box.y0)];
            // Uses the span as it was before this segment. The empty span {1, 0} splits a range
            // between columns 0 and 1, so each column is still visited once.
            const auto outsideFull = [&, fa = fa, fb = fb](int from, int to, auto fn) {
                for (int x = from; x <= std::min(to, fa - 1); ++x)
                    fn(x);
                for (int x = std::max(from, fb + 1); x <= to; ++x)
                    fn(x);
            };
            const auto soft = [&](int x) { at(x) = std::max(at(x), weight(x, y)); };
            outsideFull(xa, std::min(xb, ia - 1), soft);
            outsideFull(ia, ib, [&](int x) { at(x) = 1.0f; });
            outsideFull(std::max(xa, ib + 1), xb, soft);
            if (ia <= ib) {
                // Touching spans join: 3 to 6 and 7 to 9 become 3 to 9. Of two separate spans the
                // longer is kept; the other's pixels stay at 1 because soft takes the maximum.
                if (fa <= fb && ia <= fb + 1 && ib >= fa - 1) {
                    fa = std::min(fa, ia);
                    fb = std::max(fb, ib);
                } else if (fa > fb || ib - ia > fb - fa) {
                    fa = ia;
                    fb = ib;
                }
            }
        }
    }
    return mask;
}

} // namespace retouch
