/*
 * Allocates huge-page blocks and, while a Recycling object lives on the thread, keeps returned
 * ones for reuse. These objects nest through `outer`, so they must be destroyed in reverse order
 * on the thread that made them.
 */
#include "engine/ops/UnsetBuffer.h"

#include <algorithm>

namespace unset {

namespace {

thread_local Recycling *current = nullptr;

} // namespace

void *newLargeBlock(std::size_t bytes)
{
    void *block = ::operator new(bytes, std::align_val_t(hugepages::kHugePage));
    hugepages::advise(block, bytes);
    return block;
}

void deleteLargeBlock(void *block) noexcept
{
    ::operator delete(block, std::align_val_t(hugepages::kHugePage));
}

Recycling::Recycling() : outer(current)
{
    current = this;
}

Recycling::~Recycling()
{
    // Kept blocks are freed with the aligned delete, so they must come from newLargeBlock.
    current = outer;
    for (const Block &b : kept)
        deleteLargeBlock(b.data);
}

void *Recycling::take(std::size_t bytes) noexcept
{
    if (!current)
        return nullptr;
    std::vector<Block> &kept = current->kept;
    // The block given back last is the likeliest still in the cache.
    const auto found =
        std::find_if(kept.rbegin(), kept.rend(), [bytes](const Block &b) { return b.bytes == bytes; });
    if (found == kept.rend())
        return nullptr;
    void *block = found->data;
    // Turns the reverse iterator into the forward one for the same element.
    kept.erase(std::next(found).base());
    return block;
}

bool Recycling::keep(void *block, std::size_t bytes) noexcept
{
    // On false the block still belongs to the caller.
    if (!current)
        return false;
    try {
        current->kept.push_back({block, bytes});
    } catch (...) {
        return false; // no room to note it: the caller frees it
    }
    return true;
}

} // namespace unset
