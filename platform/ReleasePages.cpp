/*
 * Rounds a byte range inwards to whole pages and hands those to the kernel, so neighbouring data
 * sharing an edge page survives. Reading zeros afterwards holds for private anonymous memory; a
 * file mapping would show the file's content again.
 */
#include "platform/ReleasePages.h"

#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pages {

void release(void *begin, std::size_t bytes)
{
#if defined(__linux__)
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 10000 bytes from address 5000 cover only the page from 8192 to 12288.
    const std::uintptr_t from = (std::uintptr_t(begin) + page - 1) / page * page;
    const std::uintptr_t to = (std::uintptr_t(begin) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}

bool zero(void *begin, std::size_t bytes)
{
#if defined(__linux__)
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = std::uintptr_t(begin), end = start + bytes;
    const std::uintptr_t from = (start + page - 1) / page * page;
    const std::uintptr_t to = end / page * page;
    if (to <= from) {
        std::memset(begin, 0, bytes);
        return true;
    }
    // Comes before the edges are cleared, so a refusal leaves every byte unchanged.
    if (madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) != 0)
        return false;
    std::memset(begin, 0, from - start);
    std::memset(reinterpret_cast<void *>(to), 0, end - to);
    return true;
#else
    (void)begin;
    (void)bytes;
    return false;
#endif
}

void giveBackFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pages
