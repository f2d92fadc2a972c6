#pragma once
// Large zero-filled float buffers for whole pictures.

#include <cstddef>
#include <vector>

namespace geometry {

// `count` zeros. On Linux the memory is marked for transparent huge pages
// before it is first written, so filling a picture-sized buffer takes a few
// hundred page faults instead of a hundred thousand.
std::vector<float> zeroedFloats(std::size_t count);

} // namespace geometry
