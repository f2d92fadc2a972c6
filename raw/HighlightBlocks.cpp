/*
 * Chooses the side of the highlight blocks and turns per-block sums into one colour a block.
 * Blocks with enough samples take their mean first; those colours then spread into the empty
 * blocks until none is left or a sweep fills nothing.
 */
#include "raw/HighlightBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

int highlightBlockSize(int width, int height)
{
    // A 6000 x 4000 picture gets blocks of 23, as the division rounds down; the minimum of 8
    // decides up to a longer side of 2303.
    return std::max(8, std::max(width, height) / 256);
}

std::vector<float4> fillBlockColours(const std::vector<float4> &sums, int columns, int rows)
{
    if (columns <= 0 || rows <= 0)
        return {};
    const std::size_t count = std::size_t(columns) * std::size_t(rows);
    std::vector<float4> colour(count, float4{0, 0, 0, 0});
    std::vector<char> filled(count, 0);
    std::size_t empty = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A sum that is not finite would spread NaN over every block it fills.
        if (i < sums.size() && sums[i][3] > 16.0f &&
            std::isfinite(sums[i][0] + sums[i][1] + sums[i][2] + sums[i][3])) {
            const float n = sums[i][3];
            colour[i] = {sums[i][0] / n, sums[i][1] / n, sums[i][2] / n, 1.0f};
            filled[i] = 1;
        } else {
            ++empty;
        }
    }

    // Each sweep reads the blocks as they stood at its start, so colours spread
    // one block per sweep, evenly in all four directions.
    while (empty > 0) {
        const std::vector<float4> before = colour;
        const std::vector<char> wasFilled = filled;
        std::size_t newlyFilled = 0;
        for (int by = 0; by < rows; ++by) {
            for (int bx = 0; bx < columns; ++bx) {
                const std::size_t i = std::size_t(by) * columns + bx;
                if (wasFilled[i])
                    continue;
                float r = 0, g = 0, b = 0;
                int n = 0;
                auto take = [&](std::size_t j) {
                    if (!wasFilled[j])
                        return;
                    r += before[j][0];
                    g += before[j][1];
                    b += before[j][2];
                    ++n;
                };
                if (bx > 0)
                    take(i - 1);
                if (bx + 1 < columns)
                    take(i + 1);
                if (by > 0)
                    take(i - columns);
                if (by + 1 < rows)
                    take(i + columns);
                if (n == 0)
                    continue;
                // The one to four filled neighbours count equally, however many samples each was
                // made from. The 1 marks the block as filled for the caller, while wasFilled keeps
                // it from feeding others until the next sweep.
                colour[i] = {r / n, g / n, b / n, 1.0f};
                filled[i] = 1;
                ++newlyFilled;
            }
        }
        // Happens only when no block had a colour to start from: empty would then never fall and
        // the loop never end.
        if (newlyFilled == 0)
            break;
        empty -= newlyFilled;
    }
    return colour;
}
