// The camera-matched colour of a picture: fitted once per picture and tone
// mapper against the camera's embedded JPEG, kept in memory and beside the
// quick preview (".match").
#include "engine/RenderEngine.h"

#include "io/MatchedColor.h"

#include <QElapsedTimer>

#include <cstdio>

MatchedCurve RenderEngine::matchCameraColor(const std::string &absolutePath, const FloatImage &picture,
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
        std::array<float, 9> m;
        std::copy(saved->matrix, saved->matrix + 9, m.begin());
        matchedMatrices[key] = m;
        matchedChroma[key] = {saved->chromaTarget, (m[0] - 0.2627f) / 0.7373f, 0};
        if (timing)
            std::fprintf(stderr, "matched color: kept with its quick preview\n");
        MatchedCurve curve;
        std::copy(saved->curve, saved->curve + 20, curve.curve.begin());
        curve.valid = saved->curveValid;
        matchedCurves[key] = curve;
        return curve;
    }

    QElapsedTimer timer;
    timer.start();
    const QImage jpeg = sceneops::embeddedPreview(qpath, 1600);
    const qint64 jpegMs = timer.elapsed();
    const sceneops::MatchedFit fit =
        sceneops::fitMatchedCurve(picture.pixels.data(), picture.width, picture.height, jpeg);
    const qint64 curveMs = timer.elapsed() - jpegMs;
    if (!fit.curveValid) // no camera JPEG to match, or too small a one
        sceneops::recordSkipped(lookSkipped, sceneops::step::matchedColor);
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool huesFitted = false;
    if (toneMapper == "rtmatched3") {
        MatchedColor hues;
        if (fit.curveValid) {
            sceneops::MatchedHueFit made =
                sceneops::fitMatchedHues(picture.pixels.data(), picture.width, picture.height, jpeg, fit);
            hues.valid = made.valid;
            hues.bins = made.bins;
            hues.gridWidth = made.gridWidth;
            hues.gridHeight = made.gridHeight;
            hues.pictureLab = std::move(made.pictureLab);
            hues.cameraLab = std::move(made.cameraLab);
            hues.weights = std::move(made.weights);
        }
        huesFitted = hues.valid; // valid hue corrections replace the matrix
        matchedHuesByKey[key] = std::move(hues);
    }
    if (fit.curveValid && !huesFitted)
        matrix = sceneops::fitMatchedMatrix(picture.pixels.data(), picture.width, picture.height, jpeg, fit);
    const double target = fit.curveValid ? sceneops::jpegChromaTarget(jpeg) : 0.0;
    matchedMatrices[key] = matrix;
    matchedChroma[key] = {target, (matrix[0] - 0.2627f) / 0.7373f, 0};
    if (timing) {
        std::fprintf(stderr, "matched color took: jpeg %lld ms, curve %lld ms, color %lld ms\n",
                     static_cast<long long>(jpegMs), static_cast<long long>(curveMs),
                     static_cast<long long>(timer.elapsed() - jpegMs - curveMs));
        std::fprintf(
            stderr,
            "matched color: %.3f %.3f %.3f | %.3f %.3f %.3f | %.3f %.3f %.3f (jpeg %dx%d, curve %s)\n",
            double(matrix[0]), double(matrix[1]), double(matrix[2]), double(matrix[3]), double(matrix[4]),
            double(matrix[5]), double(matrix[6]), double(matrix[7]), double(matrix[8]), jpeg.width(),
            jpeg.height(), fit.curveValid ? "yes" : "no");
        if (auto h = matchedHuesByKey.find(key); h != matchedHuesByKey.end()) {
            std::fprintf(stderr, "camera hues (%s):", h->second.valid ? "found" : "none");
            for (int b = 0; b < 64; ++b)
                std::fprintf(stderr, "%s[%.2f %+.2f %.2f]", b % 16 == 0 ? "\n  " : " ",
                             double(h->second.bins[std::size_t(b) * 3]),
                             double(h->second.bins[std::size_t(b) * 3 + 1]),
                             double(h->second.bins[std::size_t(b) * 3 + 2]));
            std::fprintf(stderr, "\n");
        }
    }
    if (!sideKey.isEmpty()) {
        SavedMatchedColor record;
        record.curveValid = fit.curveValid;
        if (fit.curveValid)
            std::copy(fit.curve.begin(), fit.curve.end(), record.curve);
        std::copy(matrix.begin(), matrix.end(), record.matrix);
        record.chromaTarget = target;
        try {
            saveMatchedColor(qpath, sideKey, record);
        } catch (...) {
            // A side file that cannot be written is only a lost cache entry.
        }
    }
    MatchedCurve curve{fit.curve, fit.curveValid};
    matchedCurves[key] = curve;
    return curve;
}

void RenderEngine::useMatchedColor(const std::string &key)
{
    if (auto m = matchedMatrices.find(key); m != matchedMatrices.end())
        matchedMatrix = m->second;
    if (auto h = matchedHuesByKey.find(key); h != matchedHuesByKey.end())
        matchedHues = h->second;
}
