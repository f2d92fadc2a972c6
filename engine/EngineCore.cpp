/*
 * Builds and tears down the engine's renderer, and holds small helpers for colour spaces and match
 * keys. The constructor starts loading the decode databases, while the device, decoder and film
 * renderer wait for ensureGpu. filmRenderer doubles as the mark that this set-up is complete, so
 * it is made last and cleared again when set-up fails.
 */
#include "engine/RenderEngine.h"

#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "platform/ThrowError.h"
#include "raw/LoadAhead.h"
#include "raw/gpu/GpuDecoder.h"
#include "shaders/graph/DeviceChoice.h"

#include <QFileInfo>

EngineDevice::EngineDevice(AppData folders) : appData(std::move(folders)) {}

EngineDevice::~EngineDevice() = default;

RenderEngine::RenderEngine(AppData folders) : EngineDevice(std::move(folders))
{
    // The first picture opened would wait for them otherwise.
    loadDecodeDatabasesAhead(appData.camerasXml.toStdString(), appData.lensfun.toStdString());
}

RenderEngine::~RenderEngine()
{
    // Nothing that holds device resources may outlive the device.
    filmRenderer.reset();
    gpuDecoder.reset();
}

void RenderEngine::ensureGpu()
{
    if (filmRenderer)
        return;
    filmPack = std::make_unique<FilmPack>(appData.packs);
    // Holds a copy of the pack's raw pointer, so it has to be remade whenever filmPack is
    // replaced.
    filmPackRef = std::make_unique<FilmPack *>(filmPack.get());

    // A software adapter renders on the CPU executor and decodes on the CPU:
    // it runs the kernels faster than the software rasteriser does.
    const compute::Road road = compute::preferredRoad();
    // The decoder was built on rhi, so it goes before the device it uses.
    gpuDecoder.reset();
    rhi.reset();
    if (road == compute::Road::Gpu) {
        rhi.reset(compute::createComputeRhi());
        if (!rhi)
            throwError(QString::fromUtf8(compute::kNoGpuMessage));
        try {
            gpuDecoder = std::make_unique<GpuDecoder>(rhi.get());
            filmRenderer = std::make_unique<FilmRenderer>(rhi.get(), 0);
        } catch (...) {
            // Drop the device so that the next call starts again.
            filmRenderer.reset();
            gpuDecoder.reset();
            rhi.reset();
            throw;
        }
    } else {
        // On this road rhi and gpuDecoder stay null.
        filmRenderer = std::make_unique<FilmRenderer>(compute::makeExecutor(compute::Road::Cpu));
    }
    filmRenderer->allowResume = true;
    filmRenderer->collectHistograms = true;
}

QColorSpace bt2020Space(QColorSpace::TransferFunction transfer)
{
    // White point D65, then the BT.2020 red, green and blue primaries, as xy chromaticities.
    return QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292), QPointF(0.170, 0.797),
                       QPointF(0.131, 0.046), transfer);
}

QColorSpace colorSpaceNamed(const std::string &name)
{
    if (name == "ITU-R BT.2020")
        return bt2020Space(QColorSpace::TransferFunction::SRgb);
    // 1.80078125 is 461/256, the nearest step to 1.8 that an ICC u8Fixed8 gamma can hold.
    if (name == "ProPhoto RGB")
        return QColorSpace(QColorSpace::Primaries::ProPhotoRgb, QColorSpace::TransferFunction::Gamma,
                           1.80078125f);
    if (name == "Display P3")
        return QColorSpace(QColorSpace::Primaries::DciP3D65, QColorSpace::TransferFunction::SRgb);
    // An unknown name falls back to sRGB instead of failing.
    return QColorSpace(QColorSpace::SRgb);
}

Recipe::Sharpening RenderEngine::noSharpening()
{
    return sharpeningOff();
}

void RenderEngine::setViewState(const std::optional<Matrix3> &bridge, QRgb overlay, bool drag)
{
    whiteBalanceBridge = bridge;
    overlayColor = overlay;
    dragging = drag;
}

void RenderEngine::dropHandedPicture()
{
    handedPicture.reset();
}

double RenderEngine::jobProgress() const
{
    return progress.load();
}

std::string matchedColorKey(const std::string &path, const std::string &toneMapper)
{
    const std::string absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    // These two mappers get a key of their own per file: "/a/b.dng" with rtmatched3 gives
    // "/a/b.dng|rtmatched3". Other mappers share the bare path.
    if (toneMapper == "rtmatched2" || toneMapper == "rtmatched3")
        return absolute + "|" + toneMapper;
    return absolute;
}
