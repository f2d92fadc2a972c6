/*
 * Readies large buffers and copies them on the worker pool. Ranges under four huge pages skip the
 * extra work, as handing them out gains little.
 */
#include "engine/ops/LargeBuffer.h"

#include "platform/HugePages.h"
#include "platform/WorkerPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

void prepareLargeBuffer(void *data, std::size_t bytes)
{
    if (bytes < 4 * hugepages::kHugePage)
        return;
    const hugepages::WholePages pages = hugepages::wholePagesIn(data, bytes);
    if (pages.count == 0)
        return;
    // Both are hints: a kernel without them simply faults pages in later.
    hugepages::advise(data, bytes);
#ifdef MADV_POPULATE_WRITE
    // Each piece is one whole huge page, so no two workers fault in the same page.
    workers::forPieces(int(pages.count), workers::poolSize(), 0, [&](int from, int to) {
        madvise(pages.first + std::size_t(from) * hugepages::kHugePage,
                std::size_t(to - from) * hugepages::kHugePage, MADV_POPULATE_WRITE);
    });
#endif
}

std::vector<float> largeCopy(const std::vector<float> &from)
{
    if (from.size() * sizeof(float) < 4 * hugepages::kHugePage)
        return from;
    std::vector<float> to = largeVector<float>(from.size());
    constexpr int kPieceFloats = 1 << 18;
    // Rounds up so that the tail gets a piece: 3,000,000 floats make 12 pieces, and the min below
    // cuts the last to 116,416.
    const int pieces = int((from.size() + kPieceFloats - 1) / kPieceFloats);
    workers::forPieces(pieces, pieces, 0, [&](int first, int last) {
        const std::size_t begin = std::size_t(first) * kPieceFloats;
        const std::size_t end = std::min(from.size(), std::size_t(last) * kPieceFloats);
        std::memcpy(to.data() + begin, from.data() + begin, (end - begin) * sizeof(float));
    });
    return to;
}
