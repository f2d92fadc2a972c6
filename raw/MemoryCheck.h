#pragma once
// Linux overcommits: a huge allocation "succeeds" and the process is killed
// later. Decodes compare what they are about to allocate with MemAvailable.

#include <cstdint>

// Throws std::runtime_error("not enough memory to decode the picture") when
// `bytes` exceed the memory the system reports available.
void ensureMemoryFor(uint64_t bytes);
