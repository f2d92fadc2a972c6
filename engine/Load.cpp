// Loading a decoded picture, the perspective warp of the working picture and
// the reset of the scene that every change of the working picture makes.
#include "engine/DecodeSetup.h"
#include "engine/RenderEngine.h"
#include "platform/UnsetBuffer.h"

#include "film/gpu/FilmRenderer.h"
#include "platform/WorkerPool.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

// Takes the pixel arrays by move, so the caller's DecodedPicture is left without them. The facts
// about the shot are copied into the engine's fields, the scene is reset for the new pixels, and a
// summary of the picture is returned.
LoadedPicture RenderEngine::load(DecodedPicture &picture, const QString &newPath)
{
    colourCells = {};
    keepDenoisedOnlyOf(newPath);
    // Must run before path is replaced, as it compares the old file with the new one. Loading the
    // same file again keeps its AI masks.
    if (QFileInfo(QString::fromStdString(path)).absoluteFilePath() != QFileInfo(newPath).absoluteFilePath())
        forgetAiMasks();
    path = newPath.toStdString();

    ensureGpu();

    const RawMosaic &meta = picture.mosaic;
    // The file's own 35 mm value wins; otherwise it is focal length times crop factor, so 50 mm at
    // a crop of 1.5 gives 75. When neither is known it is 0.
    if (meta.focal35 >= 1)
        focal35 = meta.focal35;
    else if (meta.focalLength > 0 && meta.cropFactor > 0)
        focal35 = double(meta.focalLength) * double(meta.cropFactor);
    else
        focal35 = 0;

    source.width = picture.width;
    source.height = picture.height;
    source.channels = picture.channels;
    source.pixels = std::move(picture.pixels);
    source.second = std::move(picture.second);
    picture.pixels.clear();
    picture.second.clear();
    // Nothing non-finite may reach the GPU or spread through the scene.
    constexpr int kPieceFloats = 1 << 18;
    // Rounded up so that the tail gets a piece: 300000 floats at 262144 a piece make 2. An empty
    // picture makes 0.
    const int pieces = int((source.pixels.size() + kPieceFloats - 1) / kPieceFloats);
    workers::forPieces(pieces, pieces, 0, [&](int first, int last) {
        const std::size_t end = std::min(source.pixels.size(), std::size_t(last) * kPieceFloats);
        for (std::size_t i = std::size_t(first) * kPieceFloats; i < end; ++i)
            if (!std::isfinite(source.pixels[i]))
                source.pixels[i] = 0;
    });
    pristine.width = source.width;
    pristine.height = source.height;
    pristine.channels = source.channels;
    // applyPerspective warps from this copy, so each change of perspective starts from unwarped
    // pixels. It is taken after the loop above, so its pixels are finite too.
    pristine.pixels = unset::largeCopy(source.pixels);
    pristine.second = unset::largeCopy(source.second);
    // The previous picture's settings must not pass as applied to this one, because
    // applyPerspective returns early when they are equal.
    appliedPerspective = {};

    const std::string absolute = QFileInfo(newPath).absoluteFilePath().toStdString();
    forgetRefinedMatchesOf(absolute);

    colourFacts.asShotTemperature = picture.asShotTemperature;
    colourFacts.asShotTint = picture.asShotTint;
    // The crop's size where the decoder gave one, otherwise the size of the pixels held.
    const int sensorWidth = picture.cropWidth > 0 ? picture.cropWidth : picture.width;
    const int sensorHeight = picture.cropHeight > 0 ? picture.cropHeight : picture.height;
    sensorLongSide = std::max(sensorWidth, sensorHeight);
    colourFacts.cameraToWorking = picture.cameraToWorking;
    colourFacts.xyzToCamera = meta.cameraMatrix;
    colourFacts.dualIlluminant = meta.dualIlluminant;
    std::copy(picture.gains, picture.gains + 3, colourFacts.gains);
    colourFacts.cameraColour = picture.cameraColour;
    vignetting = picture.vignetting;
    vignettingPresent = picture.vignetting.found;

    fileName = QFileInfo(newPath).fileName().toStdString();

    // Runs once source holds the new pixels, since it uploads them to the film renderer.
    resetScene();
    ++pictureNumber;

    LoadedPicture loaded;
    loaded.number = pictureNumber;
    loaded.width = source.width;
    loaded.height = source.height;
    // A Model that holds its Make already ("Canon EOS Kiss X4", as a DNG's
    // Model tag may) is not given the Make twice.
    const QString make = QString::fromStdString(meta.make).trimmed();
    const QString model = QString::fromStdString(meta.model).trimmed();
    // An empty make is ruled out first, because every string starts with the empty one. The outer
    // trim removes the joining space when either part is empty.
    loaded.camera = !make.isEmpty() && model.startsWith(make, Qt::CaseInsensitive)
                        ? model
                        : (make + " " + model).trimmed();
    loaded.cameraLook = QString::fromStdString(meta.makerLook);
    if (picture.distortion.model != 0)
        loaded.lensCorrectionSource = QString::fromStdString(picture.distortion.source);
    loaded.vignettingSource = QString::fromStdString(picture.vignetting.description);
    loaded.lateralCaMeasured = picture.lateralCa.measured;
    loaded.lateralCaRed = picture.lateralCa.redCornerShift(picture.width, picture.height);
    loaded.lateralCaBlue = picture.lateralCa.blueCornerShift(picture.width, picture.height);
    loaded.notice = notice;
    loaded.asShotDamaged =
        meta.asShotNeutral[0] == 0.0f && meta.asShotNeutral[1] == 0.0f && meta.asShotNeutral[2] == 0.0f;
    // Cleared after it was copied, so that the next picture does not report it again.
    notice.clear();
    if (!loaded.camera.isEmpty()) {
        // The camera and lens facts only: the profiles offered do not depend
        // on the lens chosen.
        lens::LensQuery query;
        query.maker = meta.make;
        query.model = meta.model;
        query.lensName = meta.lens;
        query.focal = meta.focalLength;
        query.cropFactor = meta.cropFactor;
        loaded.lensNames = sceneops::lensesFor(query, appData.lensfun);
    }
    loaded.lens = QString::fromStdString(meta.lens).trimmed();
    loaded.iso = int(std::lround(meta.iso));
    loaded.aperture = meta.aperture;
    loaded.shutter = meta.shutter;
    loaded.focal = meta.focalLength;
    loaded.focal35 = meta.focal35 > 0 ? meta.focal35 : int(std::lround(focal35));
    loaded.taken = meta.timestamp;
    return loaded;
}

// Brings source in line with the geometry's perspective. The AI masks, colour cells and scene were
// made from the former pixels, so they are dropped as well.
void RenderEngine::applyPerspective(const FrameGeometry &geometry)
{
    const sceneops::Perspective settings = sceneops::perspectiveOf(geometry, focal35);
    // Equal settings leave the warped pixels and the masks as they are; without a picture there is
    // nothing to warp.
    if (settings == appliedPerspective || pristine.empty())
        return;
    appliedPerspective = settings;
    forgetAiMasks();
    unset::Buffer<float> warped;
    // When the warp fails or its size differs from the picture's, the pristine pixels are copied
    // back, which also takes away an earlier warp.
    if (sceneops::warpPerspective(geometry, pristine.pixels, pristine.width, pristine.height, focal35,
                                  warped) &&
        warped.size() == pristine.pixels.size())
        source.pixels = std::move(warped);
    else
        source.pixels = pristine.pixels;
    colourCells = {};
    resetScene();
}

// Uploads the current source, then empties what was derived from the former pixels.
void RenderEngine::resetScene()
{
    if (filmRenderer && !source.empty())
        uploadPicture(source.pixels.data(), source.width, source.height);
    SceneCaches::reset();
    LookCaches::forgetReadings();
    MapCaches::forgetMasks();
    // The renderer's map belongs to the former pixels too. forgetMasks has emptied lastMasks, so
    // the next maskLayers call does not return early and sets a new map.
    if (filmRenderer)
        filmRenderer->setDodgeBurnMap({}, 0, 0);
}
