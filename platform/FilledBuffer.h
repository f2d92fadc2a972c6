#pragma once
// A buffer of n copies of one value, written on the pool. A large one comes
// in huge pages made ready on the pool (UnsetBuffer.h) and is filled there:
// grids of a few megabytes, zeroed by one thread in fresh small pages, made
// serial stretches of a 24 MP picture's open.

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstddef>

namespace unset {

template <class T> Buffer<T> filled(std::size_t n, T value)
{
    Buffer<T> buffer(n); // every value is written below
    const std::size_t pieces = std::min<std::size_t>(n, 64);
    if (pieces > 0)
        workers::forPieces(int(pieces), int(pieces), 0, [&](int first, int last) {
            std::fill(buffer.data() + n * std::size_t(first) / pieces,
                      buffer.data() + n * std::size_t(last) / pieces, value);
        });
    return buffer;
}

} // namespace unset
