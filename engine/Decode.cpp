// RenderEngine::decode: a picture file into linear working RGB, through the
// plain-image reader, the quick-preview cache, a plan made ahead or a plan
// made now, decoded on the GPU or the CPU.
#include "engine/DecodeSetup.h"
#include "engine/PlainImage.h"
#include "engine/RenderEngine.h"
#include "ops/tone/Filmic.h"
#include "platform/Jobs.h"
#include "platform/UnsetBuffer.h"

#include "io/QuickPreview.h"
#include "io/QuickPreviewLimit.h"
#include "platform/LoweredThread.h"
#include "platform/MemoryStatus.h"
#include "platform/ThrowError.h"
#include "platform/WorkerPool.h"
#include "raw/CameraProfile.h"
#include "raw/Decode.h"
#include "raw/MosaicCache.h"
#include "raw/gpu/GpuDecoder.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

std::atomic<int> quickPreviewWrites{0};

bool timingOn()
{
    return qEnvironmentVariableIsSet("HALVEX_TIMING");
}

// The temperature of the camera's as-shot neutral (McCamy), 2000..12000 K.
double asShotKelvin(const DecodedPicture &picture)
{
    float neutral[3];
    for (int c = 0; c < 3; ++c)
        neutral[c] = 1.0f / std::max(picture.gains[c], 1e-6f);
    const Matrix3 xyzToCamera = picture.mosaic.cameraMatrix;
    const Matrix3 inverseMatrix = inverse(xyzToCamera);
    const float3 xyz = inverseMatrix * float3{neutral[0], neutral[1], neutral[2]};
    const double sum = double(xyz[0]) + xyz[1] + xyz[2];
    if (!(sum > 0))
        return 5500;
    const double x = xyz[0] / sum, y = xyz[1] / sum;
    const double n = (x - 0.332) / (0.1858 - y);
    const double t = 449 * n * n * n + 3525 * n * n + 6823.3 * n + 5520.33;
    return std::isfinite(t) ? std::clamp(t, 2000.0, 12000.0) : 5500.0;
}

// The job that writes the picture's quick preview, from a copy of it.
std::function<void()> quickPreviewWrite(const QString &path, const QByteArray &key,
                                        const DecodedPicture &picture)
{
    auto copy = std::make_shared<DecodedPicture>();
    copy->width = picture.width;
    copy->height = picture.height;
    copy->channels = picture.channels;
    copy->pixels = unset::largeCopy(picture.pixels);
    copy->second = unset::largeCopy(picture.second);
    copy->mosaic = picture.mosaic.withoutSamples();
    copyPictureFacts(picture, *copy);
    return [copy, path, key] {
        try {
            // The encoder's threads would take cores from the work the
            // user waits for, which runs meanwhile.
            lowered::run([&] {
                if (writeQuickPreview(path, key, *copy) && quickPreviewWrites.fetch_add(1) % 20 == 0)
                    pruneQuickPreviews();
            });
        } catch (...) {
            // A lost cache entry is not an error of the decode.
        }
    };
}

// The steps after the pixels that the key asks for: the filmic highlight
// rebuild, luminance noise reduction and the camera profile.
void finishDecode(const DecodeKey &key, DecodedPicture &picture, bool timing)
{
    if (key.highlights == "filmic" && picture.channels == 4) {
        const float white = filmichl::whiteLevel(picture.gains, picture.cameraToWorking);
        QElapsedTimer filmic;
        filmic.start();
        const bool rebuilt = sceneops::rebuildFilmicHighlights(picture.pixels, picture.width, picture.height,
                                                               white, key.filmic);
        if (timing)
            std::fprintf(stderr, "filmic highlights: %s, %lld ms (white %.3f)\n",
                         rebuilt ? "rebuilt" : "nothing clipped", static_cast<long long>(filmic.elapsed()),
                         double(white));
    }

    if (key.noiseReduction && key.luminanceNoise > 0)
        sceneops::reduceLuminanceNoise(picture.pixels.data(), picture.width, picture.height,
                                       key.luminanceNoise);

    if (!key.cameraProfile.empty()) {
        const QString camera =
            QString::fromStdString(picture.mosaic.make + " " + picture.mosaic.model).trimmed();
        const CameraProfile profile = loadCameraProfile(camera, QString::fromStdString(key.cameraProfile));
        if (profile.valid) {
            const double kelvin =
                picture.balanceTemperature > 0 ? double(picture.balanceTemperature) : asShotKelvin(picture);
            applyCameraProfile(profile, picture, kelvin, picture.cameraToWorking);
        }
    }
}

// Whether finishDecode leaves the pixels of a decode with key as they are.
bool finishLeavesPixels(const DecodeKey &key)
{
    return key.highlights != "filmic" && !(key.noiseReduction && key.luminanceNoise > 0) &&
           key.cameraProfile.empty();
}

} // namespace

void DecoderCaches::keepOpenedFullSize(const DecodeKey &key, FullSizeRows &&rows, bool timing,
                                       const QByteArray &shownName)
{
    const std::size_t values = std::size_t(rows.width) * std::size_t(rows.height) * 3;
    if (rows.pixels.size() != values || !memstatus::fitsInAvailable(quint64(values) * sizeof(qfloat16))) {
        if (memstatus::fitsInAvailable(quint64(rows.pixels.size() * sizeof(float))))
            spareRows = std::move(rows.pixels);
        return;
    }
    OpenedFullSize kept;
    kept.key = key;
    kept.key.previewSize = 0;
    kept.width = rows.width;
    kept.height = rows.height;
    kept.rows = std::make_shared<FullSizeRows>(std::move(rows));
    // Once started, the job owns the rows until it hands them back, so the
    // engine may go while it runs. At a lowered priority it leaves the cores
    // to the user's edits; a zoom or the loupe that wants it sooner waits.
    kept.conversion = std::make_shared<std::packaged_task<OpenedFullSize::Converted()>>(
        [held = kept.rows, values, timing, shownName] {
            FullSizeRows &rows = *held;
            OpenedFullSize::Converted converted;
            lowered::run([&] {
                QElapsedTimer keeping;
                keeping.start();
                converted.pixels = unset::largeVector<qfloat16>(values);
                const std::size_t row = std::size_t(rows.width) * 3;
                workers::forRows(rows.height, [&](int first, int last) {
                    qFloatToFloat16(converted.pixels.data() + std::size_t(first) * row,
                                    rows.pixels.data() + std::size_t(first) * row,
                                    qsizetype(std::size_t(last - first) * row));
                });
                if (timing)
                    std::fprintf(stderr, "decode %s: full size kept, %lld ms\n", shownName.constData(),
                                 static_cast<long long>(keeping.elapsed()));
            });
            converted.rows = std::move(rows.pixels);
            return converted;
        });
    kept.converted = kept.conversion->get_future();
    openedFullSize = std::move(kept);
}

void DecoderCaches::startHeldBackJobs()
{
    if (openedFullSize && openedFullSize->conversion) {
        jobs::startNow([task = std::move(openedFullSize->conversion)] { (*task)(); });
        openedFullSize->conversion.reset();
        openedFullSize->rows.reset();
    }
    for (std::function<void()> &write : std::exchange(heldCacheWrites, {}))
        jobs::start(std::move(write));
}

DecoderCaches::~DecoderCaches()
{
    // The cache entries are still worth writing; the full size is not.
    for (std::function<void()> &write : heldCacheWrites)
        jobs::start(std::move(write));
}

void DecoderCaches::dropOpenedFullSize()
{
    if (openedFullSize && openedFullSize->conversion) {
        unset::Buffer<float> rows = std::move(openedFullSize->rows->pixels);
        openedFullSize.reset();
        if (memstatus::fitsInAvailable(quint64(rows.size() * sizeof(float))))
            spareRows = std::move(rows);
        return;
    }
    settleOpenedFullSize();
}

std::optional<std::vector<qfloat16>> DecoderCaches::settleOpenedFullSize()
{
    if (!openedFullSize)
        return std::nullopt;
    startHeldBackJobs();
    std::optional<std::vector<qfloat16>> pixels;
    try {
        jobs::waitFor(openedFullSize->converted);
        OpenedFullSize::Converted converted = openedFullSize->converted.get();
        if (memstatus::fitsInAvailable(quint64(converted.rows.size() * sizeof(float))))
            spareRows = std::move(converted.rows);
        pixels = std::move(converted.pixels);
    } catch (...) {
        // A conversion short of memory keeps nothing: the zoom decodes.
    }
    openedFullSize.reset();
    return pixels;
}

bool RenderEngine::takeOpenedFullSize(const DecodeKey &key, const QString &picturePath)
{
    DecodeKey wanted = key;
    wanted.previewSize = 0;
    if (!openedFullSize || !(openedFullSize->key == wanted))
        return false;
    const int width = openedFullSize->width;
    const int height = openedFullSize->height;
    std::optional<std::vector<qfloat16>> pixels = settleOpenedFullSize();
    if (!pixels)
        return false;
    installFullSize(std::move(*pixels), width, height, 3, picturePath);
    return true;
}

DecodedPicture RenderEngine::decode(const DecodeKey &key)
{
    return decodeKeeping(key, DecodeKeeps::nothing);
}

DecodedPicture RenderEngine::decodeForExport(const DecodeKey &key)
{
    handedPicture.reset();
    return decodeKeeping(key, DecodeKeeps::fullSizeForExport | DecodeKeeps::exactPreview);
}

DecodedPicture RenderEngine::decodeKeepingFullSize(const DecodeKey &key)
{
    return decodeKeeping(key, DecodeKeeps::fullSizeForView);
}

DecodedPicture RenderEngine::decodeKeeping(const DecodeKey &key, DecodeKeeps keeps)
{
    const bool exact = has(keeps, DecodeKeeps::exactPreview);
    const bool timing = timingOn();
    // One picture's full size is kept at most: a decode of any key drops it.
    // The last open's held-back conversion goes with it; its quick preview
    // is still written.
    dropOpenedFullSize();
    startHeldBackJobs();
    // An open hands the last open's rows to a recycling scope, from which the
    // demosaic's allocation takes them when they are its size; other decodes,
    // and an open short of memory, let them go first.
    std::optional<unset::Recycling> recycling;
    if (has(keeps, DecodeKeeps::fullSizeForView) && !spareRows.empty() &&
        memstatus::fitsInAvailable(quint64(spareRows.size() * sizeof(float)) * 2))
        recycling.emplace();
    unset::Buffer<float>().swap(spareRows);
    const QByteArray shownName = QFileInfo(key.path).fileName().toLocal8Bit();

    if (key.convertNegative) {
        DecodeKey positive = key;
        positive.convertNegative = false;
        DecodedPicture picture = decode(positive);
        sceneops::invertNegativeScan(picture.pixels, picture.width, picture.height);
        return picture;
    }

    ensureGpu();

    if (isPlainImageFile(key))
        return readPlainImage(key.path, key.previewSize);

    if (key.aiDenoise >= 1)
        return decodeDenoised(key);

    const QString absolute = QFileInfo(key.path).absoluteFilePath();
    const std::string absoluteUtf8 = absolute.toStdString();

    // A decode for an export makes its preview exactly: the kept quick
    // preview is a lossy copy, and metering it would make the export depend
    // on what the cache holds. It still keeps the preview it made.
    QByteArray previewKey;
    if (key.previewSize >= 1 && !key.reportProgress && !qEnvironmentVariableIsSet("HALVEX_NO_QUICK"))
        previewKey = quickPreviewKey(key);
    if (!previewKey.isEmpty() && !exact) {
        QElapsedTimer timer;
        timer.start();
        if (std::optional<DecodedPicture> cached =
                readQuickPreview(key.path, previewKey, appData.appleColour.toStdString())) {
            {
                const std::lock_guard guard(aheadLock);
                if (ahead && ahead->key == key)
                    ahead.reset();
            }
            if (timing)
                std::fprintf(stderr, "decode %s: from its quick preview, %lld ms\n", shownName.constData(),
                             static_cast<long long>(timer.elapsed()));
            quickPreviewKeys[absoluteUtf8] = previewKey;
            return std::move(*cached);
        }
    }

    // Only a key at a preview size has a larger picture to keep.
    const bool keepFullSize = has(keeps, DecodeKeeps::fullSizeForExport) && key.previewSize >= 1;
    DecodeKey planned = key;
    if (keepFullSize)
        planned.previewSize = 0;
    DecodeOptions options = decodeOptionsFor(planned);
    if (key.reportProgress)
        options.progress = [this](double fraction) { progress.exchange(fraction); };

    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<DecodePlan> madeAhead;
    std::optional<std::shared_future<std::shared_ptr<DecodePlan>>> future;
    std::optional<std::int64_t> nowTime;
    std::int64_t slotTime = 0;
    {
        const std::lock_guard guard(aheadLock);
        if (ahead && ahead->key == planned) {
            nowTime = decodesetup::lastWriteTime(absolute);
            future = ahead->plan;
            slotTime = ahead->fileTime;
            ahead.reset();
        }
    }
    if (future && nowTime && *nowTime == slotTime) {
        try {
            madeAhead = future->get();
        } catch (...) {
            madeAhead.reset(); // a failed plan made ahead: plan again
        }
    }
    DecodePlan plan;
    if (madeAhead) {
        if (timing)
            std::fprintf(stderr, "decode %s: made ahead\n", shownName.constData());
        plan = std::move(*madeAhead);
    } else {
        plan = planDecode(absoluteUtf8, options);
    }
    const double planMs = double(timer.nsecsElapsed()) / 1e6;

    const std::int64_t freeBytes = gpuFreeMemory(rhi.get());
    const bool hasPattern = plan.linear.empty();
    bool onCpu = !gpuDecoder || decodesetup::decodesOnCpu(plan.width, plan.height, freeBytes, hasPattern);
    // A picture wider or taller than the device's largest texture cannot go to the GPU.
    if (!onCpu && rhi) {
        const int largest = compute::textureSizeMax(rhi.get());
        if (plan.width > largest || plan.height > largest)
            onCpu = true;
    }
    double gpuSeconds = 0;
    DecodedPicture picture;
    if (onCpu) {
        if (timing && gpuDecoder)
            std::fprintf(stderr, "decode on the CPU: it needs %lld MB of the GPU's, which has %lld MB free\n",
                         static_cast<long long>((std::int64_t(plan.width) * plan.height * 160) >> 20),
                         static_cast<long long>(freeBytes >> 20));
        // The CPU decode of a mosaic at preview size demosaics the full size
        // first: kept, it spares a zoom or the loupe a decode of its own, when
        // the steps after the pixels leave the full-size picture as it is.
        const bool keepRows = has(keeps, DecodeKeeps::fullSizeForView) && !keepFullSize && hasPattern &&
                              finishLeavesPixels(key);
        // An export's CPU decode of a mosaic is its last: the mosaic's samples
        // are in the plan now, and kept in the cache they would add to the
        // decode's peak.
        if (keepFullSize && hasPattern)
            forgetMosaic(absoluteUtf8);
        FullSizeRows rows;
        picture = decodePlan(std::move(plan), keepRows ? &rows : nullptr);
        if (!rows.pixels.empty())
            keepOpenedFullSize(key, std::move(rows), timing, shownName);
    } else {
        picture = gpuDecoder->decode(std::move(plan), &gpuSeconds);
    }
    if (timing)
        std::fprintf(stderr, "decode %s: plan %.0f ms, pixels %.0f ms (GPU frames %.0f ms)\n",
                     shownName.constData(), planMs, double(timer.nsecsElapsed()) / 1e6 - planMs,
                     gpuSeconds * 1000.0);

    if (key.removeChromaticAberration && timing)
        std::fprintf(
            stderr, "lateral CA: red %+.2f px (%d edges), blue %+.2f px (%d edges) at the corners\n",
            picture.lateralCa.redCornerShift(picture.width, picture.height), picture.lateralCa.redEdges,
            picture.lateralCa.blueCornerShift(picture.width, picture.height), picture.lateralCa.blueEdges);

    if (keepFullSize) {
        DecodedPicture full = std::move(picture);
        const bool reducible = onCpu && hasPattern;
        if (reducible) {
            // The CPU decode of a mosaic at preview size is this picture reduced.
            picture = previewOfFullSize(full, key.previewSize);
            finishDecode(key, picture, timing);
        }
        finishDecode(planned, full, timing);
        handedPicture.emplace(HandedPicture{planned, std::move(full)});
        if (!reducible)
            picture = decodeKeeping(key, exact ? DecodeKeeps::exactPreview : DecodeKeeps::nothing);
        // The export has all it needs: the mosaic is not kept for it.
        forgetMosaic(absoluteUtf8);
        if (!reducible)
            return picture;
    } else {
        finishDecode(key, picture, timing);
    }

    if (!previewKey.isEmpty()) {
        quickPreviewKeys[absoluteUtf8] = previewKey;
        std::function<void()> write = quickPreviewWrite(key.path, previewKey, picture);
        // An open's first picture is rendered before its cache entry is written.
        if (has(keeps, DecodeKeeps::fullSizeForView))
            heldCacheWrites.push_back(std::move(write));
        else
            jobs::start(std::move(write));
    }
    return picture;
}
