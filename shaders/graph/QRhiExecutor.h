#pragma once
// The QRhi executor: a recorded graph run as compute passes on a QRhi device
// (Vulkan, or OpenGL 4.3 compute). One pipeline per kernel, built on first
// use and checked against the kernel's reflection; binding sets cached between
// recordings; every dispatch in a compute pass of its own.
//
// Only this layer sees Qt's private RHI headers: QRhi is named by declaration.

#include "shaders/graph/Executor.h"

#include <QByteArray>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QRhi;

namespace compute {

// An executor on `rhi`. Borrowed: the QRhi must outlive the executor; owned:
// the executor deletes it. Throws "this GPU backend has no compute shaders"
// for a null device, the Null back end or one without compute.
std::unique_ptr<Executor> makeQRhiExecutor(QRhi *rhi, bool owned = false);

// A storage image a kernel declares; no format where the graph has none like it.
struct DeclaredImage {
    int binding = 0;
    std::optional<PixelFormat> format;
};

// What a baked kernel (":/shaders/<name>.comp.qsb") declares, read from its
// reflection as the executor reads it: for checking the C++ side's blocks and
// bindings against the GLSL.
struct KernelLayout {
    bool found = false; // the kernel exists and reads as a shader
    bool spirv = false; // it carries SPIR-V 1.0, the Vulkan road's code
    std::array<int, 3> localSize{};
    std::map<int, int> uniformBlocks; // binding -> bytes
    std::set<int> sampledImages;
    std::vector<DeclaredImage> storageImages; // in the order declared
    std::set<int> storageBuffers;
};
KernelLayout kernelLayout(const QByteArray &name);

} // namespace compute
