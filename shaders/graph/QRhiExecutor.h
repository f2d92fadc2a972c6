#pragma once
// The QRhi executor: a recorded graph run as compute passes on a QRhi device
// (Vulkan, or OpenGL 4.3 compute). One pipeline per kernel, built on first
// use and checked against the kernel's reflection; binding sets cached between
// recordings; every dispatch in a compute pass of its own.
//
// Only this layer sees Qt's private RHI headers: QRhi is named by declaration.

#include "shaders/graph/Executor.h"

#include <memory>

class QRhi;

namespace compute {

// An executor on `rhi`. Borrowed: the QRhi must outlive the executor; owned:
// the executor deletes it. Throws "this GPU backend has no compute shaders"
// for a null device, the Null back end or one without compute.
std::unique_ptr<Executor> makeQRhiExecutor(QRhi *rhi, bool owned = false);

} // namespace compute
