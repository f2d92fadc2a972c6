#pragma once
// Full-size picture buffers. Fresh pages come from the kernel one fault at a
// time, and on a busy or virtual machine those faults cost more than the work
// later done in the buffer: a large buffer asks for huge pages and has its
// pages faulted in by the whole worker pool before it is filled.

#include <cstddef>
#include <vector>

// Advises huge pages for [data, data + bytes) and faults its pages in on the
// pool; contents are unchanged. Small ranges are left alone.
void prepareLargeBuffer(void *data, std::size_t bytes);

// A vector of n value-initialised values whose pages were made ready first.
template <typename T> std::vector<T> largeVector(std::size_t n)
{
    std::vector<T> v;
    v.reserve(n);
    prepareLargeBuffer(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

// A copy of a large buffer, its pages made ready and its values copied on the
// pool: a copy on one thread leaves the other workers waiting.
std::vector<float> largeCopy(const std::vector<float> &from);
