#pragma once
// The render engine's device: the folders it reads, the compute device, the
// GPU decoder, the film renderer and the film pack. The engine holds it
// first, so that everything holding device resources goes before it.

#include "platform/AppData.h"
#include "platform/ComputeDevice.h"

#include <memory>

class FilmPack;
class FilmRenderer;
class GpuDecoder;

struct EngineDevice {
    explicit EngineDevice(AppData folders);
    ~EngineDevice();
    EngineDevice(const EngineDevice &) = delete;
    EngineDevice &operator=(const EngineDevice &) = delete;

    const AppData appData;
    compute::RhiPtr rhi;
    std::unique_ptr<GpuDecoder> gpuDecoder;
    std::unique_ptr<FilmRenderer> filmRenderer;
    std::unique_ptr<FilmPack> filmPack;
    std::unique_ptr<FilmPack *> filmPackRef;

    // A film renderer of its own on the engine's device (or the CPU).
    std::unique_ptr<FilmRenderer> makeFilmRenderer() const;
    // The longest texture side the device takes.
    int maxTextureSide() const;
};
