#pragma once
// Picture-sized working buffers whose floats are left uninitialised, so that
// the first write, done by the parallel stage that fills them, is also the
// first touch of their pages (a zero fill would touch every page on one
// thread first).

#include <memory>
#include <utility>
#include <vector>

namespace tonebuffers {

template <class T> struct DefaultInit : std::allocator<T> {
    template <class U> struct rebind {
        using other = DefaultInit<U>;
    };
    DefaultInit() = default;
    template <class U> DefaultInit(const DefaultInit<U> &) noexcept {}
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void *>(p)) U;
        else
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T> using Buffer = std::vector<T, DefaultInit<T>>;

} // namespace tonebuffers
