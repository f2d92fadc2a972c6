#include "film/gpu/FilmRenderer.h"

#include "film/gpu/DustMap.h"
#include "film/gpu/KernelVariants.h"
#include "film/gpu/TextureStats.h"
#include "platform/ThrowError.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;
constexpr qint64 kLargestRgba32fPicture = 12000000;
constexpr std::size_t kHistogramBytes = 3072;

QString shortest(float value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(written.ptr - text));
}

// A table's float count must be what its shape says, or a kernel reads past it.
void checkTable(const GpuTable &table, const char *name)
{
    const quint64 expected = quint64(table.width) * table.height * table.channels;
    if (table.data.size() != expected)
        throwError(QStringLiteral("the film setup's %1 table has the wrong size").arg(QLatin1String(name)));
}

class Fnv64 {
public:
    void bytes(const void *data, std::size_t count)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (std::size_t i = 0; i < count; ++i) {
            hash ^= p[i];
            hash *= 0x100000001b3ull;
        }
    }
    template <class T> void value(const T &v) { bytes(&v, sizeof v); }
    void flag(bool on)
    {
        const unsigned char b = on ? 1 : 0;
        bytes(&b, 1);
    }
    void floats(const std::vector<float> &v) { bytes(v.data(), v.size() * sizeof(float)); }
    std::uint64_t hash = 0xcbf29ce484222325ull;
};

} // namespace

FilmRenderer::FilmRenderer(QRhi *device, int) : GpuGraph(device) {}

FilmRenderer::~FilmRenderer()
{
    dropBindings();
    releaseToneDrag();
    for (QRhiTexture *t : pictureTextures)
        delete t;
    for (QRhiTexture *t : printSizeTextures)
        delete t;
    delete dodgeBurnTexture;
    delete noDodgeBurn;
    delete dustTexture;
    delete noDust;
}

QSize FilmRenderer::outputSize() const
{
    return displayTexture ? displayTexture->pixelSize() : pictureSize;
}

void FilmRenderer::queueUpload(QRhiResourceUpdateBatch *batch, QRhiTexture *texture, const void *bytes,
                               quint32 byteCount)
{
    QRhiTextureSubresourceUploadDescription level(bytes, byteCount);
    batch->uploadTexture(texture, QRhiTextureUploadDescription({0, 0, level}));
}

QRhiTexture *FilmRenderer::ownedTexture(QRhiTexture::Format format, QSize textureSize, bool loadStore,
                                        std::vector<QRhiTexture *> &list, const char *statsName)
{
    const int limit = rhi->resourceLimit(QRhi::TextureSizeMax);
    if (textureSize.width() < 1 || textureSize.height() < 1 || textureSize.width() > limit ||
        textureSize.height() > limit)
        return nullptr;
    std::unique_ptr<QRhiTexture> made(rhi->newTexture(
        format, textureSize, 1, loadStore ? QRhiTexture::UsedWithLoadStore : QRhiTexture::Flags()));
    if (!made->create())
        return nullptr;
    reportTexture(statsName, textureSize, format);
    list.push_back(made.get());
    return made.release();
}

void FilmRenderer::releaseToneDrag()
{
    for (QRhiResource *r : toneDragGridOwned)
        delete r;
    toneDragGridOwned.clear();
    // The pipeline was made after the resources it was laid out from.
    for (auto it = toneDragOwned.rbegin(); it != toneDragOwned.rend(); ++it)
        delete *it;
    toneDragOwned.clear();
    dragBase = dragAux = dragGrid = nullptr;
    dragUniforms = nullptr;
    dragPipeline = nullptr;
    dragBindings = nullptr;
}

void FilmRenderer::forgetBindingsOf(const QRhiTexture *gone)
{
    if (!gone)
        return;
    auto refersTo = [gone](const BindingCacheEntry &entry) {
        for (const QRhiShaderResourceBinding &binding : entry.bindings) {
            const QRhiShaderResourceBinding::Data *d = binding.data();
            if (d->type == QRhiShaderResourceBinding::SampledTexture) {
                for (int i = 0; i < d->u.stex.count; ++i)
                    if (d->u.stex.texSamplers[i].tex == gone)
                        return true;
            } else if (d->type == QRhiShaderResourceBinding::ImageLoad ||
                       d->type == QRhiShaderResourceBinding::ImageStore ||
                       d->type == QRhiShaderResourceBinding::ImageLoadStore) {
                if (d->u.simage.tex == gone)
                    return true;
            }
        }
        return false;
    };
    std::vector<BindingCacheEntry> kept;
    kept.reserve(bindingCache.size());
    for (BindingCacheEntry &entry : bindingCache) {
        if (refersTo(entry))
            delete entry.set;
        else
            kept.push_back(std::move(entry));
    }
    bindingCache = std::move(kept);
}

void FilmRenderer::setPicture(const float *rgba, int width, int height, qint64 formatPixels)
{
    const int limit = rhi->resourceLimit(QRhi::TextureSizeMax);
    if (width > limit || height > limit)
        throwError(QStringLiteral("the picture is %1x%2 pixels, more than this GPU's largest texture of %3")
                       .arg(width)
                       .arg(height)
                       .arg(limit));
    const qint64 bytes = qint64(width) * height * 16;
    if (!rgba || width < 1 || height < 1 || bytes > qint64(std::numeric_limits<quint32>::max()))
        throwError(QStringLiteral("cannot make a texture the picture's size"));

    const qint64 pixels = formatPixels >= 1 ? formatPixels : qint64(width) * height;
    const QRhiTexture::Format format =
        pixels <= kLargestRgba32fPicture ? QRhiTexture::RGBA32F : QRhiTexture::RGBA16F;
    const QSize wanted(width, height);
    if (!pictureTexture || wanted != pictureSize || format != workFormat) {
        releaseToneDrag();
        dropBindings();
        recordingComplete = false;
        for (QRhiTexture *t : pictureTextures)
            delete t;
        pictureTextures.clear();
        pictureTexture = exposed = scattered = workA = workB = logExposure = density = couplerDensity =
            couplerAmounts = diffusedCouplers = printed = display = blurScratch = nullptr;
        finalTexture = displayTexture = nullptr;
        pictureSize = wanted;
        workFormat = format;
        QRhiTexture **work[] = {&exposed, &scattered,      &workA,          &workB,           &logExposure,
                                &density, &couplerDensity, &couplerAmounts, &diffusedCouplers};
        auto make = [&](QRhiTexture::Format f) {
            QRhiTexture *t = ownedTexture(f, wanted, true, pictureTextures, "picture");
            if (!t)
                throwError(QStringLiteral("cannot make a texture the picture's size"));
            return t;
        };
        try {
            pictureTexture = make(QRhiTexture::RGBA32F);
            for (QRhiTexture **t : work)
                *t = make(workFormat);
            printed = make(QRhiTexture::RGBA32F);
            display = make(QRhiTexture::RGBA8);
            blurScratch = make(workFormat);
        } catch (...) {
            // Leave no half-made set behind: the next call starts again.
            for (QRhiTexture *t : pictureTextures)
                delete t;
            pictureTextures.clear();
            pictureTexture = exposed = scattered = workA = workB = logExposure = density = couplerDensity =
                couplerAmounts = diffusedCouplers = printed = display = blurScratch = nullptr;
            pictureSize = QSize();
            throw;
        }
    }

    pictureIntact = false;
    QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
    QRhiCommandBuffer *cb = nullptr;
    if (!batch)
        throwError(QStringLiteral("cannot start a frame"));
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb) {
        batch->release();
        throwError(QStringLiteral("cannot start a frame"));
    }
    queueUpload(batch, pictureTexture, rgba, quint32(bytes));
    cb->resourceUpdate(batch);
    if (rhi->endOffscreenFrame() != QRhi::FrameOpSuccess)
        throwError(QStringLiteral("cannot finish a frame"));
}

void FilmRenderer::setDodgeBurnMap(std::vector<float> &&map, int width, int height)
{
    const bool fits = width >= 1 && height >= 1 && map.size() == std::size_t(qint64(width) * height * 4);
    dodgeBurnMap = fits ? std::move(map) : std::vector<float>();
    dodgeBurnSize = fits ? QSize(width, height) : QSize();
    map.clear();
    dodgeBurnDirty = true;
}

void FilmRenderer::shapeForPrint(QSize printSize)
{
    if (shapedDisplay && shapedDisplay->pixelSize() == printSize)
        return;
    for (QRhiTexture *t : printSizeTextures) {
        forgetBindingsOf(t);
        delete t;
    }
    printSizeTextures.clear();
    shapedNegative = shapedGrainy = shapedWorkA = shapedWorkB = shapedPrinted = shapedDisplay =
        shapedBlurScratch = nullptr;
    auto make = [&](QRhiTexture::Format f) {
        QRhiTexture *t = ownedTexture(f, printSize, true, printSizeTextures, "shaped");
        if (!t)
            throwError(QStringLiteral("cannot make a texture the print's size"));
        return t;
    };
    try {
        shapedNegative = make(workFormat);
        shapedGrainy = make(workFormat);
        shapedWorkA = make(workFormat);
        shapedWorkB = make(workFormat);
        shapedPrinted = make(QRhiTexture::RGBA32F);
        shapedBlurScratch = make(workFormat);
        shapedDisplay = make(QRhiTexture::RGBA8); // last: its existence marks a complete set
    } catch (...) {
        for (QRhiTexture *t : printSizeTextures)
            delete t;
        printSizeTextures.clear();
        shapedNegative = shapedGrainy = shapedWorkA = shapedWorkB = shapedPrinted = shapedDisplay =
            shapedBlurScratch = nullptr;
        throw;
    }
}

std::uint64_t FilmRenderer::setupHash() const
{
    const FilmSetup &s = *setup;
    Fnv64 h;
    h.value(qint32(pictureSize.width()));
    h.value(qint32(pictureSize.height()));
    h.value(pixelPitch);
    h.value(s.film);
    h.bytes(s.gradients.data(), s.gradients.size() * sizeof(float4));
    h.value(s.develop);
    h.floats(s.densityCurves.data);
    h.floats(s.developedCurves.data);
    h.floats(s.edgeScale.data);
    h.floats(s.tcLut.data);
    h.value(s.tcLut.width);
    h.value(s.couplers);
    h.value(s.couplerDiffusionUm);
    const StockHalation &ha = s.halation;
    h.flag(ha.active);
    h.value(ha.scatterCoreUm);
    h.value(ha.scatterTailUm);
    h.value(ha.scatterTailWeight);
    h.value(ha.halationStrength);
    h.value(ha.halationFirstSigmaUm);
    h.value(qint32(ha.halationNBounces));
    h.value(ha.halationBounceDecay);
    h.flag(ha.halationRenormalize);
    h.value(s.grainTableTop);
    h.value(s.grainCloudUm);
    h.value(qint32(s.grainSamples));
    h.floats(s.selwyn.data);
    for (double v : {s.halationAmount, s.halationScale, s.scatterAmount, s.scatterScale, s.couplersDiffusion,
                     s.grainAmount, s.grainScale, s.frameLongMm, s.frameShortMm})
        h.value(v);
    h.flag(s.cameraSharpness);
    if (s.halationSaturation != 1.0)
        h.value(s.halationSaturation);
    if (s.halationHue != 0)
        h.value(s.halationHue + 1000.0);
    if (s.grainTone != 0) {
        h.value(s.grainTone + 2000.0);
        h.flag(s.positive);
    }
    h.flag(s.halationOn);
    h.flag(s.couplersOn);
    h.flag(s.grainOn);
    h.flag(s.digital);
    h.value(qint32(s.shape.shaped.x));
    if (s.windowed) {
        h.value(qint32(s.windowWidth));
        h.value(qint32(s.windowHeight));
        h.value(qint32(s.grainOrigin[0]));
        h.value(qint32(s.grainOrigin[1]));
    }
    h.value(s.grainSeedBase);
    h.flag(s.monochrome);
    const QByteArray name = s.name.toUtf8();
    h.bytes(name.constData(), std::size_t(name.size()));
    return h.hash;
}

void FilmRenderer::prepare(const FilmSetup &filmSetup)
{
    recordingComplete = false;
    if (!pictureTexture || filmSetup.width != pictureSize.width() ||
        filmSetup.height != pictureSize.height()) {
        if (qEnvironmentVariableIsSet("HALVEX_SCENE_TIMING"))
            std::fprintf(stderr, "setup %dx%d, picture %dx%d\n", filmSetup.width, filmSetup.height,
                         pictureSize.width(), pictureSize.height());
        throwError(QStringLiteral("the setup is not for the picture set"));
    }
    size = pictureSize;
    reset();
    setup = &filmSetup;
    struct ClearSetup {
        const FilmSetup *&pointer;
        ~ClearSetup() { pointer = nullptr; }
    } clearSetup{setup};
    // A failed recording drops the uploads queued since the last run, this
    // recording's and any of an earlier one that never ran: the next recording
    // uploads the maps and placeholders again.
    struct Rollback {
        FilmRenderer &r;
        bool done = false;
        ~Rollback()
        {
            if (done)
                return;
            r.dodgeBurnDirty = true;
            r.dustCacheAmount = r.dustCacheHair = -1;
            for (QRhiTexture **t : {&r.noDodgeBurn, &r.noDust}) {
                r.forgetBindingsOf(*t);
                delete *t;
                *t = nullptr;
            }
        }
    } rollback{*this};
    const FilmSetup &s = filmSetup;

    const int pitchWidth = s.windowed ? s.windowWidth : pictureSize.width();
    const int pitchHeight = s.windowed ? s.windowHeight : pictureSize.height();
    pixelPitch = pixelPitchUm(pitchWidth, pitchHeight, s.frameLongMm, s.frameShortMm);
    if (std::fabs(pixelPitch - s.pixelPitchUm) > s.pixelPitchUm * 0.000001f)
        throwError(QStringLiteral("pixel pitch %1 um, the setup's %2")
                       .arg(shortest(pixelPitch), shortest(s.pixelPitchUm)));
    if (s.grainOn) {
        const std::uint32_t seed = fnv1a32(s.name.toUtf8()) ^ (s.grainSeedBase * 0x9E3779B9u);
        if (seed != s.grainSeed)
            throwError(QStringLiteral("the grain seed is not the setup's"));
    }

    checkTable(s.tcLut, "tcLut");
    checkTable(s.toneLut, "tone");
    checkTable(s.densityCurves, "density curve");
    checkTable(s.developedCurves, "developed curve");
    checkTable(s.edgeScale, "edge scale");
    checkTable(s.spectra, "spectral");
    checkTable(s.toneShift, "tone shift");
    checkTable(s.selwyn, "grain");
    if (s.spectra.data.size() < 1458 || s.tcLut.width != s.tcLut.height || s.tcLut.channels != 3 ||
        s.toneLut.channels != 4 || s.toneLut.width < 1 || s.toneLut.height < 1 ||
        s.toneShift.data.size() < std::size_t(std::max(0, s.print.flags2.x)) ||
        s.toneLut.width != std::uint32_t(std::max(0, s.print.flags.x)))
        throwError(QStringLiteral("the film setup's tables do not match its print block"));
    if (!s.digital && (s.tcLut.width < 2 || std::int64_t(s.tcLut.width) != s.film.counts.x))
        throwError(QStringLiteral("the film setup's tcLut table has the wrong size"));
    if (s.gradients.size() < std::size_t(std::max(1, s.film.counts.z) * 3))
        throwError(QStringLiteral("the film setup's gradient table has the wrong size"));
    if (s.grainOn && !s.digital &&
        (s.grainSamples < 2 || s.selwyn.data.size() < std::size_t(s.grainSamples) * 9))
        throwError(QStringLiteral("the film setup's grain table has the wrong size"));

    // Tables that become textures.
    tcLutTexture = nullptr;
    if (!s.digital) {
        const int e = int(s.tcLut.width);
        tcLutTexture = texture(QRhiTexture::RGBA32F, QSize(e, e), false);
        std::vector<float> rgba(std::size_t(e) * e * 4, 1.0f);
        for (std::size_t i = 0; i < std::size_t(e) * e; ++i)
            std::copy_n(s.tcLut.data.begin() + std::ptrdiff_t(i * 3), 3,
                        rgba.begin() + std::ptrdiff_t(i * 4));
        upload(tcLutTexture, rgba.data(), quint32(rgba.size() * sizeof(float)));
    }
    toneLutTexture = texture(QRhiTexture::RGBA32F, QSize(int(s.toneLut.width), int(s.toneLut.height)), false);
    upload(toneLutTexture, s.toneLut.data.data(), quint32(s.toneLut.data.size() * sizeof(float)));

    // Dodge & burn map.
    if (dodgeBurnMap.empty()) {
        if (!noDodgeBurn) {
            std::unique_ptr<QRhiTexture> t(rhi->newTexture(QRhiTexture::RGBA32F, QSize(1, 1)));
            if (!t->create())
                throwError(QStringLiteral("cannot make a texture"));
            noDodgeBurn = t.release();
            const float zero[4] = {0, 0, 0, 0};
            QRhiTextureSubresourceUploadDescription level(zero, sizeof zero);
            updates->uploadTexture(noDodgeBurn, QRhiTextureUploadDescription({0, 0, level}));
        }
        dodgeBurnInUse = noDodgeBurn;
    } else {
        if (!dodgeBurnTexture || dodgeBurnTexture->pixelSize() != dodgeBurnSize) {
            forgetBindingsOf(dodgeBurnTexture);
            delete dodgeBurnTexture;
            dodgeBurnTexture = nullptr;
            std::unique_ptr<QRhiTexture> t(rhi->newTexture(QRhiTexture::RGBA32F, dodgeBurnSize));
            if (dodgeBurnSize.width() > rhi->resourceLimit(QRhi::TextureSizeMax) ||
                dodgeBurnSize.height() > rhi->resourceLimit(QRhi::TextureSizeMax) ||
                qint64(dodgeBurnMap.size()) * qint64(sizeof(float)) >
                    qint64(std::numeric_limits<quint32>::max()) ||
                !t->create())
                throwError(QStringLiteral("cannot make the dodge & burn map"));
            dodgeBurnTexture = t.release();
            dodgeBurnDirty = true;
        }
        if (dodgeBurnDirty)
            upload(dodgeBurnTexture, dodgeBurnMap.data(), quint32(dodgeBurnMap.size() * sizeof(float)));
        dodgeBurnDirty = false;
        dodgeBurnInUse = dodgeBurnTexture;
    }

    // Dust map.
    if (s.dustAmount <= 0 && s.dustHair <= 0) {
        if (!noDust) {
            std::unique_ptr<QRhiTexture> t(rhi->newTexture(QRhiTexture::R8, QSize(1, 1)));
            if (!t->create())
                throwError(QStringLiteral("cannot make a texture"));
            noDust = t.release();
            static const unsigned char clear[4] = {255, 255, 255, 255};
            QRhiTextureSubresourceUploadDescription level(clear, 1);
            updates->uploadTexture(noDust, QRhiTextureUploadDescription({0, 0, level}));
        }
        dustInUse = noDust;
    } else {
        if (!dustTexture || s.dustAmount != dustCacheAmount || s.dustHair != dustCacheHair ||
            s.dustSeed != dustCacheSeed || s.aspect != dustCacheAspect) {
            int w = 0, h = 0;
            dustMapSize(s.aspect, w, h);
            const std::vector<std::uint8_t> bytes = makeDustMap(s.dustAmount, s.dustHair, s.dustSeed, w, h);
            if (!dustTexture || dustTexture->pixelSize() != QSize(w, h)) {
                forgetBindingsOf(dustTexture);
                delete dustTexture;
                dustTexture = nullptr;
                dustCacheAmount = dustCacheHair = -1;
                std::unique_ptr<QRhiTexture> t(rhi->newTexture(QRhiTexture::R8, QSize(w, h)));
                if (!t->create())
                    throwError(QStringLiteral("cannot make the dust map"));
                dustTexture = t.release();
            }
            // An R8 row is 1 byte per pixel; the map's rows are tightly packed.
            upload(dustTexture, bytes.data(), quint32(bytes.size()));
            dustCacheAmount = s.dustAmount;
            dustCacheHair = s.dustHair;
            dustCacheSeed = s.dustSeed;
            dustCacheAspect = s.aspect;
        }
        dustInUse = dustTexture;
    }

    // Storage and uniform buffers.
    gradientsBuffer = buffer(s.gradients.data(), s.gradients.size() * sizeof(float4));
    densityCurvesBuffer = buffer(s.densityCurves.data.data(), s.densityCurves.data.size() * sizeof(float));
    developedCurvesBuffer =
        buffer(s.developedCurves.data.data(), s.developedCurves.data.size() * sizeof(float));
    edgeScaleBuffer = buffer(s.edgeScale.data.data(), s.edgeScale.data.size() * sizeof(float));
    spectraBuffer = buffer(s.spectra.data.data(), s.spectra.data.size() * sizeof(float));
    toneShiftBuffer = buffer(s.toneShift.data.data(), s.toneShift.data.size() * sizeof(float));
    filmBuffer = uniforms80(&s.film);
    developBuffer = uniforms64(&s.develop);
    printBuffer = uniforms336(&s.print);
    shapeBuffer = uniforms48(&s.shape);
    encodeBuffer = uniforms64(&s.encode);
    digitalRoad = s.digital;
    digitalBuffer = digitalRoad ? uniforms1168(&s.digitalUniforms) : nullptr;

    // The negative stage.
    QRhiTexture *negative = nullptr;
    QRhiTexture *clean = nullptr;
    bool grainRan = false;
    const bool shaped = s.shape.shaped.x != 0;
    if (s.digital) {
        dispatch(kernelFor("digital_expose", workFormat).constData(),
                 {sampled(0, pictureTexture), QRhiShaderResourceBinding::imageStore(1, kCompute, density, 0),
                  QRhiShaderResourceBinding::uniformBuffer(2, kCompute, filmBuffer),
                  QRhiShaderResourceBinding::bufferLoad(3, kCompute, gradientsBuffer)});
        negative = density;
    } else {
        dispatch(kernelFor("film_expose", workFormat).constData(),
                 {sampled(0, pictureTexture), QRhiShaderResourceBinding::imageStore(1, kCompute, exposed, 0),
                  sampled(2, tcLutTexture), QRhiShaderResourceBinding::uniformBuffer(3, kCompute, filmBuffer),
                  QRhiShaderResourceBinding::bufferLoad(4, kCompute, gradientsBuffer)});
        QRhiTexture *exposure = exposed;
        if (s.halationOn)
            exposure = scatter(exposed, scattered, workA, workB);
        negative = clean = develop(exposure);
        if (s.grainOn && !shaped) {
            QRhiTexture *grainy = clean == couplerDensity ? density : couplerDensity;
            grain(clean, grainy, workA, workB, s.windowed ? s.grainOrigin[0] : 0,
                  s.windowed ? s.grainOrigin[1] : 0);
            negative = grainy;
            grainRan = true;
        }
    }
    negativeEnd = steps.size();
    recordedHash = setupHash();

    // The print stage.
    QRhiTexture *printOutput = printed;
    QRhiTexture *displayOutput = display;
    if (shaped) {
        const QSize printSize(std::max(1, s.geometryWidth), std::max(1, s.geometryHeight));
        shapeForPrint(printSize);
        size = printSize;
        QRhiBuffer *geometry = s.windowed ? uniforms48(&s.windowShape) : shapeBuffer;
        dispatch(kernelFor("apply_geometry", workFormat).constData(),
                 {sampled(0, negative), QRhiShaderResourceBinding::imageStore(1, kCompute, shapedNegative, 0),
                  QRhiShaderResourceBinding::uniformBuffer(2, kCompute, geometry)});
        negative = clean = shapedNegative;
        if (s.grainOn && !s.digital) {
            grain(shapedNegative, shapedGrainy, shapedWorkA, shapedWorkB,
                  s.windowed ? s.printGrainOrigin[0] : 0, s.windowed ? s.printGrainOrigin[1] : 0);
            negative = shapedGrainy;
            grainRan = true;
        }
        printOutput = shapedPrinted;
        displayOutput = shapedDisplay;
    }
    print(negative, printOutput);
    if (grainRan)
        restoreGrainMean(clean, negative, printOutput, shaped);

    QRhiTexture *current = printOutput;
    const EffectsParams &fx = s.effects;
    if (fx.bloomOn || fx.hazeAmount > 0 || fx.glowOn || fx.halationOn)
        current = applyEffects(current);

    const Basic &b = s.basic;
    if (b.a.x != 0 || b.a.y != 0 || b.a.z != 0 || b.a.w != 0 || b.b.x != 0 || b.b.z != 0 || b.c.x != 0 ||
        b.d.x != 0 || b.d.y != 0)
        dispatch(kernelFor("apply_basic", current->format()).constData(),
                 {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, current, 0),
                  QRhiShaderResourceBinding::uniformBuffer(1, kCompute, uniforms64(&s.basic))});
    if (s.presence.x != 0 || s.presence.y != 0) {
        PresenceBlock presence;
        presence.amounts = s.presence;
        presence.rgbToLMS0 = s.print.gamutRGBToLMS0;
        presence.rgbToLMS1 = s.print.gamutRGBToLMS1;
        presence.rgbToLMS2 = s.print.gamutRGBToLMS2;
        presence.lmsToRGB0 = s.print.gamutLMSToRGB0;
        presence.lmsToRGB1 = s.print.gamutLMSToRGB1;
        presence.lmsToRGB2 = s.print.gamutLMSToRGB2;
        dispatch(kernelFor("apply_presence", current->format()).constData(),
                 {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, current, 0),
                  QRhiShaderResourceBinding::uniformBuffer(1, kCompute, uniformsOf(presence))});
    }
    auto histogram = [&]() {
        QRhiBuffer *bins = buffer(nullptr, kHistogramBytes);
        dispatch("histogram_rgb",
                 {sampled(0, current), QRhiShaderResourceBinding::bufferLoadStore(1, kCompute, bins),
                  QRhiShaderResourceBinding::uniformBuffer(2, kCompute, encodeBuffer)});
        return bins;
    };
    const bool curves = !s.curveTable.empty();
    finalHistogram = preCurvesHistogram = nullptr;
    if (collectHistograms && curves)
        preCurvesHistogram = histogram();
    if (curves) {
        const std::size_t tableBytes = s.curveTable.size() * sizeof(float);
        CurvesBlock block;
        block.modes = {s.encode.modes.x, 4096, tableBytes > 65532 ? 1 : 0, 0};
        QRhiBuffer *table = buffer(s.curveTable.data(), tableBytes);
        dispatch(kernelFor("apply_curves", current->format()).constData(),
                 {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, current, 0),
                  QRhiShaderResourceBinding::bufferLoad(1, kCompute, table),
                  QRhiShaderResourceBinding::uniformBuffer(2, kCompute, uniformsOf(block))});
    }
    if (collectHistograms)
        finalHistogram = histogram();
    dispatch("encode_display",
             {sampled(0, current), QRhiShaderResourceBinding::imageStore(1, kCompute, displayOutput, 0),
              QRhiShaderResourceBinding::uniformBuffer(2, kCompute, encodeBuffer)});

    finalTexture = current;
    displayTexture = displayOutput;
    trim();
    rollback.done = true;
    recordingComplete = true;
}

double FilmRenderer::run(std::vector<std::uint8_t> *displayBytes, std::vector<float> *floats,
                         Histograms *histograms)
{
    if (!recordingComplete || !displayTexture || !finalTexture)
        throwError(QStringLiteral("nothing is recorded to run"));
    QRhiReadbackResult displayReadback, floatReadback;
    QRhiBufferReadbackResult finalBins, preCurvesBins;
    std::vector<TextureReadback> textures;
    if (displayBytes)
        textures.push_back({displayTexture, &displayReadback});
    if (floats)
        textures.push_back({finalTexture, &floatReadback});
    std::vector<BufferReadback> buffers;
    if (histograms) {
        if (finalHistogram)
            buffers.push_back({finalHistogram, &finalBins});
        if (finalHistogram && preCurvesHistogram)
            buffers.push_back({preCurvesHistogram, &preCurvesBins});
    }
    // The histogram buffers were zeroed when they were recorded; a recording
    // run again would add to the last run's counts: zero them for every run.
    if (finalHistogram || preCurvesHistogram) {
        if (!readyUpdates)
            readyUpdates = rhi->nextResourceUpdateBatch();
        if (!readyUpdates)
            throwError(QStringLiteral("cannot start a frame"));
        static const QByteArray zeros(qsizetype(kHistogramBytes), '\0');
        for (QRhiBuffer *bins : {finalHistogram, preCurvesHistogram})
            if (bins)
                readyUpdates->uploadStaticBuffer(bins, zeros.constData());
    }
    const std::size_t first = allowResume && pictureIntact && recordedHash == lastRunHash ? negativeEnd : 0;
    // A failed run leaves the negative textures in an unknown state.
    pictureIntact = false;
    const double seconds = GpuGraph::run(textures, first, buffers);
    lastStartStep = first;
    lastRunHash = recordedHash;
    pictureIntact = true;

    if (histograms) {
        histograms->first.clear();
        histograms->second.clear();
        if (finalHistogram) {
            const QByteArray bins = readBytes(finalBins, kHistogramBytes);
            histograms->first.assign(bins.begin(), bins.end());
        }
        if (finalHistogram && preCurvesHistogram) {
            const QByteArray bins = readBytes(preCurvesBins, kHistogramBytes);
            histograms->second.assign(bins.begin(), bins.end());
        }
    }
    if (displayBytes) {
        const QSize out = displayTexture->pixelSize();
        const qint64 expected = qint64(out.width()) * out.height() * 4;
        if (qint64(displayReadback.data.size()) != expected)
            throwError(QStringLiteral("the display readback has %1 bytes, expected %2")
                           .arg(displayReadback.data.size())
                           .arg(expected));
        displayBytes->assign(displayReadback.data.begin(), displayReadback.data.end());
    }
    if (floats)
        *floats = readFloats(floatReadback, finalTexture);
    return seconds;
}
