#pragma once
// The compute device: QRhi on Vulkan (Mesa's lavapipe on machines without a
// GPU), else QRhi on OpenGL 4.3 compute. Every private-API include of Qt's
// rendering hardware interface stays inside this layer and the GPU graph.

#include <QString>
#include <memory>

class QRhi;

namespace compute {

// The text shown when no device can compute.
inline constexpr const char *kNoGpuMessage = "This computer has no GPU the app can compute on.";

// Makes the process-wide Vulkan instance (and, without Vulkan, the OpenGL
// fallback surface). Must run once on the GUI thread, after the application
// object exists and before any thread asks for a device. Safe to call again;
// a call from another thread, or before the application object exists, does
// nothing and leaves the work to a later call on the GUI thread.
void prepare();

// A new compute device for the calling thread, or null when none can be made.
// The caller owns it and must delete it on the same thread.
QRhi *createComputeRhi();

// Owns a device for code that does not include Qt's private headers.
struct RhiDeleter {
    void operator()(QRhi *rhi) const;
};
using RhiPtr = std::unique_ptr<QRhi, RhiDeleter>;

// As createComputeRhi, but throws std::runtime_error(kNoGpuMessage).
RhiPtr requireComputeRhi();

// A device on Qt's null back end: it answers every call and computes nothing,
// which is what compute code must refuse rather than render black with.
RhiPtr createNullRhi();

// The largest texture side the device takes; 0 without a device.
int textureSizeMax(QRhi *rhi);

// The device's memory blocks and allocations (all zero without a device).
struct DeviceAllocations {
    int blocks = 0;
    int allocations = 0;
    double usedBytes = 0;
    double unusedBytes = 0;
};
DeviceAllocations deviceAllocations(QRhi *rhi);

// "Vulkan", "OpenGL" or "none": what prepare() found.
QString backendName();

} // namespace compute
