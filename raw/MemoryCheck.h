#pragma once
// Decodes compare what they are about to allocate with the memory the system
// has available (platform/MemoryStatus), before allocating it.

#include <cstdint>

// Throws std::runtime_error("not enough memory to decode the picture") when
// `bytes` exceed the memory the system reports available.
void ensureMemoryFor(uint64_t bytes);
