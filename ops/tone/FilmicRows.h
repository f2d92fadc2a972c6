#pragma once
// Row stages of the filmic rebuild: rows handed out one at a time to at most
// 16 workers of the program's pool, the caller among them.

#include "platform/WorkerPool.h"

#include <algorithm>

namespace filmichl {

template <typename Body> void eachRow(int rows, const Body &body)
{
    const int team = std::clamp(workers::poolSize(), 1, 16);
    workers::forPieces(rows, rows, team, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            body(y);
    });
}

} // namespace filmichl
