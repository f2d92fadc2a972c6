// The Vulkan side of the free-memory query, apart from Qt's headers (which
// hide the loader's prototypes).
#include "platform/GpuMemory.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

namespace gpumemory {

// Adds up the device-local heaps: heaps of 8192 MiB and 256 MiB without budget data give 8448 MiB
// and a usage of 0. A budget of -1 means there was no device or no such heap.
void deviceLocalBudget(void *physicalDevice, std::int64_t &budget, std::int64_t &usage)
{
    budget = -1;
    usage = 0;
    auto device = static_cast<VkPhysicalDevice>(physicalDevice);
    if (!device)
        return;
    bool withBudget = false;
    uint32_t count = 0;
    // The first call gets the count, the second fills the list. If either does not return
    // VK_SUCCESS, the plain heap sizes serve instead.
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) == VK_SUCCESS) {
        std::vector<VkExtensionProperties> list(count);
        if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data()) == VK_SUCCESS)
            for (const VkExtensionProperties &p : list)
                if (std::strcmp(p.extensionName, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) == 0)
                    withBudget = true;
    }
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budgets{};
    budgets.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    VkPhysicalDeviceMemoryProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    // The budget structure may be chained only when the device offers the extension; the query
    // then fills it along with the heap list.
    if (withBudget)
        props.pNext = &budgets;
    vkGetPhysicalDeviceMemoryProperties2(device, &props);
    std::int64_t total = 0, used = 0;
    bool any = false;
    for (uint32_t i = 0; i < props.memoryProperties.memoryHeapCount; ++i) {
        // Heaps outside device-local memory are left out of both sums.
        if (!(props.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
            continue;
        any = true;
        total +=
            std::int64_t(withBudget ? budgets.heapBudget[i] : props.memoryProperties.memoryHeaps[i].size);
        used += withBudget ? std::int64_t(budgets.heapUsage[i]) : 0;
    }
    if (any) {
        budget = total;
        usage = used;
    }
}

} // namespace gpumemory
