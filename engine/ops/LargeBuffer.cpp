#include "engine/ops/LargeBuffer.h"

#include "platform/HugePages.h"
#include "platform/WorkerPool.h"

#include <sys/mman.h>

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
    workers::forPieces(int(pages.count), workers::poolSize(), 0, [&](int from, int to) {
        madvise(pages.first + std::size_t(from) * hugepages::kHugePage,
                std::size_t(to - from) * hugepages::kHugePage, MADV_POPULATE_WRITE);
    });
#endif
}
