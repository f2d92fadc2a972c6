#pragma once
// Working buffers of the tone operations. Their floats are left
// uninitialised, so that the first write, done by the stage that fills them,
// is also the first touch of their pages. Buffers of a megabyte or more start
// on a huge-page boundary and ask for huge pages: fresh pages come from the
// kernel one fault at a time, and on a busy or virtual machine those faults
// cost more than the work later done in the buffer.

#include "platform/HugePages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tonebuffers {

inline constexpr std::size_t kHugeFrom = std::size_t(1) << 20;

template <class T> struct DefaultInit : std::allocator<T> {
    template <class U> struct rebind {
        using other = DefaultInit<U>;
    };
    DefaultInit() = default;
    template <class U> DefaultInit(const DefaultInit<U> &) noexcept {}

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

template <class T, class U> bool operator==(const DefaultInit<T> &, const DefaultInit<U> &) noexcept
{
    return true;
}

template <class T> using Buffer = std::vector<T, DefaultInit<T>>;

} // namespace tonebuffers
