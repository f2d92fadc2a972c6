#pragma once
// The program's one allocator for large picture buffers. Fresh pages cost a
// fault each, and on a busy or virtual machine those faults cost more than the
// work later done in the buffer, so a block of a megabyte or more starts on a
// huge-page boundary, asks for huge pages (madvise) and, from a few huge pages
// on, has its pages faulted in by the whole worker pool before it is handed
// out. Values are left unset: the pass that fills a buffer writes every value.
//
// A chain of passes that makes and drops planes of the same sizes opens a
// Recycling on its thread: large blocks that thread gives back are kept and
// handed out again at the same size, and freed when the Recycling closes.
// Scopes nest: the innermost keeps what is given back, and a request takes a
// block of its size from the innermost scope that holds one.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace unset {

inline constexpr std::size_t kHugeFrom = std::size_t(1) << 20;

// Keeps the large blocks this thread gives back while it is open. Not
// copyable; close it on the thread that opened it.
class Recycling {
public:
    Recycling();
    ~Recycling();
    Recycling(const Recycling &) = delete;
    Recycling &operator=(const Recycling &) = delete;

    // A kept block of exactly `bytes`, or null: from the innermost open scope
    // of this thread that holds one.
    static void *take(std::size_t bytes) noexcept;
    // Whether the open scope of this thread kept the block.
    static bool keep(void *block, std::size_t bytes) noexcept;
    // Gives the pages of the blocks the innermost open scope of this thread
    // keeps back to the system: the blocks stay kept, and whoever takes one
    // has its pages faulted in again as it writes them.
    static void releaseKeptPages() noexcept;

private:
    struct Block {
        void *data;
        std::size_t bytes;
    };
    std::vector<Block> kept;
    Recycling *outer;
};

// The huge-page-aligned blocks of the large buffers, their pages made ready.
void *newLargeBlock(std::size_t bytes);
void deleteLargeBlock(void *block) noexcept;

// Asks huge pages for the whole huge pages of [data, data + bytes) and faults
// them in on the pool, for a large buffer some other code allocated; contents
// are unchanged. Small ranges are left alone.
void prepare(void *data, std::size_t bytes);

template <class T> struct Allocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = Allocator<U>;
    };
    Allocator() = default;
    template <class U> Allocator(const Allocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        if (n * sizeof(T) < kHugeFrom)
            return std::allocator<T>::allocate(n);
        if (n > std::allocator_traits<std::allocator<T>>::max_size(*this))
            throw std::bad_array_new_length();
        if (void *kept = Recycling::take(n * sizeof(T)))
            return static_cast<T *>(kept);
        return static_cast<T *>(newLargeBlock(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugeFrom)
            std::allocator<T>::deallocate(p, n);
        else if (!Recycling::keep(p, n * sizeof(T)))
            deleteLargeBlock(p);
    }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void *>(p)) U;
        else
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T, class U> bool operator==(const Allocator<T> &, const Allocator<U> &) noexcept
{
    return true;
}

// A vector whose resize leaves new elements unset (a value given to resize
// or to the constructor is still written).
template <class T> using Buffer = std::vector<T, Allocator<T>>;

// Copies bytes, split over the pool where they are many: a copy on one thread
// leaves the other workers waiting.
void copyLarge(const void *from, void *to, std::size_t bytes);

// For the records that hold a plain std::vector: n value-initialised values
// whose pages were made ready first.
template <class T> std::vector<T> largeVector(std::size_t n)
{
    std::vector<T> v;
    v.reserve(n);
    prepare(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

// A copy of a picture buffer made on the pool.
Buffer<float> largeCopy(const Buffer<float> &from);

} // namespace unset
