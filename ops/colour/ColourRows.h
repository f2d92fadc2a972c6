#pragma once
// How the colour steps split rows: contiguous ranges of ceil(rows / workers)
// rows over at most 16 threads of the pool. Every row's result depends on
// that row alone, so any split gives the same bits.

#include "platform/WorkerPool.h"

template <typename Body> void colourRows(int rows, const Body &body)
{
    const int team = workers::poolSizeUpTo(16);
    workers::forBands(rows, team, team, body);
}
