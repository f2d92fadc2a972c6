#include "platform/ComputeDevice.h"
#include "platform/GpuMemory.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <QVulkanInstance>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qrhigles2_p.h>
#include <QtGui/private/qrhinull_p.h>
#include <QtGui/private/qrhivulkan_p.h>

#include <cstdio>
#include <stdexcept>

namespace compute {
namespace {

struct DeviceState {
    QMutex lock;
    bool prepared = false;
    QVulkanInstance *vulkan = nullptr;      // lives until the process ends
    QOffscreenSurface *glSurface = nullptr; // only when Vulkan is absent
};

DeviceState &state()
{
    static DeviceState s;
    return s;
}

QSurfaceFormat computeGlFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

QRhi *makeVulkan(QVulkanInstance *instance)
{
    QRhiVulkanInitParams params;
    params.inst = instance;
    QRhi *rhi = QRhi::create(QRhi::Vulkan, &params);
    if (rhi && !rhi->isFeatureSupported(QRhi::Compute)) {
        delete rhi;
        return nullptr;
    }
    return rhi;
}

QRhi *makeGl(QOffscreenSurface *surface)
{
    QRhiGles2InitParams params;
    params.format = computeGlFormat();
    params.fallbackSurface = surface;
    QRhi *rhi = QRhi::create(QRhi::OpenGLES2, &params);
    if (rhi && !rhi->isFeatureSupported(QRhi::Compute)) {
        delete rhi;
        return nullptr;
    }
    return rhi;
}

// Qt warns about every device it cannot make, but the probe expects to fail
// on machines without Vulkan or OpenGL compute: while it runs, Qt's own
// warnings (and those of the default category, which Qt's GPU layers use)
// stay quiet. Critical messages still pass.
class QuietProbe {
public:
    QuietProbe() { previous = QLoggingCategory::installFilter(&filter); }
    ~QuietProbe() { QLoggingCategory::installFilter(previous); }
    QuietProbe(const QuietProbe &) = delete;
    QuietProbe &operator=(const QuietProbe &) = delete;

private:
    static inline QLoggingCategory::CategoryFilter previous = nullptr;

    static void filter(QLoggingCategory *category)
    {
        if (previous)
            previous(category);
        const QLatin1StringView name(category->categoryName());
        if (name == QLatin1StringView("default") || name.startsWith(QLatin1StringView("qt."))) {
            category->setEnabled(QtDebugMsg, false);
            category->setEnabled(QtInfoMsg, false);
            category->setEnabled(QtWarningMsg, false);
        }
    }
};

bool cpuForced()
{
    return qgetenv("HALVEX_COMPUTE").trimmed().toLower() == "cpu";
}

void reportProbe(const char *found)
{
    if (qEnvironmentVariableIsSet("HALVEX_GPU_STATS"))
        std::fprintf(stderr, "compute device: %s\n", found);
}

} // namespace

void prepare()
{
    DeviceState &s = state();
    QMutexLocker locker(&s.lock);
    if (s.prepared)
        return;
    // Only the GUI thread of a GUI application can make the instance: a call
    // from anywhere else leaves the work to the call that can do it.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    s.prepared = true;
    // A forced CPU road needs no device: no GPU driver is loaded at all.
    if (cpuForced()) {
        reportProbe("none (CPU road forced)");
        return;
    }

    const QuietProbe quiet;
    auto *instance = new QVulkanInstance;
    instance->setExtensions(QRhiVulkanInitParams::preferredInstanceExtensions());
    if (instance->create()) {
        // Make sure a device really comes up before committing to Vulkan.
        if (QRhi *probe = makeVulkan(instance)) {
            delete probe;
            s.vulkan = instance;
            reportProbe("Vulkan");
            return;
        }
    }
    delete instance;

    if (QOpenGLContext::supportsThreadedOpenGL()) {
        s.glSurface = QRhiGles2InitParams::newFallbackSurface(computeGlFormat());
        if (QRhi *probe = makeGl(s.glSurface)) {
            delete probe;
            reportProbe("OpenGL");
            return;
        }
        delete s.glSurface;
        s.glSurface = nullptr;
    }
    reportProbe("none");
}

QRhi *createComputeRhi()
{
    DeviceState &s = state();
    QMutexLocker locker(&s.lock);
    if (s.vulkan)
        return makeVulkan(s.vulkan);
    if (s.glSurface)
        return makeGl(s.glSurface);
    return nullptr;
}

RhiPtr requireComputeRhi()
{
    RhiPtr rhi(createComputeRhi());
    if (!rhi)
        throw std::runtime_error(kNoGpuMessage);
    return rhi;
}

RhiPtr createNullRhi()
{
    QRhiNullInitParams params;
    return RhiPtr(QRhi::create(QRhi::Null, &params));
}

void RhiDeleter::operator()(QRhi *rhi) const
{
    delete rhi;
}

int textureSizeMax(QRhi *rhi)
{
    return rhi ? rhi->resourceLimit(QRhi::TextureSizeMax) : 0;
}

DeviceAllocations deviceAllocations(QRhi *rhi)
{
    DeviceAllocations a;
    if (!rhi)
        return a;
    const QRhiMemAllocStats stats = rhi->graphicsMemoryAllocationStatistics();
    a.blocks = int(stats.blockCount);
    a.allocations = int(stats.allocCount);
    a.usedBytes = double(stats.usedBytes);
    a.unusedBytes = double(stats.unusedBytes);
    return a;
}

QString backendName()
{
    DeviceState &s = state();
    QMutexLocker locker(&s.lock);
    if (s.vulkan)
        return QStringLiteral("Vulkan");
    if (s.glSurface)
        return QStringLiteral("OpenGL");
    return QStringLiteral("none");
}

} // namespace compute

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
