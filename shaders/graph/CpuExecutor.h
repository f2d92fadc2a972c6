#pragma once
// The CPU executor: images in memory in their own format (RGBA16F stays half
// floats), buffers as bytes, and each dispatch running its kernel's C++ body
// over row bands of the worker pool. Uploads and readbacks are copies.
//
// Export-size runs go in tall row bands (see BandPlan.h): the pictures made
// and used up inside a run then hold one band of rows each, not the whole
// picture.

#include "shaders/graph/Executor.h"

#include <memory>

namespace compute {

// threads: the worker count for the kernels (0: the pool's size).
// bandRows: rows per band (0: chosen by the run, which bands only when it
// makes pictures of 128 MB or more; below 0: never in bands).
std::unique_ptr<Executor> makeCpuExecutor(int threads = 0, int bandRows = 0);

} // namespace compute
