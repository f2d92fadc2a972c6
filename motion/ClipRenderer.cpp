/*
 * Produces the viewer's graded pictures, cube files and exported movies from looks baked into
 * lattices. renderFrame bakes the recipe for the pipeline, decodes the frame and grades it to the
 * requested size, skipping a step whose input is unchanged; m_baked, m_kept and m_lastPicture
 * remember what the steps last used. open has to come first, and its generation number ties later
 * requests to that clip. exportMovie shares none of this state and builds its own device, pack and
 * pipeline.
 */
#include "motion/ClipRenderer.h"

#include "engine/model/LookDescription.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "motion/ClipDecoder.h"
#include "motion/LutExport.h"
#include "platform/ComputeDevice.h"
#include "shaders/graph/CpuExecutor.h"
#include "shaders/graph/DeviceChoice.h"

#include <QColorSpace>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Used for the viewer, cube files and movies alike, so the three sample a look equally finely.
constexpr unsigned kLatticePoints = 65;

// The device the look renderer and the frame pipeline share, on the road
// stills take: a hardware device when there is one; none (the CPU executor)
// where no device can be made, or where the only one is a software adapter,
// which runs the kernels slower than their C++ bodies do.
compute::RhiPtr deviceForClips()
{
    if (compute::preferredRoad() == compute::Road::Cpu)
        return {};
    compute::RhiPtr rhi(compute::createComputeRhi());
    // The CPU road was ruled out above, so a missing device is a failure here and not a reason to
    // fall back.
    if (!rhi)
        throw std::runtime_error(compute::kNoGpuMessage);
    return rhi;
}

std::unique_ptr<LookRenderer> lookRendererOn(QRhi *rhi, FilmPack &pack)
{
    return rhi ? std::make_unique<LookRenderer>(rhi, pack)
               : std::make_unique<LookRenderer>(compute::makeCpuExecutor(), pack);
}

std::unique_ptr<FramePipeline> framePipelineOn(QRhi *rhi)
{
    return rhi ? std::make_unique<FramePipeline>(rhi)
               : std::make_unique<FramePipeline>(compute::makeCpuExecutor());
}

} // namespace

ClipRenderer::ClipRenderer(const QString &packsFolder) : m_packsFolder(packsFolder) {}

ClipRenderer::~ClipRenderer()
{
    m_pipeline.reset();
    m_looks.reset();
    m_rhi.reset();
}

void ClipRenderer::ensureGpu()
{
    // The pipeline is made last, so its presence means the whole setup succeeded; after a throw
    // part way the next call starts over.
    if (m_pipeline)
        return;
    // Remains of a failed attempt go in this order because the look renderer was built on both the
    // device and the pack, which is replaced next.
    m_looks.reset();
    m_rhi.reset();
    m_pack = std::make_unique<FilmPack>(m_packsFolder);
    m_rhi = deviceForClips();
    m_looks = lookRendererOn(m_rhi.get(), *m_pack);
    m_pipeline = framePipelineOn(m_rhi.get());
    // A new pipeline holds no lattice.
    m_baked.reset();
}

ClipInfo ClipRenderer::open(const QString &path, int generation)
{
    ensureGpu();
    const std::string utf8 = path.toStdString();
    // Probing and opening can throw. The clip's members change only after both, so a clip that
    // fails to open leaves the current one in use.
    ClipInfo info = probeClip(utf8);
    auto decoder = std::make_unique<ClipDecoder>(utf8);
    if (std::getenv("HALVEX_TIMING"))
        std::fprintf(stderr, "%s: decoded by %s\n", path.toLocal8Bit().constData(),
                     decoder->decoderName().c_str());
    m_decoder = std::move(decoder);
    m_generation = generation;
    // The baked look stays: its key is recipe and log type, not the clip.
    m_kept.reset();
    m_lastPicture.reset();
    return info;
}

std::optional<RenderedFrame> ClipRenderer::renderFrame(const FrameRequest &request)
{
    ensureGpu();
    if (request.generation != m_generation || !m_decoder || request.size.isEmpty())
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();

    if (!m_baked || !(m_baked->recipe == request.recipe) || m_baked->logType != request.logType) {
        LutLattice lattice;
        renderLutLattice(*m_looks, lattice, request.recipe, kLatticePoints,
                         video::formatLogType(request.logType), 0);
        m_pipeline->setLattice(lattice);
        // Recorded after the lattice is in the pipeline, so a bake that throws is tried again at
        // the next request.
        m_baked = BakedKey{request.recipe, request.logType};
    }

    // A request within half a frame of the kept one reuses it: at 25 fps, with the frame at 1.00 s
    // kept, 1.015 s reuses it and 1.03 s decodes.
    if (!m_kept || std::abs(request.time - m_kept->seconds) >= m_decoder->frameDuration() / 2.0) {
        // Where the decoder finds no frame, the kept one goes on being used; it is an error only
        // when there is none.
        if (auto frame = m_decoder->frameAt(request.time))
            m_kept = std::make_shared<const VideoFrame>(std::move(*frame));
        else if (!m_kept)
            throw std::runtime_error("The clip has no frame there.");
    }

    RenderedFrame answer;
    answer.generation = request.generation;
    answer.frame = m_kept;
    answer.coding = ycbcrCoefficients(*m_kept, request.levels, request.matrix, request.logType);
    answer.recipe = m_baked->recipe;
    answer.logType = m_baked->logType;

    // Holds the kept frame's time and not the requested one, so requests that fall on the same
    // frame compare equal.
    const PictureKey key{request.generation, m_kept->seconds, request.recipe, request.logType,
                         request.levels,     request.matrix,  request.format, request.effects,
                         request.mode,       request.size};
    // Frame, coding and look still go out here, just without an image.
    if (m_lastPicture && *m_lastPicture == key)
        return answer;

    const double bakeAndDecodeMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const EffectsParams effects =
        effectsOf(request.effects, std::max(request.size.width(), request.size.height()));
    const std::vector<std::uint8_t> bytes =
        m_pipeline->toScreen(*m_kept, answer.coding, request.size, request.mode, effects);
    QImage image(request.size, QImage::Format_RGBA8888);
    const std::size_t rowBytes = std::size_t(request.size.width()) * 4;
    // The pipeline's rows are read as packed at width * 4 bytes; scanLine keeps the copy right
    // whatever stride the QImage has.
    for (int row = 0; row < request.size.height(); ++row)
        std::memcpy(image.scanLine(row), bytes.data() + std::size_t(row) * rowBytes, rowBytes);
    image.setColorSpace(QColorSpace::SRgb);
    answer.image = std::move(image);
    answer.gradeMs = double(timer.nsecsElapsed()) / 1e6;
    if (std::getenv("HALVEX_TIMING"))
        std::fprintf(stderr, "frame %.3f s: bake and decode %.1f ms, grade %.1f ms\n", m_kept->seconds,
                     bakeAndDecodeMs, answer.gradeMs);
    // Set only once the image exists, so a grade that throws is not taken for a picture already
    // delivered.
    m_lastPicture = key;
    return answer;
}

QByteArray ClipRenderer::cubeLut(const Recipe &recipe, int inputType, int display, const QByteArray &title,
                                 const QList<QByteArray> &comments)
{
    ensureGpu();
    // A lattice of its own: the viewer's pipeline and m_baked stay as they are, so writing a cube
    // file does not force a new bake.
    LutLattice lattice;
    renderLutLattice(*m_looks, lattice, recipe, kLatticePoints, inputType, display);
    return writeCubeLut(lattice, title, comments, true);
}

std::string exportMovie(const QString &packsFolder, const QString &source, const QString &target,
                        const MotionLook &look, video::LogType logType, const ExportProgress &progress)
{
    // Declared first so that it is destroyed last, after the pack and the pipeline in the block
    // below.
    compute::RhiPtr rhi = deviceForClips();
    FilmPack pack(packsFolder);
    std::string encoder;
    {
        LutLattice lattice;
        // The look renderer is a temporary: it is gone at the end of this statement, before the
        // pipeline is made on the same device.
        renderLutLattice(*lookRendererOn(rhi.get(), pack), lattice, look.recipe, kLatticePoints,
                         video::formatLogType(logType), 0);
        MovieOptions options;
        options.codec = look.codec;
        options.display = look.display;
        const auto [software, description] = lookDescription(look.recipe, pack, kHalvexVersion);
        options.software = software.toStdString();
        options.description = description.toStdString();
        std::unique_ptr<FramePipeline> pipeline = framePipelineOn(rhi.get());
        encoder = writeMovie(*pipeline, source.toStdString(), target.toStdString(), lattice, look.effects,
                             look.levels, look.matrix, logType, options, progress);
    }
    return encoder;
}
