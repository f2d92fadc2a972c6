#include "engine/render/HdrMergeDng.h"

#include "engine/RenderEngine.h"
#include "engine/render/DerivedFile.h"
#include "io/LinearDng.h"
#include "ops/detail/Defringe.h"
#include "ops/hdr/BracketAlign.h"
#include "ops/hdr/BracketMerge.h"
#include "ops/hdr/ShadowNoise.h"
#include "ops/hdr/ToneMapDramatic.h"
#include "ops/hdr/ToneMapNatural.h"
#include "ops/tone/DynRange.h"
#include "ops/tone/SettingsFill.h"
#include "platform/MemoryStatus.h"
#include "platform/WorkerPool.h"
#include "raw/DecodedPicture.h"
#include "recipe/Recipe.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace hdrdng {

namespace {

constexpr int kSyntheticFrames = 3;
constexpr double kSyntheticEv[kSyntheticFrames] = {-2, 0, 2};
constexpr int kSyntheticShift[kSyntheticFrames][2] = {{7, -4}, {0, 0}, {-5, 6}};
constexpr int kGainPreviewSide = 1200;
constexpr int kRangeSampleStep = 17;
// The brightest sample of a tone-mapped look, as a share of the white:
// readers take photosites from 97 % of the white on for clipped.
constexpr float kLookWhite = 0.96f;

void setProgress(const Services &services, double value)
{
    if (services.progress)
        services.progress->store(std::clamp(value, 0.0, 1.0));
}

// The decode of a key as the derived files want it: full size, no camera
// profile, no AI denoise; the rest of the key stays.
DecodeKey derivedFileKey(DecodeKey key)
{
    key.previewSize = 0;
    key.cameraProfile.clear();
    key.aiDenoise = 0;
    return key;
}

std::vector<float> rgbOf(const DecodedPicture &picture)
{
    const int stride = picture.channels > 0 ? picture.channels : 4;
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    if (picture.pixels.size() < count * std::size_t(stride))
        throw std::runtime_error("the decoded picture holds fewer pixels than its size says");
    std::vector<float> rgb(count * 3);
    const int width = std::max(1, picture.width);
    workers::forRows(int((count + std::size_t(width) - 1) / std::size_t(width)), [&](int first, int last) {
        const std::size_t end = std::min(count, std::size_t(last) * std::size_t(width));
        for (std::size_t i = std::size_t(first) * std::size_t(width); i < end; ++i)
            for (int c = 0; c < 3; ++c) {
                const float v =
                    picture.pixels[i * std::size_t(stride) + std::size_t(std::min(c, stride - 1))];
                rgb[i * 3 + std::size_t(c)] = v > 0 ? v : 0.0f;
            }
    });
    return rgb;
}

void checkMemory(int frames, int width, int height)
{
    const std::uint64_t need = mergeBytes(frames, width, height);
    if (!memstatus::fitsInAvailable(need))
        throw std::runtime_error(QStringLiteral("not enough memory to merge %1 pictures of %2 x %3 pixels")
                                     .arg(frames)
                                     .arg(width)
                                     .arg(height)
                                     .toStdString());
}

void printFrameLines(const std::vector<hdr::HdrFrame> &frames, const std::vector<std::array<int, 2>> &shifts,
                     std::size_t reference)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        std::fprintf(stderr, "hdr frame %zu: ev %.2f gain %.3f shift %d %d%s\n", i, frames[i].ev,
                     frames[i].gain, shifts[i][0], shifts[i][1], i == reference ? " (reference)" : "");
    std::fflush(stderr);
}

// Aligns every frame to the reference and measures its gain.
std::vector<std::array<int, 2>> alignAndGain(const Services &services, std::vector<hdr::HdrFrame> &frames,
                                             std::size_t r, bool align)
{
    const std::size_t n = frames.size();
    const hdr::HdrFrame &reference = frames[r];
    const int alignSide = std::max(reference.width, reference.height) <= 6600 ? 6600 : 3300;
    int aw = 0, ah = 0, gw = 0, gh = 0;
    const std::vector<float> alignPreview = hdr::hdrPreview(reference, alignSide, aw, ah);
    const std::vector<float> gainPreview = hdr::hdrPreview(reference, kGainPreviewSide, gw, gh);
    const int a = std::max(1, reference.width / std::max(1, aw));
    const int g = std::max(1, reference.width / std::max(1, gw));

    std::vector<std::array<int, 2>> shifts(n, {0, 0});
    for (std::size_t i = 0; i < n; ++i) {
        frames[i].gain = std::exp2(frames[i].ev - reference.ev);
        if (i == r)
            continue;
        int dx = 0, dy = 0;
        if (align) {
            int fw = 0, fh = 0;
            const std::vector<float> preview = hdr::hdrPreview(frames[i], alignSide, fw, fh);
            hdr::findFrameShift(alignPreview, preview, aw, ah, dx, dy);
            dx *= a;
            dy *= a;
            hdr::refineFrameShift(reference, frames[i], dx, dy, a + 1);
        }
        int fw = 0, fh = 0;
        const std::vector<float> preview = hdr::hdrPreview(frames[i], kGainPreviewSide, fw, fh);
        const double measured = hdr::estimateFrameGain(gainPreview, preview, gw, gh, dx / g, dy / g);
        if (measured > 0)
            frames[i].gain = measured;
        shifts[i] = {dx, dy};
        setProgress(services, 0.35 + 0.15 * double(i + 1) / double(n));
    }
    frames[r].gain = 1;
    return shifts;
}

// The suggested exposure, defringe and highlight and shadow settings put
// into the pixels.
void bake(std::vector<float> &rgb, int width, int height, const Suggestion &suggested,
          const Defringe &defringe)
{
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const float scale = float(std::exp2(suggested.exposure));
    std::vector<float> rgba(count * 4);
    const auto byRows = [&](const auto &body) {
        workers::forRows(height, [&](int first, int last) {
            for (std::size_t i = std::size_t(first) * std::size_t(width);
                 i < std::size_t(last) * std::size_t(width); ++i)
                body(i);
        });
    };
    byRows([&](std::size_t i) {
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + std::size_t(c)] = rgb[i * 3 + std::size_t(c)] * scale;
        rgba[i * 4 + 3] = 1.0f;
    });
    if (defringe.purpleAmount > 0 || defringe.greenAmount > 0)
        applyDefringe(defringe, rgba.data(), width, height, std::max(width, height));

    Recipe recipe;
    recipe.noFilm = true;
    recipe.toneMapper = "pure";
    recipe.exposureEV = 0;
    recipe.digital.highlights = suggested.highlights;
    recipe.digital.shadows = suggested.shadows;
    recipe.digital.highlightsRange = suggested.highlightsRange;
    const dynrange::Settings settings = dynrange::mainSettings(recipe);
    if (dynrange::hasWork(settings)) {
        const dynrange::Map map = dynrange::mapOf(rgba.data(), width, height, settings);
        dynrange::apply(settings, map, rgba.data(), width, height, 0, 0, 0, 0);
    }
    byRows([&](std::size_t i) {
        for (int c = 0; c < 3; ++c) {
            const float v = rgba[i * 4 + std::size_t(c)];
            rgb[i * 3 + std::size_t(c)] = v > 0 ? v : 0.0f;
        }
    });
}

// The merge, in its reference frame's camera RGB at that frame's level, is
// written with the frame's colour tags and shot facts, within the range the
// frames recorded.
void writeMerged(std::vector<float> &rgb, int width, int height, const DecodedPicture &reference,
                 const QString &referencePath, DngInfo dng, float recordedWhite, int frameCount,
                 const QString &target)
{
    fitToRecordedWhite(rgb, dng, recordedWhite);
    ExifInfo exif = derivedExifInfo(reference.mosaic, referencePath);
    exif.software =
        QStringLiteral("Halvex %1 (HDR merge of %2)").arg(QStringLiteral("0.11.8")).arg(frameCount);
    if (dng.cameraModel.isEmpty())
        dng.cameraModel = (exif.make + QLatin1Char(' ') + exif.model).trimmed();
    writeLinearDng(rgb, width, height, dng, exif, target);
}

} // namespace

double exposureValueOf(double exposureTime, double iso, double fNumber)
{
    if (!(exposureTime > 0) || !(fNumber > 0))
        return 0;
    return std::log2(exposureTime * (iso > 0 ? iso : 100.0) / (fNumber * fNumber));
}

std::size_t referenceFrame(const std::vector<double> &exposureValues)
{
    std::vector<std::size_t> order(exposureValues.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return exposureValues[a] < exposureValues[b]; });
    return order.empty() ? 0 : order[order.size() / 2];
}

hdr::HdrFrame syntheticFrame(const std::vector<float> &rgb, int width, int height, int i)
{
    hdr::HdrFrame frame;
    frame.width = width;
    frame.height = height;
    frame.ev = kSyntheticEv[i];
    frame.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    const int sx = kSyntheticShift[i][0];
    const int sy = kSyntheticShift[i][1];
    const float scale = float(std::exp2(frame.ev));
    std::uint32_t state = std::uint32_t(i) + 12345u;
    const auto draw = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    for (int y = 0; y < height; ++y) {
        const int fy = std::clamp(y - sy, 0, height - 1);
        for (int x = 0; x < width; ++x) {
            const int fx = std::clamp(x - sx, 0, width - 1);
            const std::size_t from = (std::size_t(fy) * std::size_t(width) + std::size_t(fx)) * 3;
            const std::size_t to = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                const float v = rgb[from + std::size_t(c)] * scale + (draw() - 0.5f) * 0.004f;
                frame.rgb[to + std::size_t(c)] = std::clamp(v, 0.0f, 1.0f);
            }
        }
    }
    return frame;
}

std::uint64_t mergeBytes(int frames, int width, int height)
{
    // Every frame's RGB, one more decode in flight (RGBA, and its second
    // buffer), the accumulator's sums, weights and fallback, the merged
    // RGB and the bake's RGBA copy: floats per pixel.
    const std::uint64_t pixels = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0));
    const std::uint64_t floats = 3 * std::uint64_t(std::max(frames, 1)) + 8 + 8 + 3 + 4;
    return pixels * floats * sizeof(float);
}

Result writeHdrDng(const Services &services, const std::vector<DecodeKey> &keys, const Options &options,
                   const QString &target)
{
    if (keys.empty())
        throw std::runtime_error("no pictures to merge");
    setProgress(services, 0);
    const int n = options.synthetic ? kSyntheticFrames : int(keys.size());

    std::vector<hdr::HdrFrame> frames(static_cast<std::size_t>(n));
    std::vector<DecodedPicture> shots(static_cast<std::size_t>(n)); // each frame's facts, no pixels
    std::optional<DecodedPicture> first;
    for (int i = 0; i < n; ++i) {
        const DecodeKey key = derivedFileKey(keys[options.synthetic ? 0 : std::size_t(i)]);
        if (options.synthetic && first) {
            frames[std::size_t(i)] = syntheticFrame(rgbOf(*first), first->width, first->height, i);
            copyPictureFacts(*first, shots[std::size_t(i)]);
            shots[std::size_t(i)].mosaic = first->mosaic.withoutSamples();
        } else {
            DecodedPicture picture = services.decode(key);
            copyPictureFacts(picture, shots[std::size_t(i)]);
            shots[std::size_t(i)].mosaic = picture.mosaic.withoutSamples();
            hdr::HdrFrame &frame = frames[std::size_t(i)];
            frame.rgb = rgbOf(picture);
            frame.width = picture.width;
            frame.height = picture.height;
            frame.gain = 1;
            frame.ev = exposureValueOf(picture.mosaic.shutter, picture.mosaic.iso, picture.mosaic.aperture);
            if (options.synthetic)
                frame = syntheticFrame(frame.rgb, frame.width, frame.height, i);
            if (i == 0) {
                // The whole bracket must fit before the other frames are decoded.
                checkMemory(n, picture.width, picture.height);
                first.emplace(std::move(picture));
            }
        }
        if (i > 0 && (frames[std::size_t(i)].width != frames[0].width ||
                      frames[std::size_t(i)].height != frames[0].height))
            throw std::runtime_error(
                "the pictures are not all the same size; they must be one camera's bracket");
        setProgress(services, 0.35 * double(i + 1) / double(n));
    }

    std::vector<double> evs;
    for (const hdr::HdrFrame &frame : frames)
        evs.push_back(frame.ev);
    const std::size_t r = referenceFrame(evs);
    const std::vector<std::array<int, 2>> shifts = alignAndGain(services, frames, r, options.align);
    if (options.synthetic || qEnvironmentVariableIsSet("HALVEX_TIMING"))
        printFrameLines(frames, shifts, r);

    const int width = frames[r].width;
    const int height = frames[r].height;
    // A frame darker than the reference by a gain g recorded up to 1 / g of
    // the reference's clip; nothing above the darkest frame's clip is data.
    double darkestGain = 1;
    for (const hdr::HdrFrame &frame : frames)
        if (frame.gain > 0)
            darkestGain = std::min(darkestGain, frame.gain);
    std::vector<float> merged;
    {
        const bool method0 = options.method == 0;
        hdr::HdrMerge merge(frames[r], options.deghost, method0 ? options.edges : -1.0,
                            method0 ? options.darkBlend : 0.0);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i == r)
                continue;
            merge.add(frames[i], shifts[i][0], shifts[i][1]);
            std::vector<float>().swap(frames[i].rgb);
        }
        merged = merge.result();
    }
    std::vector<hdr::HdrFrame>().swap(frames);
    setProgress(services, 0.55);

    if (options.shadowNoise > 0)
        hdr::reduceHdrShadowNoise(merged, width, height, options.shadowNoise);
    setProgress(services, 0.6);

    Result result;
    if (options.method == 0)
        result.suggested = hdr::hdrAutoTone(merged, width, height);
    float brightest = 0;
    for (std::size_t p = 0; p * 3 < merged.size(); p += kRangeSampleStep)
        for (int c = 0; c < 3; ++c)
            brightest = std::max(brightest, merged[p * 3 + std::size_t(c)]);
    result.dynamicRange = std::log2(std::max(1.0, double(brightest)));

    if (options.method == 0 && options.bake) {
        bake(merged, width, height, result.suggested, options.defringe);
        result.baked = true;
    }
    const DecodeKey writtenKey = derivedFileKey(keys[options.synthetic ? 0 : r]);
    const DecodeOptions writtenOptions = services.decodeOptions(writtenKey);
    applyColourMatrix(merged, cameraFromWorking(shots[r], writtenOptions));
    DngInfo dng = derivedDngInfo(shots[r], writtenOptions, writtenKey.path);
    // The tone mappers bend each channel on its own: they work on the
    // samples balanced for the camera's as-shot white, where a grey is equal
    // in every channel; a grey left in the camera's own RGB would be tinted.
    const bool toned = options.method == 1 || options.method == 2;
    // A merge that is no finished look opens as its reference frame does.
    if (!toned && services.shown)
        if (QImage shown = services.shown(options.synthetic ? 0 : r); !shown.isNull())
            dng.shown = std::move(shown);
    std::array<float, 3> neutral{};
    for (std::size_t c = 0; c < 3; ++c)
        neutral[c] =
            dng.asShotNeutral[c] > 0 && std::isfinite(dng.asShotNeutral[c]) ? dng.asShotNeutral[c] : 1.0f;
    const float largest = std::max({neutral[0], neutral[1], neutral[2]});
    const auto scaleChannels = [&](const std::array<float, 3> &gain) {
        workers::forRows(height, [&](int first, int last) {
            for (std::size_t i = std::size_t(first) * std::size_t(width) * 3;
                 i < std::size_t(last) * std::size_t(width) * 3; i += 3)
                for (std::size_t c = 0; c < 3; ++c)
                    merged[i + c] *= gain[c];
        });
    };
    if (toned)
        scaleChannels({1.0f / neutral[0], 1.0f / neutral[1], 1.0f / neutral[2]});
    const auto toneProgress = [&services](double f) { setProgress(services, 0.6 + 0.35 * f); };
    if (options.method == 1)
        merged = hdr::toneMapNatural(merged, width, height, toneProgress);
    else if (options.method == 2)
        hdr::toneMapDramaticInPlace(merged, width, height, options.strength, toneProgress);
    if (toned) {
        // A look is a finished picture whose whites are no clipped
        // photosites: its samples stay below the level at which a reader
        // takes a photosite for clipped and rebuilds it from the colour
        // around it (blocks of false colour over every white). The preview
        // shows the look too: RAW Edit fits its development to the preview,
        // and the source's would bend the look back towards the source.
        const float top = kLookWhite / largest;
        scaleChannels({neutral[0] * top, neutral[1] * top, neutral[2] * top});
        dng.shown = QImage();
        // The look is finished at the file's white: the source's
        // BaselineExposure, kept, would brighten it again in every reader
        // that applies the tag.
        dng.baselineExposure = 0.0f;
    }

    // A tone-mapped picture is finished within the white; a baked one
    // carries the exposure it was given.
    float recordedWhite = 1.0f;
    if (!toned)
        recordedWhite = recordedWhiteOf(shots[r], writtenKey.path) * float(1.0 / darkestGain);
    if (result.baked)
        recordedWhite *= float(std::exp2(result.suggested.exposure));
    writeMerged(merged, width, height, shots[r], writtenKey.path, dng, recordedWhite, n, target);
    setProgress(services, 1);
    return result;
}

} // namespace hdrdng

RenderEngine::HdrResult RenderEngine::writeHdrDng(const std::vector<DecodeKey> &keys,
                                                  const HdrOptions &options, const QString &target,
                                                  const std::vector<SourceLook> &shown)
{
    hdrdng::Services services;
    services.decode = [this](const DecodeKey &key) { return decode(key); };
    services.decodeOptions = [this](const DecodeKey &key) { return decodeOptionsFor(key); };
    services.shown = [this, &shown](std::size_t i) {
        return derivedPreview(i < shown.size() ? &shown[i] : nullptr);
    };
    services.progress = &progress;
    return hdrdng::writeHdrDng(services, keys, options, target);
}
