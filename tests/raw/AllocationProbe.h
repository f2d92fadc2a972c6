#pragma once
// Replaces the program's operator new and delete (include this header in one
// source file of a test program only, and give its halvex_test an
// OWN_EXECUTABLE, or the folder's shared executable has two definitions and
// every test in it the probe): the largest request is recorded, and
// requests above a limit, while one is set, are refused with std::bad_alloc as
// a system out of memory would refuse them.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocationprobe {

inline std::atomic<std::size_t> largest{0};
inline std::atomic<std::size_t> limit{0}; // 0: no limit

// Records the largest request and sets a limit for as long as it lives.
struct Limit {
    explicit Limit(std::size_t bytes)
    {
        largest = 0;
        limit = bytes;
    }
    ~Limit() { limit = 0; }
    Limit(const Limit &) = delete;
    Limit &operator=(const Limit &) = delete;
};

inline void *allocate(std::size_t n, std::size_t alignment = 0)
{
    std::size_t seen = largest.load();
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
    const std::size_t cap = limit.load();
    if (cap != 0 && n > cap)
        throw std::bad_alloc();
    void *p = alignment == 0 ? std::malloc(n ? n : 1)
                             : std::aligned_alloc(alignment, (n + alignment) / alignment * alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace allocationprobe

void *operator new(std::size_t n)
{
    return allocationprobe::allocate(n);
}
void *operator new[](std::size_t n)
{
    return allocationprobe::allocate(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void *operator new(std::size_t n, std::align_val_t a)
{
    return allocationprobe::allocate(n, std::size_t(a));
}
void *operator new[](std::size_t n, std::align_val_t a)
{
    return allocationprobe::allocate(n, std::size_t(a));
}
void operator delete(void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
// The nothrow forms too: a library that allocates with them and frees with
// the plain delete must meet one allocator, not this one and the system's.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    try {
        return allocationprobe::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    try {
        return allocationprobe::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
    try {
        return allocationprobe::allocate(n, std::size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
    try {
        return allocationprobe::allocate(n, std::size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    std::free(p);
}
