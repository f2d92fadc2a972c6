#include "platform/UnsetBuffer.h"

#include "platform/HugePages.h"
#include "platform/ReleasePages.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace unset {

namespace {

thread_local Recycling *current = nullptr;

// Below this a pool call costs more than the faults it spreads.
constexpr std::size_t kFaultInFrom = 4 * hugepages::kHugePage;

void faultInOnPool(const hugepages::WholePages &pages)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // A hint like the advice: a kernel without it faults the pages in later.
    // Four pieces a worker, taken by whichever is free: with one piece each,
    // a worker sharing its core with another thread (the camera picture's
    // development runs beside the decode) held up the whole block.
    workers::forPieces(int(pages.count), workers::poolSize() * 4, 0, [&](int from, int to) {
        madvise(pages.first + std::size_t(from) * hugepages::kHugePage,
                std::size_t(to - from) * hugepages::kHugePage, MADV_POPULATE_WRITE);
    });
#else
    (void)pages;
#endif
}

} // namespace

void prepare(void *data, std::size_t bytes)
{
    if (bytes < kFaultInFrom)
        return;
    const hugepages::WholePages pages = hugepages::wholePagesIn(data, bytes);
    if (pages.count == 0)
        return;
    hugepages::advise(data, bytes);
    faultInOnPool(pages);
}

void *newLargeBlock(std::size_t bytes)
{
    // A whole number of huge pages, so that the block's last page is one too.
    if (bytes > SIZE_MAX - hugepages::kHugePage)
        throw std::bad_alloc();
    const std::size_t rounded = bytes < hugepages::kHugePage
                                    ? bytes
                                    : (bytes + hugepages::kHugePage - 1) & ~(hugepages::kHugePage - 1);
    void *block = ::operator new(rounded, std::align_val_t(hugepages::kHugePage));
    hugepages::advise(block, rounded);
    if (rounded >= kFaultInFrom)
        faultInOnPool(hugepages::wholePagesIn(block, rounded));
    return block;
}

void deleteLargeBlock(void *block) noexcept
{
    ::operator delete(block, std::align_val_t(hugepages::kHugePage));
}

void copyLarge(const void *from, void *to, std::size_t bytes)
{
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    if (bytes < kFaultInFrom) {
        if (bytes > 0)
            std::memcpy(to, from, bytes);
        return;
    }
    const int pieces = int((bytes + kPiece - 1) / kPiece);
    workers::forPieces(pieces, pieces, 0, [&](int first, int last) {
        const std::size_t begin = std::size_t(first) * kPiece;
        const std::size_t end = std::min(bytes, std::size_t(last) * kPiece);
        std::memcpy(static_cast<char *>(to) + begin, static_cast<const char *>(from) + begin, end - begin);
    });
}

Buffer<float> largeCopy(const Buffer<float> &from)
{
    if (from.size() * sizeof(float) < kFaultInFrom)
        return from;
    Buffer<float> to(from.size()); // every value is copied over
    copyLarge(from.data(), to.data(), from.size() * sizeof(float));
    return to;
}

Recycling::Recycling() : outer(current)
{
    current = this;
}

Recycling::~Recycling()
{
    current = outer;
    for (const Block &b : kept)
        deleteLargeBlock(b.data);
}

void *Recycling::take(std::size_t bytes) noexcept
{
    for (Recycling *scope = current; scope; scope = scope->outer) {
        std::vector<Block> &kept = scope->kept;
        // The block given back last is the likeliest still in the cache.
        const auto found =
            std::find_if(kept.rbegin(), kept.rend(), [bytes](const Block &b) { return b.bytes == bytes; });
        if (found == kept.rend())
            continue;
        void *block = found->data;
        kept.erase(std::next(found).base());
        return block;
    }
    return nullptr;
}

bool Recycling::keep(void *block, std::size_t bytes) noexcept
{
    if (!current)
        return false;
    try {
        current->kept.push_back({block, bytes});
    } catch (...) {
        return false; // no room to note it: the caller frees it
    }
    return true;
}

void Recycling::releaseKeptPages() noexcept
{
    if (!current)
        return;
    for (const Block &b : current->kept)
        pages::release(b.data, b.bytes);
}

} // namespace unset
