#include "platform/GpuClass.h"

#include <QGuiApplication>
#include <QScreen>

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace gpuclass {
namespace {

constexpr int kBaseSize = 1024;
constexpr int kSizeStep = 512;
constexpr int kLargestSize = 2560;

DeviceKind kindOf(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return DeviceKind::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return DeviceKind::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return DeviceKind::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return DeviceKind::Cpu;
    default:
        return DeviceKind::Other;
    }
}

// Only a discrete card has memory of its own. Integrated and virtual GPUs
// report the host's RAM as device-local, which says nothing about the GPU.
quint64 dedicatedMemoryOf(const Device &device)
{
    if (device.kind != DeviceKind::DiscreteGpu)
        return 0;
    quint64 largest = 0;
    for (const MemoryHeap &heap : device.heaps) {
        if (heap.deviceLocal)
            largest = std::max(largest, heap.size);
    }
    return largest;
}

// The instance the adapters are listed with, made once and kept until the
// process ends: the compute device is made right after the probe, and with
// the drivers still loaded its own instance comes up several times faster
// (it serves the start-to-picture time of every launch).
VkInstance probeInstance()
{
    static const VkInstance kept = [] {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "Halvex";
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        VkInstance handle = VK_NULL_HANDLE;
        if (vkCreateInstance(&info, nullptr, &handle) != VK_SUCCESS)
            return VkInstance(VK_NULL_HANDLE);
        return handle;
    }();
    return kept;
}

ProbeResult &results()
{
    static ProbeResult r; // lives, name and all, until the process ends
    return r;
}

std::once_flag &probeOnce()
{
    static std::once_flag flag;
    return flag;
}

} // namespace

std::optional<std::vector<Device>> listDevices()
{
    const VkInstance instance = probeInstance();
    if (instance == VK_NULL_HANDLE)
        return std::nullopt;

    std::vector<VkPhysicalDevice> physical;
    VkResult listed = VK_INCOMPLETE;
    while (listed == VK_INCOMPLETE) {
        uint32_t count = 0;
        if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS)
            return std::nullopt;
        physical.resize(count);
        listed = vkEnumeratePhysicalDevices(instance, &count, physical.data());
        physical.resize(count);
    }
    if (listed != VK_SUCCESS)
        return std::nullopt;

    std::vector<Device> devices;
    devices.reserve(physical.size());
    for (VkPhysicalDevice handle : physical) {
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(handle, &props);
        VkPhysicalDeviceMemoryProperties memory{};
        vkGetPhysicalDeviceMemoryProperties(handle, &memory);

        Device device;
        const auto nameLength = std::find(props.deviceName, props.deviceName + sizeof props.deviceName, '\0');
        device.name = QString::fromUtf8(props.deviceName, nameLength - props.deviceName);
        device.kind = kindOf(props.deviceType);
        const uint32_t heapCount = std::min<uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
        for (uint32_t i = 0; i < heapCount; ++i) {
            const VkMemoryHeap &heap = memory.memoryHeaps[i];
            device.heaps.push_back({heap.size, (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0});
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

ProbeResult pickAdapter(const std::optional<std::vector<Device>> &devices)
{
    ProbeResult result;
    if (!devices)
        return result;
    for (const Device &device : *devices) {
        if (device.kind == DeviceKind::Cpu)
            continue;
        result.adapterName = device.name;
        result.dedicatedMemory = dedicatedMemoryOf(device);
        return result;
    }
    result.noAdapter = true;
    return result;
}

std::optional<int> tierFromOverride(const QByteArray &value)
{
    const QByteArray word = value.toLower();
    if (word == "software")
        return 0;
    if (word == "integrated")
        return 1;
    if (word == "mid")
        return 2;
    if (word == "high")
        return 3;
    return std::nullopt;
}

int tierFor(const ProbeResult &probe, const QByteArray &overrideValue)
{
    if (const std::optional<int> forced = tierFromOverride(overrideValue))
        return *forced;
    if (probe.noAdapter || probe.adapterName.isEmpty())
        return 0;
    if (probe.dedicatedMemory < kGiB)
        return 1;
    if (probe.dedicatedMemory < 4 * kGiB)
        return 2;
    return 3;
}

int deviceLongSide(QSize logicalSize, qreal devicePixelRatio)
{
    const int width = qRound(logicalSize.width() * devicePixelRatio);
    const int height = qRound(logicalSize.height() * devicePixelRatio);
    return std::max(width, height);
}

int previewSizeFor(int tier, int screenLongSide)
{
    const int size = kBaseSize + kSizeStep * std::clamp(tier, 0, 3);
    if (screenLongSide <= 0 || screenLongSide > kLargestSize)
        return size;
    // The smallest preview size that still covers the screen.
    int cap = kBaseSize;
    while (cap < screenLongSide)
        cap += kSizeStep;
    return std::min(size, cap);
}

QString describeTier(int tier, quint64 dedicatedMemory)
{
    if (tier == 1)
        return QStringLiteral("integrated graphics");
    if (tier >= 2) {
        const quint64 wholeGiB = dedicatedMemory / kGiB + (dedicatedMemory % kGiB >= kGiB / 2 ? 1 : 0);
        // A class forced by the override on a machine whose card memory is
        // unknown has no honest figure to show.
        if (wholeGiB == 0)
            return QStringLiteral("a graphics card");
        return QStringLiteral("a %1 GB graphics card").arg(wholeGiB);
    }
    return QStringLiteral("no graphics card the app can use");
}

const ProbeResult &probeResult()
{
    probeGpu();
    return results();
}

} // namespace gpuclass

void probeGpu()
{
    std::call_once(gpuclass::probeOnce(),
                   [] { gpuclass::results() = gpuclass::pickAdapter(gpuclass::listDevices()); });
}

namespace {

// A forced CPU road computes in software whatever adapters the machine has,
// and is not worth loading a GPU driver to look at them.
bool cpuRoadForced()
{
    return qgetenv("HALVEX_COMPUTE").trimmed().toLower() == "cpu";
}

} // namespace

int gpuTier()
{
    const QByteArray override = qgetenv("HALVEX_GPU_TIER");
    if (cpuRoadForced() && !gpuclass::tierFromOverride(override))
        return 0;
    return gpuclass::tierFor(gpuclass::probeResult(), override);
}

int defaultPreviewSize()
{
    int screenLongSide = 0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            screenLongSide = gpuclass::deviceLongSide(screen->size(), screen->devicePixelRatio());
    }
    // A screen that caps every class at one size (the offscreen one of a
    // batch job) needs no class: the probe would load every GPU driver
    // installed, and they stay loaded until the process ends.
    const int lowest = gpuclass::previewSizeFor(0, screenLongSide);
    if (lowest == gpuclass::previewSizeFor(3, screenLongSide))
        return lowest;
    return gpuclass::previewSizeFor(gpuTier(), screenLongSide);
}

QString gpuDescription()
{
    const int tier = gpuTier();
    return gpuclass::describeTier(tier, tier == 0 ? 0 : gpuclass::probeResult().dedicatedMemory);
}
