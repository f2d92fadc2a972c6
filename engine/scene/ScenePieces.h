#pragma once
// How the scene cuts a picture for the worker pool: one piece per thread of
// a team of at most 16, each piece writing only its own rows or pixels, and
// the picture-sized copies between its stage caches.

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <cstring>

namespace scenepieces {

// The team's size and the number of pieces: the pool's size, at most 16.
inline int count()
{
    return workers::poolSizeUpTo(16);
}

// to = from. A picture-sized copy is bound by memory bandwidth, which one
// thread does not fill: when `to` already has the size (a stage cache of the
// same picture) the pieces copy side by side; otherwise one plain copy.
inline void copyPixels(unset::Buffer<float> &to, const unset::Buffer<float> &from)
{
    if (to.size() != from.size()) {
        to.assign(from.begin(), from.end());
        return;
    }
    const int n = count();
    workers::forSpans(from.size(), n, n, [&](std::size_t first, std::size_t end) {
        std::memcpy(to.data() + first, from.data() + first, (end - first) * sizeof(float));
    });
}

} // namespace scenepieces
