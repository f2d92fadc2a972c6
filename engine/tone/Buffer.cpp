#include "engine/tone/Buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace tonebuffers {

void adviseHugePages(void *data, std::size_t bytes)
{
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    // A hint only: without it the pages simply come one by one.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

} // namespace tonebuffers
