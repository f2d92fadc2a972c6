/*
 * Allocates a zero-filled float vector, advising the kernel between reserving the memory and first
 * writing to it.
 */
#include "engine/geometry/LargeBuffer.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace geometry {

std::vector<float> zeroedFloats(std::size_t count)
{
    std::vector<float> buffer;
    buffer.reserve(count);
#ifdef __linux__
    // Only whole pages inside the block may be advised; a refusal changes nothing.
    const std::size_t bytes = count * sizeof(float);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize > 0 && bytes >= std::size_t(4) << 20) {
        const auto page = std::uintptr_t(pageSize);
        // Rounds the start up and the end down to page bounds: with 4096-byte pages, address 5000
        // becomes 8192.
        const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + bytes) & ~(page - 1);
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    // Fits the reserved capacity, so the advised block stays and these zeros are its first writes.
    buffer.resize(count);
    return buffer;
}

} // namespace geometry
