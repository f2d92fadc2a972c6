// The camera-matched colour of a picture: fitted once per picture and tone
// mapper against the camera's embedded JPEG, kept in memory and beside the
// quick preview (".match").
#include "engine/RenderEngine.h"
#include "ops/colour/MatchedCurve.h"

#include "io/MatchedColor.h"
#include "platform/Jobs.h"
#include "platform/ScalarMaths.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace {

// The long side the camera's JPEG is matched at.
constexpr int kMatchJpegSide = 1600;

// The camera's JPEG read and prepared for the fits (on any thread), with
// the times of both on stderr under HALVEX_TIMING.
PreparedCameraJpeg preparedCameraJpeg(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const QImage jpeg = sceneops::embeddedPreview(path, kMatchJpegSide);
    const qint64 readMs = timer.elapsed();
    PreparedCameraJpeg prepared = sceneops::prepareCameraJpeg(jpeg);
    if (qEnvironmentVariableIsSet("HALVEX_TIMING"))
        std::fprintf(stderr, "matched color picture: read %lld ms, prepared %lld ms\n",
                     static_cast<long long>(readMs), static_cast<long long>(timer.elapsed() - readMs));
    return prepared;
}

// The fits of the camera's look to a picture: its tone curve, then the hue
// corrections (rtmatched3) or the saturation matrix.
CameraMatch fittedMatch(const PreparedCameraJpeg &jpeg, const float *rgba, int width, int height,
                        const std::string &toneMapper)
{
    QElapsedTimer timer;
    timer.start();
    CameraMatch match;
    match.jpegWidth = jpeg.rgb.width();
    match.jpegHeight = jpeg.rgb.height();
    match.curve = sceneops::fitMatchedCurve(rgba, width, height, jpeg);
    match.curveMs = timer.elapsed();
    bool huesFitted = false;
    if (toneMapper == "rtmatched3") {
        MatchedColor hues;
        if (match.curve.valid)
            hues = sceneops::fitMatchedHues(rgba, width, height, jpeg.rgb, match.curve);
        huesFitted = hues.valid; // valid hue corrections replace the matrix
        match.hues = std::move(hues);
    }
    if (match.curve.valid && !huesFitted)
        match.matrix = sceneops::fitMatchedMatrix(rgba, width, height, jpeg, match.curve);
    match.target = match.curve.valid ? jpeg.chromaTarget : 0.0;
    match.colorMs = timer.elapsed() - match.curveMs;
    return match;
}

} // namespace

std::array<float, 20> matchedCurveFloats(const MatchedCurve &curve)
{
    std::array<float, 20> floats{};
    std::copy(curve.points.begin(), curve.points.end(), floats.begin());
    floats[19] = curve.scale;
    return floats;
}

MatchedCurve matchedCurveOf(const float (&floats)[20], bool valid)
{
    MatchedCurve curve;
    std::copy(floats, floats + 19, curve.points.begin());
    curve.scale = floats[19];
    curve.valid = valid;
    return curve;
}

const MatchedCurve &RenderEngine::matchCameraColor(const std::string &absolutePath, const FloatImage &picture,
                                                   const std::string &toneMapper)
{
    return finishCameraMatch(startCameraMatch(absolutePath, picture, toneMapper, false));
}

PendingCameraMatch RenderEngine::startCameraMatch(const std::string &absolutePath, const FloatImage &picture,
                                                  const std::string &toneMapper, bool beside)
{
    PendingCameraMatch pending;
    pending.key = matchedColorKey(absolutePath, toneMapper);
    pending.absolutePath = absolutePath;
    if (matchedCurves.contains(pending.key))
        return pending;
    if (toneMapper != "rtmatched3")
        if (auto k = quickPreviewKeys.find(absolutePath); k != quickPreviewKeys.end())
            pending.sideKey = k->second;
    const QString qpath = QString::fromStdString(absolutePath);

    if (std::optional<SavedMatchedColor> saved = loadMatchedColor(qpath, pending.sideKey)) {
        SaturationMatrix m;
        std::copy(saved->matrix, saved->matrix + 9, m.begin());
        matchedMatrices[pending.key] = m;
        matchedChroma[pending.key] = {saved->chromaTarget, (m[0] - maths::lumaRed<>) / 0.7373f, 0};
        if (qEnvironmentVariableIsSet("HALVEX_TIMING"))
            std::fprintf(stderr, "matched color: kept with its quick preview\n");
        matchedCurves[pending.key] = matchedCurveOf(saved->curve, saved->curveValid);
        return pending;
    }

    std::optional<std::future<PreparedCameraJpeg>> ahead = takeCameraJpegAhead(absolutePath);
    auto fitted = std::make_shared<std::promise<CameraMatch>>();
    pending.fit = fitted->get_future();
    pending.beside = beside;
    auto fit = [fitted, ahead = std::move(ahead), qpath, rgba = picture.pixels.data(), width = picture.width,
                height = picture.height, toneMapper]() mutable {
        try {
            QElapsedTimer timer;
            timer.start();
            if (ahead)
                jobs::waitFor(*ahead);
            const PreparedCameraJpeg jpeg = ahead ? ahead->get() : preparedCameraJpeg(qpath);
            const qint64 jpegMs = timer.elapsed();
            CameraMatch match = fittedMatch(jpeg, rgba, width, height, toneMapper);
            match.jpegMs = jpegMs;
            // The render waiting for the match goes on now: freeing the
            // prepared picture's megabytes, which follows, took it several
            // milliseconds on a busy machine.
            fitted->set_value(std::move(match));
        } catch (...) {
            fitted->set_exception(std::current_exception());
        }
    };
    if (beside)
        jobs::startNow([task = std::make_shared<decltype(fit)>(std::move(fit))] { (*task)(); });
    else
        fit();
    return pending;
}

const MatchedCurve &RenderEngine::finishCameraMatch(PendingCameraMatch &&pending)
{
    const std::string &key = pending.key;
    if (!pending.fit.valid())
        return matchedCurves[key];
    jobs::waitFor(pending.fit);
    const CameraMatch match = pending.fit.get();
    if (match.hues)
        matchedHuesByKey[key] = *match.hues;
    const SaturationMatrix &matrix = match.matrix;
    matchedMatrices[key] = matrix;
    matchedChroma[key] = {match.target, (matrix[0] - maths::lumaRed<>) / 0.7373f, 0};
    if (qEnvironmentVariableIsSet("HALVEX_TIMING")) {
        std::fprintf(stderr, "matched color took: jpeg %lld ms, curve %lld ms, color %lld ms\n", match.jpegMs,
                     match.curveMs, match.colorMs);
        std::fprintf(
            stderr,
            "matched color: %.3f %.3f %.3f | %.3f %.3f %.3f | %.3f %.3f %.3f (jpeg %dx%d, curve %s)\n",
            double(matrix[0]), double(matrix[1]), double(matrix[2]), double(matrix[3]), double(matrix[4]),
            double(matrix[5]), double(matrix[6]), double(matrix[7]), double(matrix[8]), match.jpegWidth,
            match.jpegHeight, match.curve.valid ? "yes" : "no");
        if (auto h = matchedHuesByKey.find(key); h != matchedHuesByKey.end()) {
            std::fprintf(stderr, "camera hues (%s):", h->second.valid ? "found" : "none");
            for (int b = 0; b < 64; ++b)
                std::fprintf(stderr, "%s[%.2f %+.2f %.2f]", b % 16 == 0 ? "\n  " : " ",
                             double(h->second.table[std::size_t(b)].chromaGain),
                             double(h->second.table[std::size_t(b)].hueShift),
                             double(h->second.table[std::size_t(b)].lightnessGain));
            std::fprintf(stderr, "\n");
        }
    }
    if (!pending.sideKey.isEmpty()) {
        SavedMatchedColor record;
        record.curveValid = match.curve.valid;
        if (match.curve.valid) {
            const std::array<float, 20> floats = matchedCurveFloats(match.curve);
            std::copy(floats.begin(), floats.end(), record.curve);
        }
        std::copy(matrix.begin(), matrix.end(), record.matrix);
        record.chromaTarget = match.target;
        std::function<void()> write = [path = QString::fromStdString(pending.absolutePath),
                                       sideKey = pending.sideKey, record] {
            try {
                saveMatchedColor(path, sideKey, record);
            } catch (...) {
                // A side file that cannot be written is only a lost cache entry.
            }
        };
        // A render waits for nothing but the match itself: its side file is
        // written with the open's other cache entries once the render ends.
        if (pending.beside)
            heldCacheWrites.push_back(std::move(write));
        else
            write();
    }
    return matchedCurves[key] = match.curve;
}

void RenderEngine::readCameraJpegAhead(const DecodeKey &key, const std::string &absolutePath,
                                       const std::string &toneMapper)
{
    if (!key.noFilm || (cameraJpegAhead && cameraJpegAhead->path == absolutePath))
        return;
    // A tone mapper that never matches the camera needs no JPEG. Whether
    // "pure" and "pure2" match (the auto-matched curve) is not known here:
    // those read ahead.
    Recipe matching;
    matching.toneMapper = toneMapper;
    matching.rawAutoMatch = true;
    if (!usesMatchedColor(matching))
        return;
    // A match known for this tone mapper needs no JPEG.
    if (matchedCurves.contains(matchedColorKey(absolutePath, toneMapper)))
        return;
    // Reading, scaling and measuring the JPEG takes a few hundred
    // milliseconds that the first picture would otherwise wait for after the
    // decode; only the rendering's side of the fits is left for then.
    const QString path = QString::fromStdString(absolutePath);
    cameraJpegAhead =
        CameraJpegAhead{absolutePath, jobs::startedNow([path] { return preparedCameraJpeg(path); })};
}

std::optional<std::future<PreparedCameraJpeg>>
RenderEngine::takeCameraJpegAhead(const std::string &absolutePath)
{
    if (!cameraJpegAhead || cameraJpegAhead->path != absolutePath)
        return std::nullopt;
    // Moved out, not copied: the prepared lists are a few megabytes.
    std::future<PreparedCameraJpeg> ahead = std::move(cameraJpegAhead->jpeg);
    cameraJpegAhead.reset();
    return ahead;
}

PreparedCameraJpeg RenderEngine::cameraJpeg(const std::string &absolutePath)
{
    if (std::optional<std::future<PreparedCameraJpeg>> ahead = takeCameraJpegAhead(absolutePath)) {
        jobs::waitFor(*ahead);
        return ahead->get();
    }
    return preparedCameraJpeg(QString::fromStdString(absolutePath));
}

void RenderEngine::useMatchedColor(const std::string &key)
{
    selectMatchedColor(key);
}
