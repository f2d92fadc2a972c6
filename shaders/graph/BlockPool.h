#pragma once
// Picture memory of the CPU road given back by images whose life ended, kept
// for the next image of the same size: a steady frame allocates (and faults
// in) nothing.

#include <cstddef>
#include <memory>
#include <vector>

namespace compute {

// Zeroed memory: fresh pages come zeroed from the system, so large pictures
// cost no fill. Throws OutOfMemory, before allocating, when the system cannot
// hold it.
std::byte *allocateBlock(std::size_t bytes);
// A caller's block that the road keeps as picture memory in place of one of
// its own: `owner` holds it until freeBlock lets it go.
void handOver(std::byte *block, std::shared_ptr<void> owner);
// Frees a block of allocateBlock, or lets a handed-over one go.
void freeBlock(std::byte *block) noexcept;

class BlockPool {
public:
    BlockPool() = default;
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;
    ~BlockPool() { freeAll(); }

    // A block of `bytes`; `zeroed` says whether it holds zeros.
    std::byte *take(std::size_t bytes, bool &zeroed);
    void give(std::size_t bytes, std::byte *data) { m_free.push_back({bytes, data}); }
    // Frees the blocks of sizes that `wanted` does not hold.
    void keepSizes(const std::vector<std::size_t> &wanted);
    // Keeps at most `count` blocks of `bytes`, freeing the rest.
    void keepAtMost(std::size_t bytes, std::size_t count);
    // Frees the blocks of at least `bytes`.
    void freeLarge(std::size_t bytes);
    void freeAll() { freeLarge(0); }
    std::vector<std::size_t> freeSizes() const;
    std::size_t freeBytes() const;

private:
    struct Block {
        std::size_t bytes;
        std::byte *data;
    };
    std::vector<Block> m_free;
};

} // namespace compute
