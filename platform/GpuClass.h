#pragma once
// The class of the machine's graphics processor (0 software, 1 integrated,
// 2 mid-range card, 3 high-end card), the default preview long side it
// earns, and words for it. The machine is looked at once per process.
//
// On Linux the adapters are Vulkan physical devices: a CPU device (Mesa's
// lavapipe) is the software adapter and is never taken; only a discrete GPU
// has memory of its own (its largest device-local heap). An integrated GPU's
// device-local heap is shared system memory, so it counts as no dedicated
// memory and lands in class 1 however much RAM the machine has.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// Looks at the machine's adapters. Runs once per process (safe when two
// threads call at once); later calls return at once.
void probeGpu();

// The class, 0..3. HALVEX_GPU_TIER ("software", "integrated", "mid", "high",
// any case) overrides the probe and is read anew on every call.
int gpuTier();

// The default preview long side: 1024, 1536, 2048 or 2560, no larger than
// the primary screen needs when there is one.
int defaultPreviewSize();

// A phrase for the class, placed inside a sentence of the settings dialog
// and the develop panel: "integrated graphics", "a 8 GB graphics card", ...
QString gpuDescription();

// The decision pieces, free of any GPU or screen so they can be checked alone.
namespace gpuclass {

inline constexpr quint64 kGiB = 1073741824ull;

// What the probe found. The name is empty and the memory 0 until a hardware
// adapter is found; noAdapter says the list was read to its end in vain.
struct ProbeResult {
    QString adapterName;
    quint64 dedicatedMemory = 0;
    bool noAdapter = false;
};

enum class DeviceKind { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct MemoryHeap {
    quint64 size = 0;
    bool deviceLocal = false;
};

// One adapter as the graphics system lists it.
struct Device {
    QString name;
    DeviceKind kind = DeviceKind::Other;
    std::vector<MemoryHeap> heaps;
};

// The adapters of the machine in the system's order, or nothing when the
// graphics system could not be asked (no loader, no driver).
std::optional<std::vector<Device>> listDevices();

// The first adapter that is not CPU-rendered gives the result; a list
// without one sets noAdapter; no list at all leaves everything empty.
ProbeResult pickAdapter(const std::optional<std::vector<Device>> &devices);

// The class named by the override's value, if it names one.
std::optional<int> tierFromOverride(const QByteArray &value);

// The class from the override's value (empty when unset) and the probe.
int tierFor(const ProbeResult &probe, const QByteArray &overrideValue);

// The longer side of a screen in device pixels.
int deviceLongSide(QSize logicalSize, qreal devicePixelRatio);

// The preview long side for a class on a screen whose longer side is
// screenLongSide device pixels; 0 or less means no screen.
int previewSizeFor(int tier, int screenLongSide);

// The phrase for a class with this much dedicated memory.
QString describeTier(int tier, quint64 dedicatedMemory);

// The probe's results, probing first if nobody has yet.
const ProbeResult &probeResult();

} // namespace gpuclass
