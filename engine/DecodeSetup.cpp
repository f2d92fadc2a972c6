/*
 * Settles what a decode must know before any pixels are made: which reader the file goes to, what
 * options its key turns into, and whether the GPU has room. planAhead uses the same pieces to make
 * a plan early and leaves it in the ahead slot, guarded by aheadLock. RenderEngine::decode takes
 * that plan when both key and file time still match, and otherwise plans for itself.
 */
#include "engine/DecodeSetup.h"
#include "engine/RenderEngine.h"

#include "ai/Denoise.h"
#include "raw/Decode.h"
#include "raw/tiff/LibRawChecks.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace decodesetup {

// The count uses the file clock's own epoch, so compare it only with another result of this
// function.
std::optional<std::int64_t> lastWriteTime(const QString &path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(std::filesystem::path(path.toStdString()), error);
    if (error)
        return std::nullopt;
    return std::int64_t(time.time_since_epoch().count());
}

bool decodesOnCpu(std::int64_t width, std::int64_t height, std::int64_t freeBytes, bool hasPattern)
{
    // A 6000 x 4000 picture needs 3,840,000,000 bytes, so at least 4,800,000,000 must be free. A
    // negative freeBytes means unknown and does not force the CPU.
    const std::int64_t need = width * height * 160;
    return (freeBytes >= 0 && freeBytes * 8 / 10 < need) || !hasPattern;
}

} // namespace decodesetup

bool isPlainImageFile(const DecodeKey &key)
{
    static const std::array<QString, 9> suffixes{"jpg", "jpeg", "png",  "tif", "tiff",
                                                 "bmp", "webp", "heic", "heif"};
    const QString suffix = QFileInfo(key.path).suffix().toLower();
    if (suffix.isEmpty() || std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end())
        return false;
    // A picture is developed as what it holds: a DNG or TIFF-based RAW named
    // .jpg or .tif is a RAW, not the small preview a plain reader finds in it.
    return !holdsRawPicture(QFile::encodeName(key.path).toStdString());
}

DecodeOptions RenderEngine::decodeOptionsFor(const DecodeKey &key) const
{
    DecodeOptions o;
    o.whiteBalance = key.whiteBalance;
    o.filmLight = key.filmLight;
    o.temperature = float(key.temperature);
    o.tint = float(key.tint);
    o.previewSize = key.previewSize;
    o.highlights = key.highlights;
    o.plainToneMapper = key.plainToneMapper;
    o.demosaic = key.demosaic;
    if (key.reportProgress)
        o.bayerDenoiser = [](const std::vector<float> &planes, int w, int h, std::vector<float> &rgb,
                             const std::function<void(double)> &progress, std::string *error) {
            return aitools::denoiseBayer(planes, w, h, rgb, progress, nullptr, error);
        };
    // A named camera profile is applied after the pixels, by finishDecode, so the colour table is
    // left empty then.
    o.cameraColourTable = key.cameraProfile.empty() ? appData.appleColour.toStdString() : std::string();
    o.lensDatabase = appData.lensfun.toStdString();
    o.correctLens = key.lensCorrection;
    o.correctLateralCa = key.removeChromaticAberration;
    o.lensProfile = key.lensProfile;
    o.reduceColourNoise = key.colorNoise > 0 && key.noiseReduction;
    // A setting of 25 becomes strength 1.0, and 50 becomes 2.0.
    o.colourNoise = float(key.colorNoise) / 25.0f;
    o.rawCameraDatabase = appData.camerasXml.toStdString();
    return o;
}

void RenderEngine::planAhead(const DecodeKey &key)
{
    // Negatives, denoised decodes and plain images never reach the slot under such a key in
    // decode, so a plan for them would be wasted.
    if (key.convertNegative || key.aiDenoise >= 1 || key.reportProgress || isPlainImageFile(key))
        return;
    const QString absolute = QFileInfo(key.path).absoluteFilePath();
    // Read before planning, so a file rewritten meanwhile no longer matches the slot's time and
    // decode drops the plan.
    const std::optional<std::int64_t> time = decodesetup::lastWriteTime(absolute);
    if (!time)
        return;
    std::promise<std::shared_ptr<DecodePlan>> promise;
    {
        const std::lock_guard guard(aheadLock);
        if (ahead && ahead->key == key && ahead->fileTime == *time)
            return;
        // The future is published before the plan exists, so decode can wait for work already
        // under way. Planning itself runs outside the lock.
        ahead = AheadPlan{key, *time, promise.get_future().share()};
    }
    try {
        const DecodeOptions options = decodeOptionsFor(key);
        promise.set_value(std::make_shared<DecodePlan>(planDecode(absolute.toStdString(), options)));
    } catch (...) {
        // The failure travels through the future to decode, which catches it and plans again.
        promise.set_exception(std::current_exception());
    }
}
