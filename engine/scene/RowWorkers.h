#pragma once
// The three ways the scene splits a picture over the worker pool: contiguous
// row ranges, interleaved rows, contiguous pixel ranges. Each piece writes
// only its own rows or pixels; all are done when the call returns.

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace rowworkers {

// min(max(pool size, 1), 16): the number of pieces.
inline int count()
{
    return std::clamp(workers::poolSize(), 1, 16);
}

// job(firstRow, endRow) for rows * i / n .. rows * (i + 1) / n; empty ranges are not run.
template <typename Job> void rowsOnThreads(int rows, const Job &job)
{
    const int n = count();
    workers::forPieces(n, n, n, [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            const int a = int(static_cast<long long>(rows) * i / n),
                      b = int(static_cast<long long>(rows) * (i + 1) / n);
            if (a < b)
                job(a, b);
        }
    });
}

// job(row) with piece k taking rows k, k + n, k + 2n, ...
template <typename Job> void interleavedRows(int rows, const Job &job)
{
    const int n = count();
    workers::forPieces(n, n, n, [&](int first, int last) {
        for (int k = first; k < last; ++k)
            for (int y = k; y < rows; y += n)
                job(y);
    });
}

// job(first, end) over pixels N k / n .. N (k + 1) / n.
template <typename Job> void pixelRanges(std::size_t pixels, const Job &job)
{
    const int n = count();
    workers::forPieces(n, n, n, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const std::size_t a = pixels * std::size_t(k) / std::size_t(n);
            const std::size_t b = pixels * std::size_t(k + 1) / std::size_t(n);
            if (a < b)
                job(a, b);
        }
    });
}

// to = from. A picture-sized copy is bound by memory bandwidth, which one
// thread does not fill: when `to` already has the size (a stage cache of the
// same picture) the pieces copy side by side; otherwise one plain copy.
inline void copyPixels(unset::Buffer<float> &to, const unset::Buffer<float> &from)
{
    if (to.size() != from.size()) {
        to.assign(from.begin(), from.end());
        return;
    }
    pixelRanges(from.size(), [&](std::size_t first, std::size_t end) {
        std::memcpy(to.data() + first, from.data() + first, (end - first) * sizeof(float));
    });
}

} // namespace rowworkers
