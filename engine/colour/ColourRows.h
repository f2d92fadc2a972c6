#pragma once
// How the colour steps split rows: contiguous ranges of ceil(rows / workers)
// rows over at most 16 threads of the pool. Every row's result depends on
// that row alone, so any split gives the same bits.

#include "engine/ops/RowSplitter.h"
#include "platform/WorkerPool.h"

#include <algorithm>

template <typename Body> void colourRows(int rows, const Body &body)
{
    const int team = std::clamp(workers::poolSize(), 1, 16);
    const auto bands = rowBands(rows, team);
    workers::forPieces(int(bands.size()), int(bands.size()), team, [&](int first, int last) {
        for (int band = first; band < last; ++band)
            body(bands[std::size_t(band)].first, bands[std::size_t(band)].second);
    });
}
