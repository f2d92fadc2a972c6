#include "engine/ops/LargeBuffer.h"

#include "platform/HugePages.h"
#include "platform/WorkerPool.h"

#include <sys/mman.h>

#include <cstdint>

void prepareLargeBuffer(void *data, std::size_t bytes)
{
    constexpr std::uintptr_t kHugePage = hugepages::kHugePage;
    if (data == nullptr || bytes < 4 * kHugePage)
        return;
    // Only whole huge pages inside the buffer: its ends may share pages with
    // other allocations.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (last <= first)
        return;
    // Both are hints: a kernel without them simply faults pages in later.
    hugepages::advise(data, bytes);
#ifdef MADV_POPULATE_WRITE
    const int pages = int((last - first) / kHugePage);
    workers::forPieces(pages, workers::poolSize(), 0, [&](int from, int to) {
        madvise(reinterpret_cast<void *>(first + std::uintptr_t(from) * kHugePage),
                std::size_t(to - from) * kHugePage, MADV_POPULATE_WRITE);
    });
#endif
}
