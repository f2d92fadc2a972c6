/*
 * Works out how much video memory is still free. gpuFreeMemory asks a Vulkan device for budget and
 * usage, and freeMemoryOf applies an optional cap and subtracts. A result of -1 means unknown, 0
 * means used up.
 */
#include "engine/GpuMemory.h"
#include "engine/RenderEngine.h"

#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qrhivulkan_p.h>

#include <cstring>
#include <vector>

namespace gpumemory {

std::int64_t freeMemoryOf(std::int64_t budget, std::int64_t usage, const QByteArray &capText)
{
    bool ok = false;
    const qlonglong cap = capText.trimmed().toLongLong(&ok);
    // A budget of 8000 MB with 1500 MB used and a cap of "4096" leaves 2596 MB. An unknown budget
    // takes the cap; text that is no number, or below 1, is ignored.
    if (ok && cap >= 1) {
        const std::int64_t capBytes = std::int64_t(cap) * 1048576;
        if (budget < 0 || budget > capBytes)
            budget = capBytes;
    }
    if (budget < 0)
        return -1;
    const std::int64_t left = budget - usage;
    return left > 0 ? left : 0;
}

} // namespace gpumemory

namespace {

// Budget and usage of the device-local heaps of the device's adapter.
void vulkanBudget(QRhi *rhi, std::int64_t &budget, std::int64_t &usage)
{
    budget = -1;
    usage = 0;
    const auto *handles = static_cast<const QRhiVulkanNativeHandles *>(rhi->nativeHandles());
    if (handles && handles->physDev)
        gpumemory::deviceLocalBudget(handles->physDev, budget, usage);
}

} // namespace

std::int64_t gpuFreeMemory(QRhi *rhi)
{
    std::int64_t budget = -1, usage = 0;
    if (rhi && rhi->backend() == QRhi::Vulkan)
        vulkanBudget(rhi, budget, usage);
    return gpumemory::freeMemoryOf(budget, usage, qgetenv("HALVEX_GPU_BUDGET_MB"));
}
