/*
 * Turns the environment override, the device probe and the GPU class into a road, and a road into
 * an executor. chooseRoad decides from plain values, preferredRoad gathers them from the machine,
 * and makeExecutor builds what was chosen.
 */
#include "shaders/graph/DeviceChoice.h"

#include "platform/ComputeDevice.h"
#include "platform/GpuClass.h"
#include "shaders/graph/CpuExecutor.h"
#include "shaders/graph/QRhiExecutor.h"

#include <stdexcept>

namespace compute {

Road chooseRoad(const QByteArray &override, bool softwareAdapter, bool deviceAvailable)
{
    // A value such as " GPU " becomes "gpu" and wins even with no device available, in which case
    // makeExecutor fails instead of falling back to the CPU.
    const QByteArray forced = override.trimmed().toLower();
    if (forced == "cpu")
        return Road::Cpu;
    if (forced == "gpu")
        return Road::Gpu;
    return deviceAvailable && !softwareAdapter ? Road::Gpu : Road::Cpu;
}

Road preferredRoad()
{
    const QByteArray forced = qgetenv("HALVEX_COMPUTE");
    const bool available = backendName() != QStringLiteral("none");
    // Only asked when it decides something: the probe looks at every adapter.
    const bool software = available && gpuTier() == 0;
    return chooseRoad(forced, software, available);
}

std::unique_ptr<Executor> makeExecutor(Road road)
{
    if (road == Road::Cpu)
        return makeCpuExecutor();
    QRhi *rhi = createComputeRhi();
    if (!rhi)
        throw std::runtime_error(kNoGpuMessage);
    return makeQRhiExecutor(rhi, true);
}

std::unique_ptr<Executor> makeExecutor()
{
    return makeExecutor(preferredRoad());
}

} // namespace compute
