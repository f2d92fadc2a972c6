/*
 * Keeps a picture in a set of textures, records the film passes for a setup over them and runs the
 * recording. A picture must be set first, then prepare() records negative, print, look and
 * encoding, and the run methods execute that and hand the pixels back. A recording can be run
 * again. When resuming is allowed and neither the picture nor the hash of the negative's settings
 * has changed since the last good run, the run starts after the negative. The textures are
 * released in groups when their size changes.
 */
#include "film/gpu/FilmRenderer.h"
#include "platform/ThrowError.h"

#include "film/gpu/DustMap.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr qint64 kLargestRgba32fPicture = 12000000;
constexpr std::size_t kHistogramBytes = 3072;

// to_chars writes the fewest digits that read back as the same float, so two pitches that differ
// only slightly still look different in the error message.
QString shortest(float value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(written.ptr - text));
}

// A table's float count must be what its shape says, or a kernel reads past it.
void checkTable(const GpuTable &table, const char *name)
{
    // Widened to 64 bits before multiplying, so a large shape cannot wrap round to a small count
    // and pass.
    const quint64 expected = quint64(table.width) * table.height * table.channels;
    if (table.data.size() != expected)
        throwError(QStringLiteral("the film setup's %1 table has the wrong size").arg(QLatin1String(name)));
}

// FNV-1a: each byte is mixed in by exclusive-or and then multiplied, so the order of the calls is
// part of the result. The hash is compared within the renderer to decide on resuming.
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
    // Hashes the object's raw bytes, so padding would count too, and 0.0 and -0.0 give different
    // hashes.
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

FilmRenderer::FilmRenderer(std::unique_ptr<compute::Executor> executor) : FilmGraph(std::move(executor)) {}

FilmRenderer::FilmRenderer(QRhi *device, int) : FilmGraph(device) {}

// The graph frees every image it made; nothing here owns one.
FilmRenderer::~FilmRenderer() = default;

QSize FilmRenderer::outputSize() const
{
    // displayTexture is set at the end of prepare(), so before a recording this answers the
    // picture's size and after a shaped one the print's.
    return displayTexture ? displayTexture->size() : pictureSize;
}

// Adds only images that were made, so the list can be released as it stands after a failure. A
// null result is passed on, and the caller turns it into an error.
compute::Image *FilmRenderer::ownedTexture(compute::PixelFormat format, QSize textureSize, bool loadStore,
                                           std::vector<compute::Image *> &list, const char *statsName)
{
    compute::Image *made = ownedImage(format, textureSize, loadStore, statsName);
    if (made)
        list.push_back(made);
    return made;
}

void FilmRenderer::releaseToneDrag()
{
    for (compute::Image **image : {&dragBase, &dragAux, &dragGrid})
        drop(*image);
    release(dragUniforms);
    dragUniforms = nullptr;
}

// Takes the member by reference so that it is null afterwards; the checks elsewhere read null as a
// sign to make the image again.
void FilmRenderer::drop(compute::Image *&image)
{
    release(image);
    image = nullptr;
}

// rgba must hold width x height x 4 floats, tightly packed. Sizes and the pointer are checked
// before the upload reads a pixel.
void FilmRenderer::setPicture(const float *rgba, int width, int height, qint64 formatPixels)
{
    const std::size_t bytes = makePictureTextures(rgba, width, height, formatPixels);
    uploadNow(pictureTexture, rgba, bytes);
}

// Rows may be further apart than the picture is wide: rowFloats is the distance between row starts
// in floats. The owner goes along with the pixels to the upload.
void FilmRenderer::sharePicture(std::shared_ptr<const void> owner, const float *rgba, std::size_t rowFloats,
                                int width, int height, qint64 formatPixels)
{
    makePictureTextures(rgba, width, height, formatPixels);
    uploadNowSharedRows(pictureTexture, std::move(owner), rgba, rowFloats * sizeof(float));
}

void FilmRenderer::takePicture(unset::Buffer<float> &&rgba, int width, int height, qint64 formatPixels)
{
    // The buffer moves into shared ownership and its data pointer is taken before the owner is
    // moved on. The length can only be compared once the textures are made, as their maker returns
    // the bytes needed: 100 x 100 pixels take 160000.
    auto owner = std::make_shared<unset::Buffer<float>>(std::move(rgba));
    float *pixels = owner->data();
    const std::size_t bytes = makePictureTextures(pixels, width, height, formatPixels);
    const std::size_t given = owner->size() * sizeof(float);
    if (given < bytes)
        throwError(QStringLiteral("an upload has %1 bytes, expected %2").arg(given).arg(bytes));
    uploadNowHanded(pictureTexture, std::move(owner), pixels, bytes);
}

// Checks the size, chooses the working format and keeps the existing textures when both still fit;
// otherwise it replaces the set. Returns the byte count of the RGBA32F upload.
std::size_t FilmRenderer::makePictureTextures(const float *rgba, int width, int height, qint64 formatPixels)
{
    const int limit = largestImageSide();
    if (width > limit || height > limit)
        throwError(QStringLiteral("the picture is %1x%2 pixels, more than this GPU's largest texture of %3")
                       .arg(width)
                       .arg(height)
                       .arg(limit));
    // Counted in 64 bits and limited to what 32 bits can hold. 16384 x 16384 pixels of 16 bytes
    // are exactly 4294967296, one byte over the limit.
    const qint64 bytes = qint64(width) * height * 16;
    if (!rgba || width < 1 || height < 1 || bytes > qint64(std::numeric_limits<quint32>::max()))
        throwError(QStringLiteral("cannot make a texture the picture's size"));

    // A formatPixels of 1 or more replaces the picture's own count, so a small picture can be
    // given the format of a larger one. 4000 x 3000 is exactly the limit and still gets RGBA32F;
    // one more column gives RGBA16F.
    const qint64 pixels = formatPixels >= 1 ? formatPixels : qint64(width) * height;
    const compute::PixelFormat format =
        pixels <= kLargestRgba32fPicture ? compute::PixelFormat::RGBA32F : compute::PixelFormat::RGBA16F;
    const QSize wanted(width, height);
    if (!pictureTexture || wanted != pictureSize || format != workFormat) {
        // What refers to the old textures goes first: the drag images, the bindings and the
        // recording, whose steps would otherwise read released images. run() refuses until
        // prepare() has recorded again.
        releaseToneDrag();
        dropBindings();
        recordingComplete = false;
        for (compute::Image *t : pictureTextures)
            release(t);
        pictureTextures.clear();
        pictureTexture = exposed = scattered = workA = workB = logExposure = density = couplerDensity =
            couplerAmounts = diffusedCouplers = printed = display = blurScratch = nullptr;
        finalTexture = displayTexture = nullptr;
        pictureSize = wanted;
        workFormat = format;
        compute::Image **work[] = {&exposed, &scattered,      &workA,          &workB,           &logExposure,
                                   &density, &couplerDensity, &couplerAmounts, &diffusedCouplers};
        auto make = [&](compute::PixelFormat f) {
            compute::Image *t = ownedTexture(f, wanted, true, pictureTextures, "picture");
            if (!t)
                throwError(QStringLiteral("cannot make a texture the picture's size"));
            return t;
        };
        try {
            // The source and the printed picture are RGBA32F whatever the size; only the images in
            // between, and the blur scratch, follow workFormat.
            pictureTexture = make(compute::PixelFormat::RGBA32F);
            for (compute::Image **t : work)
                *t = make(workFormat);
            printed = make(compute::PixelFormat::RGBA32F);
            display = make(compute::PixelFormat::RGBA8);
            blurScratch = make(workFormat);
        } catch (...) {
            // Leave no half-made set behind: the next call starts again.
            for (compute::Image *t : pictureTextures)
                release(t);
            pictureTextures.clear();
            pictureTexture = exposed = scattered = workA = workB = logExposure = density = couplerDensity =
                couplerAmounts = diffusedCouplers = printed = display = blurScratch = nullptr;
            // With the size emptied and pictureTexture null, the next call cannot take this failed
            // set for a usable one.
            pictureSize = QSize();
            throw;
        }
    }

    // Reached even when the textures are kept: new pixels are coming, so the negative of the last
    // run no longer belongs to them and the next run must start at step 0.
    pictureIntact = false;
    return std::size_t(bytes);
}

void FilmRenderer::setDodgeBurnMap(std::vector<float> &&map, int width, int height)
{
    // Four floats for each texel, so 200 x 100 needs 80000. A map that does not match its size
    // counts as no map instead of an error, and useDodgeBurnMap then binds the placeholder.
    const bool fits = width >= 1 && height >= 1 && map.size() == std::size_t(qint64(width) * height * 4);
    dodgeBurnMap = fits ? std::move(map) : std::vector<float>();
    dodgeBurnSize = fits ? QSize(width, height) : QSize();
    map.clear();
    dodgeBurnDirty = true;
}

// Makes the second set of images, at the print's size, and keeps it for as long as that size
// stays. On a failure the whole set is released and its pointers are cleared before the error goes
// on.
void FilmRenderer::shapeForPrint(QSize printSize)
{
    if (shapedDisplay && shapedDisplay->size() == printSize)
        return;
    for (compute::Image *t : printSizeTextures)
        release(t);
    printSizeTextures.clear();
    shapedNegative = shapedGrainy = shapedWorkA = shapedWorkB = shapedPrinted = shapedDisplay =
        shapedBlurScratch = nullptr;
    auto make = [&](compute::PixelFormat f) {
        compute::Image *t = ownedTexture(f, printSize, true, printSizeTextures, "shaped");
        if (!t)
            throwError(QStringLiteral("cannot make a texture the print's size"));
        return t;
    };
    try {
        shapedNegative = make(workFormat);
        shapedGrainy = make(workFormat);
        shapedWorkA = make(workFormat);
        shapedWorkB = make(workFormat);
        shapedPrinted = make(compute::PixelFormat::RGBA32F);
        shapedBlurScratch = make(workFormat);
        shapedDisplay = make(compute::PixelFormat::RGBA8); // last: its existence marks a complete set
    } catch (...) {
        for (compute::Image *t : printSizeTextures)
            release(t);
        printSizeTextures.clear();
        shapedNegative = shapedGrainy = shapedWorkA = shapedWorkB = shapedPrinted = shapedDisplay =
            shapedBlurScratch = nullptr;
        throw;
    }
}

// Covers what the negative depends on and leaves out the print, effects, tone and curve settings,
// so changing only those lets a run resume. A new setting that changes recordNegative's output
// must be added here, or a resumed run would show the old negative. It reads setup and pixelPitch,
// so it works only within prepare().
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
    // These enter the hash only when they differ from their neutral value. The added 1000 and 2000
    // keep them apart: a hue of 0.5 hashes as 1000.5 and a tone of 0.5 as 2000.5, where the bare
    // numbers would give the same bytes.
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
    // This print setting belongs to the negative too, because it decides whether the grain is
    // recorded there or later on the shaped negative.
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

namespace {

// The setup's tables must hold what their shapes and the blocks say, or the
// kernels read past them.
void checkSetupTables(const FilmSetup &s)
{
    checkTable(s.tcLut, "tcLut");
    checkTable(s.toneLut, "tone");
    checkTable(s.densityCurves, "density curve");
    checkTable(s.developedCurves, "developed curve");
    checkTable(s.edgeScale, "edge scale");
    checkTable(s.spectra, "spectral");
    checkTable(s.toneShift, "tone shift");
    checkTable(s.selwyn, "grain");
    // The max with 0 keeps a negative count from becoming a huge size_t. The tone table's width
    // must equal the print block's, since the kernel is told its size through the block and not by
    // the texture's checks here.
    if (s.spectra.data.size() < 1458 || s.tcLut.width != s.tcLut.height || s.tcLut.channels != 3 ||
        s.toneLut.channels != 4 || s.toneLut.width < 1 || s.toneLut.height < 1 ||
        s.toneShift.data.size() < std::size_t(std::max(0, s.print.flags2.x)) ||
        s.toneLut.width != std::uint32_t(std::max(0, s.print.flags.x)))
        throwError(QStringLiteral("the film setup's tables do not match its print block"));
    // The digital road makes no tcLut texture, so this limit holds for film only.
    if (!s.digital && (s.tcLut.width < 2 || std::int64_t(s.tcLut.width) != s.film.counts.x))
        throwError(QStringLiteral("the film setup's tcLut table has the wrong size"));
    // Three entries are required even when the count is 0, as max(1, 0) x 3 is 3, so the gradient
    // buffer is not empty.
    if (s.gradients.size() < std::size_t(std::max(1, s.film.counts.z) * 3))
        throwError(QStringLiteral("the film setup's gradient table has the wrong size"));
    // Nine floats are needed for each sample: 64 samples need at least 576. The digital road
    // records no grain and skips the check.
    if (s.grainOn && !s.digital &&
        (s.grainSamples < 2 || s.selwyn.data.size() < std::size_t(s.grainSamples) * 9))
        throwError(QStringLiteral("the film setup's grain table has the wrong size"));
}

} // namespace

// Records the whole chain without running it. Checks come first, then uploads and shared buffers,
// then the passes in the order they run. The setup is borrowed for the length of the call, and a
// throw at any point leaves no recording that run() would accept.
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
    // A shaped recording leaves size at the print's size, so it is set back before the negative's
    // passes are recorded.
    size = pictureSize;
    reset();
    setup = &filmSetup;
    // Clears the borrowed pointer on every way out, a throw included, so it cannot outlast the
    // caller's setup.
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
            // Each of these makes its upload happen again. An amount and hair of -1 match no dust
            // that reaches the comparison in useDustMap, and the placeholders are dropped because
            // they are filled only when they are made.
            r.dodgeBurnDirty = true;
            r.dustCacheAmount = r.dustCacheHair = -1;
            r.drop(r.noDodgeBurn);
            r.drop(r.noDust);
        }
    } rollback{*this};
    const FilmSetup &s = filmSetup;

    checkPitchAndSeed(s);
    checkSetupTables(s);
    uploadLookTables(s);
    useDodgeBurnMap();
    useDustMap(s);
    makeSetupBuffers(s);

    const NegativeStage negative = recordNegative(s);
    // The count of steps so far is the index of the first print step, where a resumed run starts.
    negativeEnd = stepCount();
    // Only a recording that may resume keeps its negative after a run (on the
    // CPU road the others give its memory back once the print has read it).
    resumable = allowResume;
    if (resumable)
        markResumePoint();
    // Taken while setup is still set and after checkPitchAndSeed has stored the pitch, as the hash
    // reads both.
    recordedHash = setupHash();

    const PrintTargets targets = recordPrint(s, negative);
    compute::Image *current = recordLookOnPrint(s, targets.print);
    recordCurvesAndEncode(s, current, targets.display);

    // current may be the effects' image instead of the print texture, so the float readback has to
    // follow what recordLookOnPrint answered.
    finalTexture = current;
    displayTexture = targets.display;
    trim();
    rollback.done = true;
    recordingComplete = true;
}

// The pitch and the grain seed follow from the picture and the stock: a
// setup whose own differ was made for something else.
void FilmRenderer::checkPitchAndSeed(const FilmSetup &s)
{
    // For a windowed setup the pitch comes from the window's dimensions; the picture's own would
    // give another pitch and fail the comparison. The result stays in pixelPitch, which the grain
    // passes and the hash use later.
    const int pitchWidth = s.windowed ? s.windowWidth : pictureSize.width();
    const int pitchHeight = s.windowed ? s.windowHeight : pictureSize.height();
    pixelPitch = pixelPitchUm(pitchWidth, pitchHeight, s.frameLongMm, s.frameShortMm);
    // The tolerance is a millionth of the setup's pitch, so for 6 um a difference of up to
    // 0.000006 um passes as rounding.
    if (std::fabs(pixelPitch - s.pixelPitchUm) > s.pixelPitchUm * 0.000001f)
        throwError(QStringLiteral("pixel pitch %1 um, the setup's %2")
                       .arg(shortest(pixelPitch), shortest(s.pixelPitchUm)));
    if (s.grainOn) {
        const std::uint32_t seed = fnv1a32(s.name.toUtf8()) ^ (s.grainSeedBase * 0x9E3779B9u);
        if (seed != s.grainSeed)
            throwError(QStringLiteral("the grain seed is not the setup's"));
    }
}

// The tables that become textures: the exposure's tcLut (film road only)
// and the print's tone table.
void FilmRenderer::uploadLookTables(const FilmSetup &s)
{
    tcLutTexture = nullptr;
    if (!s.digital) {
        const int e = int(s.tcLut.width);
        tcLutTexture = image(compute::PixelFormat::RGBA32F, QSize(e, e), false);
        // Widens three channels to four: entry i moves from floats 3i to 3i + 2 into 4i to 4i + 2,
        // and the fourth keeps the 1 it was filled with.
        std::vector<float> rgba(std::size_t(e) * e * 4, 1.0f);
        for (std::size_t i = 0; i < std::size_t(e) * e; ++i)
            std::copy_n(s.tcLut.data.begin() + std::ptrdiff_t(i * 3), 3,
                        rgba.begin() + std::ptrdiff_t(i * 4));
        upload(tcLutTexture, rgba.data(), quint32(rgba.size() * sizeof(float)));
    }
    toneLutTexture =
        image(compute::PixelFormat::RGBA32F, QSize(int(s.toneLut.width), int(s.toneLut.height)), false);
    // Needs no widening, because checkSetupTables has made sure that this table has four channels.
    upload(toneLutTexture, s.toneLut.data.data(), quint32(s.toneLut.data.size() * sizeof(float)));
}

// The dodge & burn map, uploaded when it changed; a single clear texel
// without one.
void FilmRenderer::useDodgeBurnMap()
{
    if (dodgeBurnMap.empty()) {
        // The print kernel has a binding for the map either way, so an image must stand there. It
        // is filled once and kept for later recordings.
        if (!noDodgeBurn) {
            noDodgeBurn = ownedImage(compute::PixelFormat::RGBA32F, QSize(1, 1), false, "dodge & burn");
            if (!noDodgeBurn)
                throwError(QStringLiteral("cannot make a texture"));
            const float zero[4] = {0, 0, 0, 0};
            upload(noDodgeBurn, zero, sizeof zero);
        }
        dodgeBurnInUse = noDodgeBurn;
        return;
    }
    if (!dodgeBurnTexture || dodgeBurnTexture->size() != dodgeBurnSize) {
        drop(dodgeBurnTexture);
        if (qint64(dodgeBurnMap.size()) * qint64(sizeof(float)) > qint64(std::numeric_limits<quint32>::max()))
            throwError(QStringLiteral("cannot make the dodge & burn map"));
        dodgeBurnTexture = ownedImage(compute::PixelFormat::RGBA32F, dodgeBurnSize, false, "dodge & burn");
        if (!dodgeBurnTexture)
            throwError(QStringLiteral("cannot make the dodge & burn map"));
        // A new texture has no content, so it needs the upload even if the map itself was sent
        // before.
        dodgeBurnDirty = true;
    }
    if (dodgeBurnDirty)
        upload(dodgeBurnTexture, dodgeBurnMap.data(), dodgeBurnMap.size() * sizeof(float));
    // Cleared once the upload is queued. If the recording fails later on, the rollback in
    // prepare() sets it again.
    dodgeBurnDirty = false;
    dodgeBurnInUse = dodgeBurnTexture;
}

// The dust map, made again only when its settings change; a single clear
// texel without dust.
void FilmRenderer::useDustMap(const FilmSetup &s)
{
    // Both sliders must be off for the placeholder. Its single value of 255 is what the dust map
    // uses for clear.
    if (s.dustAmount <= 0 && s.dustHair <= 0) {
        if (!noDust) {
            noDust = ownedImage(compute::PixelFormat::R8, QSize(1, 1), false, "dust");
            if (!noDust)
                throwError(QStringLiteral("cannot make a texture"));
            static const unsigned char clear[1] = {255};
            upload(noDust, clear, sizeof clear);
        }
        dustInUse = noDust;
        return;
    }
    if (!dustTexture || s.dustAmount != dustCacheAmount || s.dustHair != dustCacheHair ||
        s.dustSeed != dustCacheSeed || s.aspect != dustCacheAspect) {
        int w = 0, h = 0;
        dustMapSize(s.aspect, w, h);
        const std::vector<std::uint8_t> bytes = makeDustMap(s.dustAmount, s.dustHair, s.dustSeed, w, h);
        // Two aspects can round to the same size, as 1.5 and 1.50001 both give 2731 rows; the
        // texture then stays and only its bytes are replaced.
        if (!dustTexture || dustTexture->size() != QSize(w, h)) {
            drop(dustTexture);
            dustCacheAmount = dustCacheHair = -1;
            dustTexture = ownedImage(compute::PixelFormat::R8, QSize(w, h), false, "dust");
            if (!dustTexture)
                throwError(QStringLiteral("cannot make the dust map"));
        }
        // An R8 row is 1 byte per pixel; the map's rows are tightly packed.
        upload(dustTexture, bytes.data(), bytes.size());
        // Stored after the upload is queued, so a texture that could not be made leaves no
        // settings that would match next time.
        dustCacheAmount = s.dustAmount;
        dustCacheHair = s.dustHair;
        dustCacheSeed = s.dustSeed;
        dustCacheAspect = s.aspect;
    }
    dustInUse = dustTexture;
}

// The storage and uniform buffers that several passes share.
void FilmRenderer::makeSetupBuffers(const FilmSetup &s)
{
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
    // print() chooses its road by this member, so it has to be set before recordPrint. The digital
    // block exists only on that road.
    digitalRoad = s.digital;
    digitalBuffer = digitalRoad ? uniforms1168(&s.digitalUniforms) : nullptr;
}

// The negative: the digital road's exposure, or the film's exposure,
// scatter, development and (when the print is not shaped) grain.
FilmRenderer::NegativeStage FilmRenderer::recordNegative(const FilmSetup &s)
{
    NegativeStage n;
    // One pass writes straight into density. clean and grainRan keep their defaults, so
    // recordPrint does not restore a grain mean for this road.
    if (s.digital) {
        dispatch(compute::kernelFor("digital_expose", workFormat).constData(),
                 {sampled(0, pictureTexture), compute::imageStore(1, density),
                  compute::uniformBuffer(2, filmBuffer), compute::bufferLoad(3, gradientsBuffer)});
        n.negative = density;
        return n;
    }
    dispatch(compute::kernelFor("film_expose", workFormat).constData(),
             {sampled(0, pictureTexture), compute::imageStore(1, exposed), sampled(2, tcLutTexture),
              compute::uniformBuffer(3, filmBuffer), compute::bufferLoad(4, gradientsBuffer)});
    compute::Image *exposure = exposed;
    if (s.halationOn)
        exposure = scatter(exposed, scattered, workA, workB);
    n.negative = n.clean = develop(exposure);
    const bool shaped = s.shape.shaped.x != 0;
    if (s.grainOn && !shaped) {
        // develop() may answer either density image, and the grain reads the clean one while it
        // writes, so the other becomes its output. workA and workB are free again because the
        // scatter is already recorded.
        compute::Image *grainy = n.clean == couplerDensity ? density : couplerDensity;
        grain(n.clean, grainy, workA, workB, s.windowed ? s.grainOrigin[0] : 0,
              s.windowed ? s.grainOrigin[1] : 0);
        n.negative = grainy;
        n.grainRan = true;
    }
    return n;
}

// The print, at the print's size and shape when the setup shapes it (the
// grain then runs on the shaped negative).
FilmRenderer::PrintTargets FilmRenderer::recordPrint(const FilmSetup &s, NegativeStage n)
{
    PrintTargets targets{printed, display};
    const bool shaped = s.shape.shaped.x != 0;
    if (shaped) {
        // At least 1 pixel each way, so a geometry of 0 does not ask for an empty texture.
        const QSize printSize(std::max(1, s.geometryWidth), std::max(1, s.geometryHeight));
        shapeForPrint(printSize);
        // Every later pass of this recording runs at this size, and blurWithKernel picks its
        // scratch by it. shapeForPrint must come first, as it makes the images those passes write.
        size = printSize;
        // A windowed setup bends the negative with its own geometry block, while print() still
        // binds shapeBuffer.
        compute::Buffer *geometry = s.windowed ? uniforms48(&s.windowShape) : shapeBuffer;
        dispatch(compute::kernelFor("apply_geometry", workFormat).constData(),
                 {sampled(0, n.negative), compute::imageStore(1, shapedNegative),
                  compute::uniformBuffer(2, geometry)});
        n.negative = n.clean = shapedNegative;
        if (s.grainOn && !s.digital) {
            grain(shapedNegative, shapedGrainy, shapedWorkA, shapedWorkB,
                  s.windowed ? s.printGrainOrigin[0] : 0, s.windowed ? s.printGrainOrigin[1] : 0);
            n.negative = shapedGrainy;
            n.grainRan = true;
        }
        targets = {shapedPrinted, shapedDisplay};
    }
    print(n.negative, targets.print);
    // Needs the finished print, because it corrects that image in place. When unshaped it uses
    // workA, workB and scattered as scratch and leaves both density images alone, so a resumed run
    // still finds its negative.
    if (n.grainRan)
        restoreGrainMean(n.clean, n.negative, targets.print, shaped);
    return targets;
}

// Effects, basic tone and presence on the print; answers the texture that
// holds the result.
compute::Image *FilmRenderer::recordLookOnPrint(const FilmSetup &s, compute::Image *current)
{
    const EffectsParams &fx = s.effects;
    if (fx.bloomOn || fx.hazeAmount > 0 || fx.glowOn || fx.halationOn)
        current = applyEffects(current);

    const Basic &b = s.basic;
    // Zero in all of these records no pass. A field that is not tested, such as b.b.y, does not
    // bring the pass in by itself. The pass changes current in place, whichever image that is by
    // now.
    if (b.a.x != 0 || b.a.y != 0 || b.a.z != 0 || b.a.w != 0 || b.b.x != 0 || b.b.z != 0 || b.c.x != 0 ||
        b.d.x != 0 || b.d.y != 0)
        dispatch(compute::kernelFor("apply_basic", current->format()).constData(),
                 {compute::imageLoadStore(0, current), compute::uniformBuffer(1, uniforms64(&s.basic))});
    if (s.presence.x != 0 || s.presence.y != 0) {
        PresenceBlock presence;
        // The block borrows the print block's colour matrices, so presence works in the same
        // conversion as the print.
        presence.amounts = s.presence;
        presence.rgbToLMS0 = s.print.gamutRGBToLMS0;
        presence.rgbToLMS1 = s.print.gamutRGBToLMS1;
        presence.rgbToLMS2 = s.print.gamutRGBToLMS2;
        presence.lmsToRGB0 = s.print.gamutLMSToRGB0;
        presence.lmsToRGB1 = s.print.gamutLMSToRGB1;
        presence.lmsToRGB2 = s.print.gamutLMSToRGB2;
        dispatch(compute::kernelFor("apply_presence", current->format()).constData(),
                 {compute::imageLoadStore(0, current), compute::uniformBuffer(1, uniformsOf(presence))});
    }
    return current;
}

compute::Buffer *FilmRenderer::recordHistogram(compute::Image *from)
{
    compute::Buffer *bins = buffer(nullptr, kHistogramBytes);
    dispatch("histogram_rgb",
             {sampled(0, from), compute::bufferLoadStore(1, bins), compute::uniformBuffer(2, encodeBuffer)});
    return bins;
}

// The curves (with the histograms around them when asked for) and the
// display encoding.
void FilmRenderer::recordCurvesAndEncode(const FilmSetup &s, compute::Image *current,
                                         compute::Image *displayOutput)
{
    const bool curves = !s.curveTable.empty();
    // Cleared first, so a recording without histograms or curves does not leave a buffer of an
    // earlier one for runWith to read.
    finalHistogram = preCurvesHistogram = nullptr;
    // Must come before the curves, which overwrite current in place. The other histogram is taken
    // after them and before the display encoding; without curves it is the only one.
    if (collectHistograms && curves)
        preCurvesHistogram = recordHistogram(current);
    if (curves) {
        const std::size_t tableBytes = s.curveTable.size() * sizeof(float);
        CurvesBlock block;
        // The third mode depends on the table's size in bytes: 16383 floats are 65532 bytes and
        // leave it 0, 16384 floats set it to 1.
        block.modes = {s.encode.modes.x, 4096, tableBytes > 65532 ? 1 : 0, 0};
        compute::Buffer *table = buffer(s.curveTable.data(), tableBytes);
        dispatch(compute::kernelFor("apply_curves", current->format()).constData(),
                 {compute::imageLoadStore(0, current), compute::bufferLoad(1, table),
                  compute::uniformBuffer(2, uniformsOf(block))});
    }
    if (collectHistograms)
        finalHistogram = recordHistogram(current);
    dispatch("encode_display", {sampled(0, current), compute::imageStore(1, displayOutput),
                                compute::uniformBuffer(2, encodeBuffer)});
}

// Each output may be null and is then not read back.
double FilmRenderer::run(std::vector<std::uint8_t> *displayBytes, unset::Buffer<float> *floats,
                         Histograms *histograms)
{
    return runWith(displayBytes, floats, histograms, nullptr);
}

double FilmRenderer::runInRows(const PrintRows &rows)
{
    // The rows handed out are those of finalTexture, so a size other than the reported output
    // would mislead a caller that made room by outputSize().
    if (finalTexture && finalTexture->size() != outputSize())
        throwError(QStringLiteral("the print is not the size of the output"));
    return runWith(nullptr, nullptr, nullptr, &rows);
}

double FilmRenderer::runDisplayInRows(const DisplayRows &rows)
{
    return runWith(nullptr, nullptr, nullptr, nullptr, &rows);
}

// Lists the readbacks, chooses the first step, runs, then checks and hands over whatever was not
// delivered during the run. The local byte arrays and flags are filled through pointers and
// references, so they must live until the run returns.
double FilmRenderer::runWith(std::vector<std::uint8_t> *displayBytes, unset::Buffer<float> *floats,
                             Histograms *histograms, const PrintRows *rows, const DisplayRows *displayRows)
{
    if (!recordingComplete || !displayTexture || !finalTexture)
        throwError(QStringLiteral("nothing is recorded to run"));
    QByteArray displayReadback, floatReadback;
    QByteArray finalBins, preCurvesBins;
    std::vector<compute::ImageReadback> textures;
    bool displayPlaced = false;
    if (displayBytes) {
        // Straight into the caller's bytes where the road allows: a caller
        // that keeps them between runs has its pages there already.
        textures.push_back(
            {displayTexture, &displayReadback, [displayBytes, &displayPlaced](std::size_t bytes) {
                 // Swapping with an empty vector frees the old block before the new one is
                 // reserved, so the two are not held together.
                 if (displayBytes->capacity() < bytes) {
                     // Fresh pages faulted in on the workers, not one by one under the resize.
                     std::vector<std::uint8_t>().swap(*displayBytes);
                     displayBytes->reserve(bytes);
                     unset::prepare(displayBytes->data(), bytes);
                 }
                 displayBytes->resize(bytes);
                 // Tells the code after the run that the bytes are already with the caller and
                 // displayReadback was not used.
                 displayPlaced = true;
                 return static_cast<void *>(displayBytes->data());
             }});
    }
    int displayRowsGiven = 0;
    if (displayRows) {
        compute::ImageReadback readback{displayTexture, &displayReadback};
        readback.rows = [displayRows, &displayRowsGiven](const std::byte *bytes, int first, int end) {
            (*displayRows)(reinterpret_cast<const std::uint8_t *>(bytes), first, end);
            // end is one past the last row, so this is also the number of rows given so far, as
            // long as the bands come in order from the top.
            displayRowsGiven = end;
        };
        textures.push_back(std::move(readback));
    }
    bool floatsPlaced = false;
    if (floats) {
        compute::ImageReadback readback{finalTexture, &floatReadback};
        // Float pixels go straight into the caller's buffer where the road
        // allows: no second copy of the print. The readback writes every
        // byte asked for, on the workers, which also fault its pages in.
        if (finalTexture->format() == compute::PixelFormat::RGBA32F)
            readback.place = [floats, &floatsPlaced](std::size_t bytes) -> void * {
                // The old buffer is freed before the new one is allocated, so a caller that reuses
                // its buffer does not hold two prints.
                unset::Buffer<float>().swap(*floats);
                *floats = unset::Buffer<float>(bytes / sizeof(float));
                floatsPlaced = true;
                return floats->data();
            };
        textures.push_back(std::move(readback));
    }
    int rowsGiven = 0;
    if (rows) {
        compute::ImageReadback readback{finalTexture, &floatReadback};
        // Only RGBA32F rows can be passed on as floats. Another format gets no row callback and is
        // converted in one piece after the run.
        if (finalTexture->format() == compute::PixelFormat::RGBA32F)
            readback.rows = [rows, &rowsGiven](const std::byte *bytes, int first, int end) {
                (*rows)(reinterpret_cast<const float *>(bytes), first, end);
                rowsGiven = end;
            };
        textures.push_back(std::move(readback));
    }
    std::vector<compute::BufferReadback> buffers;
    if (histograms) {
        if (finalHistogram)
            buffers.push_back({finalHistogram, &finalBins});
        if (finalHistogram && preCurvesHistogram)
            buffers.push_back({preCurvesHistogram, &preCurvesBins});
    }
    // The histogram buffers were zeroed when they were recorded; a recording
    // run again would add to the last run's counts: zero them for every run.
    if (finalHistogram || preCurvesHistogram) {
        static const QByteArray zeros(qsizetype(kHistogramBytes), '\0');
        for (compute::Buffer *bins : {finalHistogram, preCurvesHistogram})
            if (bins)
                rewrite(bins, zeros.constData());
    }
    // Resuming needs all four: it is allowed now, it was allowed when recording, the textures
    // still hold the last run's result, and that run had the same hash. Otherwise every step runs.
    // It must be read before pictureIntact is cleared below.
    const std::size_t first =
        allowResume && resumable && pictureIntact && recordedHash == lastRunHash ? negativeEnd : 0;
    // A failed run leaves the negative textures in an unknown state.
    pictureIntact = false;
    // As a destructor this also runs on a throw, and on a normal return only after the checks
    // below, which still use the two textures.
    struct Release {
        FilmRenderer &r;
        ~Release()
        {
            if (r.releaseMemoryAfterRun)
                r.releaseMemory();
        }
    } release{*this};
    executor().setRunsOnce(releaseMemoryAfterRun);
    const double seconds = FilmGraph::run(textures, first, buffers);
    lastStartStep = first;
    // Set only after the run has succeeded, so a failed run does not pass for the one that made
    // the negative.
    lastRunHash = recordedHash;
    // A run that was the recording's last gave its picture back.
    pictureIntact = !releaseMemoryAfterRun;

    if (histograms) {
        // Emptied first, so a recording without histograms gives empty lists and not the counts of
        // an earlier run.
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
        const QSize out = displayTexture->size();
        // Four bytes for each pixel: a display of 300 x 200 must give 240000. The count comes from
        // the caller's vector or from the readback, depending on where the bytes went.
        const qint64 expected = qint64(out.width()) * out.height() * 4;
        const qint64 got = displayPlaced ? qint64(displayBytes->size()) : qint64(displayReadback.size());
        if (got != expected)
            throwError(
                QStringLiteral("the display readback has %1 bytes, expected %2").arg(got).arg(expected));
        if (!displayPlaced)
            displayBytes->assign(displayReadback.begin(), displayReadback.end());
    }
    // A road that read the display picture back whole hands over the rest of it at once.
    if (displayRows && displayRowsGiven < displayTexture->size().height()) {
        const QSize out = displayTexture->size();
        const std::size_t row = std::size_t(out.width()) * 4;
        // Compared before the pointer moves past the rows already given, so the remaining rows are
        // known to lie within the readback.
        if (displayReadback.size() != qsizetype(row * std::size_t(out.height())))
            throwError(QStringLiteral("the display readback has %1 bytes, expected %2")
                           .arg(displayReadback.size())
                           .arg(row * std::size_t(out.height())));
        (*displayRows)(reinterpret_cast<const std::uint8_t *>(displayReadback.constData()) +
                           row * std::size_t(displayRowsGiven),
                       displayRowsGiven, out.height());
    }
    // Reached when the road did not use the placement or the format is not RGBA32F. readFloatsInto
    // fills four floats for each pixel.
    if (floats && !floatsPlaced) {
        unset::Buffer<float>().swap(*floats);
        const QSize out = finalTexture->size();
        unset::Buffer<float> values(std::size_t(out.width()) * std::size_t(out.height()) * 4);
        readFloatsInto(floatReadback, finalTexture, values.data());
        *floats = std::move(values);
    }
    // A road that read the print back whole (or in another format) hands
    // over the rest of it at once.
    if (rows && rowsGiven < finalTexture->size().height()) {
        const QSize out = finalTexture->size();
        // The whole print is converted even if some rows were given. With 300 of 1000 delivered,
        // the call starts 300 x width x 4 floats in and covers rows 300 to 999.
        unset::Buffer<float> values(std::size_t(out.width()) * std::size_t(out.height()) * 4);
        readFloatsInto(floatReadback, finalTexture, values.data());
        (*rows)(values.data() + std::size_t(rowsGiven) * std::size_t(out.width()) * 4, rowsGiven,
                out.height());
    }
    // The time FilmGraph::run reported, without the copying and conversion done here afterwards.
    return seconds;
}
