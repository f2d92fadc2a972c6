/*
 * Hands out zeroed picture memory and keeps returned blocks for reuse by exact size. A block may
 * come from calloc or from a caller, and a table behind a lock remembers the owners of the latter,
 * so freeBlock can tell them apart and both kinds can lie in one pool. The pool's own list has no
 * lock, so calls on one pool must not overlap.
 */
#include "shaders/graph/BlockPool.h"

#include "platform/MemoryStatus.h"
#include "shaders/graph/Executor.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace compute {

std::byte *allocateBlock(std::size_t bytes)
{
    if (!memstatus::fitsInAvailable(quint64(bytes)))
        throw OutOfMemory("not enough memory for the picture");
    // calloc may return null for zero bytes, so at least one is asked for and null can only mean
    // failure.
    auto *data = static_cast<std::byte *>(std::calloc(std::max<std::size_t>(bytes, 1), 1));
    if (!data)
        throw OutOfMemory("not enough memory for the picture");
    return data;
}

namespace {

std::mutex handedLock;
std::unordered_map<std::byte *, std::shared_ptr<void>> &handed()
{
    static std::unordered_map<std::byte *, std::shared_ptr<void>> blocks;
    return blocks;
}

} // namespace

// The entry must be made before the block can reach freeBlock, which passes an unknown address to
// std::free.
void handOver(std::byte *block, std::shared_ptr<void> owner)
{
    const std::lock_guard guard(handedLock);
    handed()[block] = std::move(owner);
}

void freeBlock(std::byte *block) noexcept
{
    if (!block)
        return;
    std::shared_ptr<void> owner;
    {
        const std::lock_guard guard(handedLock);
        const auto found = handed().find(block);
        if (found == handed().end()) {
            std::free(block);
            return;
        }
        // Moving the owner out delays its release until the guard is gone. Its deleter may run
        // other code, and a call back into freeBlock under the lock would deadlock.
        owner = std::move(found->second);
        handed().erase(found);
    }
    // The owner lets the block go outside the lock.
}

std::byte *BlockPool::take(std::size_t bytes, bool &zeroed)
{
    for (auto it = m_free.begin(); it != m_free.end(); ++it)
        if (it->bytes == bytes) {
            // A reused block still holds its last picture, so the caller must clear it if it needs
            // zeros.
            std::byte *data = it->data;
            m_free.erase(it);
            zeroed = false;
            return data;
        }
    zeroed = true;
    return allocateBlock(bytes);
}

void BlockPool::keepSizes(const std::vector<std::size_t> &wanted)
{
    auto unwanted = [&](const Block &b) {
        return std::find(wanted.begin(), wanted.end(), b.bytes) == wanted.end();
    };
    // Memory is freed before the entries are removed, because remove_if leaves unspecified entries
    // at the tail. The test reads sizes alone, never the freed memory.
    for (const Block &block : m_free)
        if (unwanted(block))
            freeBlock(block.data);
    m_free.erase(std::remove_if(m_free.begin(), m_free.end(), unwanted), m_free.end());
}

void BlockPool::keepAtMost(std::size_t bytes, std::size_t count)
{
    // With three blocks of this size and a count of 1, the first is kept and brings count to 0,
    // then the other two are freed.
    for (auto it = m_free.begin(); it != m_free.end();) {
        if (it->bytes == bytes && count == 0) {
            freeBlock(it->data);
            it = m_free.erase(it);
        } else {
            if (it->bytes == bytes)
                --count;
            ++it;
        }
    }
}

void BlockPool::freeLarge(std::size_t bytes)
{
    auto large = [&](const Block &b) { return b.bytes >= bytes; };
    for (const Block &block : m_free)
        if (large(block))
            freeBlock(block.data);
    m_free.erase(std::remove_if(m_free.begin(), m_free.end(), large), m_free.end());
}

std::vector<std::size_t> BlockPool::freeSizes() const
{
    std::vector<std::size_t> sizes;
    for (const Block &block : m_free)
        sizes.push_back(block.bytes);
    return sizes;
}

std::size_t BlockPool::freeBytes() const
{
    std::size_t total = 0;
    for (const Block &block : m_free)
        total += block.bytes;
    return total;
}

} // namespace compute
