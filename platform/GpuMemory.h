#pragma once
// Free memory of the compute device: the Vulkan memory budget where the
// driver reports one, else the device-local heap; HALVEX_GPU_BUDGET_MB caps it.

#include <QByteArray>

#include <cstdint>

class QRhi;

namespace gpumemory {

// The answer from a budget and usage in bytes (budget -1 when unknown) and
// the text of HALVEX_GPU_BUDGET_MB (ignored unless a whole number of at least 1).
std::int64_t freeMemoryOf(std::int64_t budget, std::int64_t usage, const QByteArray &capText);

// Budget and usage in bytes of the device-local heaps of a Vulkan physical
// device (a VkPhysicalDevice): from VK_EXT_memory_budget when the driver offers
// it, else the heap sizes with nothing known to be in use; budget -1 when the
// device has no device-local heap.
void deviceLocalBudget(void *physicalDevice, std::int64_t &budget, std::int64_t &usage);

} // namespace gpumemory

// Free memory of the device in bytes, -1 when nothing is known (no device,
// or not Vulkan, and no cap).
std::int64_t gpuFreeMemory(QRhi *rhi);
