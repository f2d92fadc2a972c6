/*
 * Allocates and frees the float buffers behind Plane, choosing between plain and huge-page memory
 * by size.
 */
#include "engine/colour/Plane.h"

#include "platform/HugePages.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using hugepages::kHugePage;

float *allocate(std::size_t floats)
{
    if (floats == 0)
        return nullptr;
    // Rules out overflow both in the byte count and in the rounding up below.
    if (floats > SIZE_MAX / sizeof(float) - kHugePage)
        throw std::bad_alloc();
    const std::size_t bytes = floats * sizeof(float);
    void *p = nullptr;
    if (bytes >= kHugePage) {
        // aligned_alloc needs a multiple of the alignment.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p)
            hugepages::advise(p, rounded);
    } else {
        p = std::malloc(bytes);
    }
    if (!p)
        throw std::bad_alloc();
    return static_cast<float *>(p);
}

} // namespace

void Plane::Free::operator()(float *p) const
{
    // Fits both malloc and aligned_alloc memory.
    std::free(p);
}

Plane::Plane(std::size_t floats) : data_(allocate(floats)), size_(floats) {}

void Plane::reserveUninitialised(std::size_t floats)
{
    if (floats <= size_)
        return;
    // Freed first, so old and new never coexist; if allocation throws, the plane stays validly
    // empty.
    data_.reset();
    size_ = 0;
    data_.reset(allocate(floats));
    size_ = floats;
}
