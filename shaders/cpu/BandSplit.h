#pragma once
// Row bands for the separable blurs, which split their own work (they are
// declared serial in the kernel table). A pass across a row reads only its
// own rows and takes the executor's usual small bands. A pass down reads
// `radius` rows above and below its band: in small bands every source row
// would be read from memory once per band that reaches it (16 times over for
// a radius of 120 rows), so bands are a few times the radius tall, cut to
// give at least 16 bands for the workers to share.
//
// The bands depend only on the rows and the radius, never on the worker
// count, and every output's sum is taken the same way in any band, so a
// blur gives the same bits on any number of workers.

#include "platform/WorkerPool.h"

#include <algorithm>

namespace compute::bands {

inline int rowsPerBand(int rows, int radius, bool down)
{
    if (!down)
        return 16;
    const int enoughBands = (rows + 15) / 16;
    return std::max(16, std::min(4 * std::max(radius, 0), enoughBands));
}

// Runs body(first, last) over bands of [firstRow, lastRow) on the worker pool.
template <class Body> void forBlurBands(int firstRow, int lastRow, int radius, bool down, const Body &body)
{
    const int rows = lastRow - firstRow;
    if (rows <= 0)
        return;
    const int band = rowsPerBand(rows, radius, down);
    workers::forPieces(rows, (rows + band - 1) / band, 0,
                       [&](int first, int last) { body(firstRow + first, firstRow + last); });
}

} // namespace compute::bands
