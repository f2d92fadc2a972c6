// AI noise removal in the engine: decodes blended with a kept denoised
// picture, and the denoised linear DNG written beside a RAW.
//
// The Bayer-domain route of a decode runs the mosaic model inside the decode
// plan (the key's progress switch asks for it); the DNG's mosaic route runs
// the raw noise remover (standard or enhanced) on the file's own mosaic. The
// linear-RGB model is the fallback whenever a mosaic route gives nothing.

#include "ai/Denoise.h"
#include "ai/RawDenoise.h"
#include "engine/RenderEngine.h"
#include "engine/render/BayerFromRed.h"
#include "engine/render/DenoiseBlend.h"
#include "engine/render/DerivedFile.h"
#include "io/LinearDng.h"
#include "ops/detail/ColourNoise.h"
#include "raw/MosaicCache.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

bool isBayer(const DecodedPicture &p)
{
    return p.mosaic.patternSize == 2 && p.mosaic.linear.empty();
}

std::function<void(double)> progressInto(std::atomic<double> &progress)
{
    return [&progress](double fraction) { progress.store(fraction); };
}

} // namespace

DecodedPicture RenderEngine::decodeDenoised(const DecodeKey &key)
{
    DecodeKey plain = key;
    plain.aiDenoise = 0;
    plain.previewSize = 0;
    DecodedPicture p = decode(plain);

    if (denoised && !(denoised->key == plain))
        denoised.reset();
    if (!denoised) {
        progress.store(0);
        unset::Buffer<float> d;
        if (isBayer(p)) {
            try {
                DecodeKey bayer = plain;
                bayer.reportProgress = true; // the decode plan runs the mosaic model
                DecodedPicture q = decode(bayer);
                if (q.aiDenoised && q.width == p.width && q.height == p.height && q.channels == 4) {
                    d = std::move(q.pixels);
                    denoiseblend::matchBands(d, p.pixels);
                    denoiseblend::suppressImpulses(d.data(), p.width, p.height, 0.5f);
                    const Noise &noise = p.noise[1];
                    if (noise.slope > 0 || noise.offset > 0)
                        reduceColourNoise(d.data(), p.width, p.height, 4, noise, 1.0f, 4);
                }
            } catch (const std::exception &) {
                d.clear(); // falls back to the linear model
            }
        }
        if (d.empty()) {
            d = p.pixels;
            std::string error;
            const bool ok =
                aitools::denoiseLinear(d, p.width, p.height, progressInto(progress), nullptr, &error);
            progress.store(1);
            if (!ok) {
                notice =
                    QStringLiteral("AI noise removal could not run: %1").arg(QString::fromStdString(error));
                // The window shows the picture as decoded and says why; an
                // export leaves nothing out of the file it writes.
                if (exportRunning)
                    throw std::runtime_error(notice.toStdString());
                int w = p.width, h = p.height;
                denoiseblend::shrinkToLongSide(p.pixels, w, h, key.previewSize);
                p.width = w;
                p.height = h;
                return p;
            }
        }
        progress.store(1);
        denoised = DenoisedPicture{plain, std::move(d), p.width, p.height};
    }

    if (denoised->width == p.width && denoised->height == p.height)
        denoiseblend::blend(p.pixels, denoised->pixels, key.aiDenoise);
    if (key.aiDenoise > 0)
        denoiseblend::suppressImpulses(p.pixels.data(), p.width, p.height, 0.6f);
    int w = p.width, h = p.height;
    denoiseblend::shrinkToLongSide(p.pixels, w, h, key.previewSize);
    p.width = w;
    p.height = h;
    return p;
}

bool RenderEngine::writeDenoisedDng(const DecodeKey &key, int strength, const QString &target,
                                    const rawdenoise::Enhanced *enhanced, const SourceLook *shown)
{
    // Developed first, before the job's own pictures take their room.
    const QImage preview = derivedPreview(shown);
    if (enhanced) // the fallback's amount; a strength that is no number counts as 0
        strength = int(std::lround(std::max(0.0f, std::min(enhanced->strength / 0.4f, 1.0f)) * 100.0f));
    DecodeKey k = key;
    k.aiDenoise = 0;
    k.previewSize = 0;
    k.cameraProfile.clear();
    const DecodedPicture p = decode(k);
    const DecodeOptions options = decodeOptionsFor(k);
    const Matrix3 toCamera = cameraFromWorking(p, options);
    const float a = float(std::clamp(strength, 0, 100)) / 100.0f;
    progress.store(0);

    // The mosaic route: camera values from the sensor, brought to the
    // samples the plain decode's would give. Any failure falls back below.
    std::vector<float> rgb;
    int w = 0, h = 0;
    if (isBayer(p)) {
        try {
            RawMosaic mosaic = openMosaic(QFileInfo(k.path).absoluteFilePath().toStdString(), options);
            bayerframe::Cut cut;
            if (rawdenoise::supports(mosaic) && bayerframe::frameFromRed(mosaic, cut)) {
                std::string error;
                const bool ok =
                    enhanced
                        ? rawdenoise::denoiseEnhanced(mosaic, *enhanced, rgb, w, h, progressInto(progress),
                                                      nullptr, &error)
                        : rawdenoise::denoise(mosaic, a, rgb, w, h, progressInto(progress), nullptr, &error);
                if (ok)
                    bayerframe::cutBack(rgb, w, h, cut);
                // The derived file keeps its source's size, or the plain road runs.
                if (ok && w == p.width && h == p.height)
                    applyColourMatrix(rgb, toCamera * workingFromCamera(p, options));
                else
                    rgb.clear();
            }
        } catch (const std::exception &) {
            rgb.clear();
        }
    }

    const bool plainUsed = rgb.empty();
    if (plainUsed) {
        unset::Buffer<float> e = p.pixels;
        std::string error;
        const bool ok = aitools::denoiseLinear(e, p.width, p.height, progressInto(progress), nullptr, &error);
        if (!ok) {
            progress.store(1);
            throw std::runtime_error("AI noise removal could not run: " + error);
        }
        w = p.width;
        h = p.height;
        const std::size_t count = std::size_t(w) * std::size_t(h);
        rgb.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = p.pixels[i * 4 + c];
                rgb[i * 3 + c] = v + (e[i * 4 + c] - v) * a;
            }
        e = {};
        applyColourMatrix(rgb, toCamera);
    }
    progress.store(1);

    DngInfo dng = derivedDngInfo(p, options, key.path);
    if (!preview.isNull())
        dng.shown = preview;
    fitToRecordedWhite(rgb, dng, recordedWhiteOf(p, key.path));
    ExifInfo exif = derivedExifInfo(p.mosaic, key.path);
    exif.software = QStringLiteral("Halvex %1 (AI noise removal)").arg(QStringLiteral("0.11.8"));
    if (dng.cameraModel.isEmpty())
        dng.cameraModel = (exif.make + QLatin1Char(' ') + exif.model).trimmed();
    writeLinearDng(rgb, w, h, dng, exif, target);
    return plainUsed;
}
