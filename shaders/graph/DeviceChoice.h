#pragma once
// Which executor runs the compute graph. A hardware adapter keeps the QRhi
// executor; a software adapter (lavapipe, llvmpipe: GPU class 0) takes the
// CPU executor, which runs the kernels many times faster than the software
// rasteriser does; where no compute device can be made at all (no Vulkan
// driver, or a platform plugin without Vulkan) the CPU road runs too.
// HALVEX_COMPUTE=cpu|gpu forces a road.

#include "shaders/graph/Executor.h"

#include <QByteArray>

#include <memory>

namespace compute {

enum class Road { Cpu, Gpu };

// The decision alone: the override's value (empty when unset; anything but
// "cpu" or "gpu", any case, is ignored), whether the machine's only adapter
// is a software one, and whether a compute device can be made.
Road chooseRoad(const QByteArray &override, bool softwareAdapter, bool deviceAvailable);

// The road for this process and machine, from HALVEX_COMPUTE, the GPU class
// and the compute device that prepare() found.
Road preferredRoad();

// An executor on the road. The GPU road makes its own device for the calling
// thread (the executor owns it) and throws "This computer has no GPU the app
// can compute on." when none can be made.
std::unique_ptr<Executor> makeExecutor(Road road);
// An executor on the preferred road.
std::unique_ptr<Executor> makeExecutor();

} // namespace compute
