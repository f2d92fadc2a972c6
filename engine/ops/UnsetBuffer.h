#pragma once
// Working buffers whose values are left uninitialised, so that the first
// write, done by the pass that fills them, is also the first touch of their
// pages. Buffers of a megabyte or more start on a huge-page boundary and ask
// for huge pages.

#include "platform/HugePages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace unset {

inline constexpr std::size_t kHugeFrom = std::size_t(1) << 20;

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
        void *p = ::operator new(n * sizeof(T), std::align_val_t(hugepages::kHugePage));
        hugepages::advise(p, n * sizeof(T));
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugeFrom)
            std::allocator<T>::deallocate(p, n);
        else
            ::operator delete(p, std::align_val_t(hugepages::kHugePage));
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

} // namespace unset
