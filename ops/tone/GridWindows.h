#pragma once
// Clipped square windows over grids of doubles, on caller-owned buffers so
// that a chain of filters reuses its memory: the summed-area box mean and the
// running minimum behind gridBoxMean and gridMinimum.

#include <cstddef>
#include <vector>

namespace tone {

// First picture column (or row) of each of `cells` grid cells laid over
// `pixels` by cellOf, then `pixels`: cell c covers [starts[c], starts[c + 1]),
// an empty run for a cell that no pixel reaches.
std::vector<int> cellStarts(int pixels, int cells);

// Entries of the summed-area table of a width x height grid.
inline std::size_t tableSize(int width, int height)
{
    return (std::size_t(width) + 1) * (std::size_t(height) + 1);
}

// Box mean of radius r (at least 0) of `grid` into `out`, through `table`
// (tableSize entries). out may be grid.
void boxMeanInto(const double *grid, int width, int height, int radius, double *table, double *out);

// Window minimum of radius r (at least 0) along rows, then columns, of
// `grid` into `out`, with `across` (width x height) as the pass between.
// out may be grid.
void minimumInto(const double *grid, int width, int height, int radius, double *across, double *out);

} // namespace tone
