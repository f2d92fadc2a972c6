#pragma once
// The CPU executor: images in memory in their own format (RGBA16F stays half
// floats), buffers as bytes, and each dispatch running its kernel's C++ body
// over row bands of the worker pool. Uploads and readbacks are copies.

#include "shaders/graph/Executor.h"

#include <memory>

namespace compute {

// threads: the worker count for the kernels (0: the pool's size).
std::unique_ptr<Executor> makeCpuExecutor(int threads = 0);

} // namespace compute
