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
    const std::string key = matchedColorKey(absolutePath, toneMapper);
    if (auto found = matchedCurves.find(key); found != matchedCurves.end())
        return found->second;
    const bool timing = qEnvironmentVariableIsSet("HALVEX_TIMING");
    QByteArray sideKey;
    if (toneMapper != "rtmatched3")
        if (auto k = quickPreviewKeys.find(absolutePath); k != quickPreviewKeys.end())
            sideKey = k->second;
    const QString qpath = QString::fromStdString(absolutePath);

    if (std::optional<SavedMatchedColor> saved = loadMatchedColor(qpath, sideKey)) {
        SaturationMatrix m;
        std::copy(saved->matrix, saved->matrix + 9, m.begin());
        matchedMatrices[key] = m;
        matchedChroma[key] = {saved->chromaTarget, (m[0] - maths::lumaRed<>) / 0.7373f, 0};
        if (timing)
            std::fprintf(stderr, "matched color: kept with its quick preview\n");
        return matchedCurves[key] = matchedCurveOf(saved->curve, saved->curveValid);
    }

    QElapsedTimer timer;
    timer.start();
    const PreparedCameraJpeg jpeg = cameraJpeg(absolutePath);
    const qint64 jpegMs = timer.elapsed();
    const MatchedCurve fit =
        sceneops::fitMatchedCurve(picture.pixels.data(), picture.width, picture.height, jpeg);
    const qint64 curveMs = timer.elapsed() - jpegMs;
    if (!fit.valid) // no camera JPEG to match, or too small a one
        sceneops::recordSkipped(lookSkipped, sceneops::step::matchedColor);
    SaturationMatrix matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool huesFitted = false;
    if (toneMapper == "rtmatched3") {
        MatchedColor hues;
        if (fit.valid)
            hues =
                sceneops::fitMatchedHues(picture.pixels.data(), picture.width, picture.height, jpeg.rgb, fit);
        huesFitted = hues.valid; // valid hue corrections replace the matrix
        matchedHuesByKey[key] = std::move(hues);
    }
    if (fit.valid && !huesFitted)
        matrix = sceneops::fitMatchedMatrix(picture.pixels.data(), picture.width, picture.height, jpeg, fit);
    const double target = fit.valid ? jpeg.chromaTarget : 0.0;
    matchedMatrices[key] = matrix;
    matchedChroma[key] = {target, (matrix[0] - maths::lumaRed<>) / 0.7373f, 0};
    if (timing) {
        std::fprintf(stderr, "matched color took: jpeg %lld ms, curve %lld ms, color %lld ms\n",
                     static_cast<long long>(jpegMs), static_cast<long long>(curveMs),
                     static_cast<long long>(timer.elapsed() - jpegMs - curveMs));
        std::fprintf(
            stderr,
            "matched color: %.3f %.3f %.3f | %.3f %.3f %.3f | %.3f %.3f %.3f (jpeg %dx%d, curve %s)\n",
            double(matrix[0]), double(matrix[1]), double(matrix[2]), double(matrix[3]), double(matrix[4]),
            double(matrix[5]), double(matrix[6]), double(matrix[7]), double(matrix[8]), jpeg.rgb.width(),
            jpeg.rgb.height(), fit.valid ? "yes" : "no");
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
    if (!sideKey.isEmpty()) {
        SavedMatchedColor record;
        record.curveValid = fit.valid;
        if (fit.valid) {
            const std::array<float, 20> floats = matchedCurveFloats(fit);
            std::copy(floats.begin(), floats.end(), record.curve);
        }
        std::copy(matrix.begin(), matrix.end(), record.matrix);
        record.chromaTarget = target;
        try {
            saveMatchedColor(qpath, sideKey, record);
        } catch (...) {
            // A side file that cannot be written is only a lost cache entry.
        }
    }
    return matchedCurves[key] = fit;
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

PreparedCameraJpeg RenderEngine::cameraJpeg(const std::string &absolutePath)
{
    if (cameraJpegAhead && cameraJpegAhead->path == absolutePath) {
        // Moved out, not copied: the prepared lists are a few megabytes.
        std::future<PreparedCameraJpeg> ahead = std::move(cameraJpegAhead->jpeg);
        cameraJpegAhead.reset();
        return ahead.get();
    }
    return preparedCameraJpeg(QString::fromStdString(absolutePath));
}

void RenderEngine::useMatchedColor(const std::string &key)
{
    selectMatchedColor(key);
}
