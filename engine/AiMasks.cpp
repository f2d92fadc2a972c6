// AI mask planes: a mask layer of an AI kind becomes a coverage plane made by
// the AI tools from the picture prepared once for them, kept per request so
// that each model runs once for a picture, kind, size and set of clicks.

#include "ai/Image.h"
#include "ai/ObjectMask.h"
#include "ai/SegmentationMasks.h"
#include "engine/RenderEngine.h"

#include <cstdio>
#include <stdexcept>

namespace {

std::string requestKey(const LocalMask &layer, int width, int height, const std::string &pictureKey)
{
    std::string key =
        pictureKey + "|" + layer.aiKind + "|" + std::to_string(width) + "x" + std::to_string(height);
    if (layer.aiKind == "object")
        for (std::size_t i = 0; i < layer.points.size(); ++i) {
            char click[96];
            const int label = i < layer.labels.size() ? layer.labels[i] : 1;
            std::snprintf(click, sizeof click, "|%f,%f,%d", layer.points[i].x, layer.points[i].y, label);
            key += click;
        }
    return key;
}

} // namespace

const std::vector<float> *RenderEngine::aiMask(const LocalMask &layer, int width, int height,
                                               const FloatImage *picture, const std::string &pictureKey)
{
    // An object mask waits for its first click: no plane yet, and nothing
    // has failed.
    if (layer.aiKind == "object" && layer.points.empty())
        return nullptr;
    const std::string key = requestKey(layer, width, height, pictureKey);
    if (const auto found = aiMasks.find(key); found != aiMasks.end())
        return &found->second;
    if (!picture || picture->empty() || picture->channels < 3 || width <= 0 || height <= 0)
        return nullptr;

    if (aiImageKey != pictureKey || !aiImage) {
        const std::size_t pixels = picture->pixelCount();
        if (picture->pixels.size() < pixels * std::size_t(picture->channels))
            return nullptr;
        std::vector<float> rgba;
        const float *four = picture->pixels.data();
        if (picture->channels != 4) {
            rgba.resize(pixels * 4);
            for (std::size_t i = 0; i < pixels; ++i) {
                const float *from = picture->pixels.data() + i * std::size_t(picture->channels);
                rgba[i * 4] = from[0];
                rgba[i * 4 + 1] = from[1];
                rgba[i * 4 + 2] = from[2];
                rgba[i * 4 + 3] = 1.0f;
            }
            four = rgba.data();
        }
        aiImage = std::make_shared<const aitools::Image>(
            aitools::prepareImage(four, picture->width, picture->height, 1600));
        aiImageKey = pictureKey;
    }

    std::string error;
    aitools::Image plane;
    if (layer.aiKind == "people") {
        plane = aitools::peopleMask(*aiImage, width, height, &error);
    } else if (layer.aiKind == "sky") {
        plane = aitools::skyMask(*aiImage, width, height, &error);
    } else if (layer.aiKind == "subject") {
        plane = aitools::subjectMask(*aiImage, width, height, &error);
    } else if (layer.aiKind == "object") {
        std::vector<aitools::ObjectPoint> clicks;
        for (std::size_t i = 0; i < layer.points.size(); ++i)
            clicks.push_back(
                {layer.points[i].x, layer.points[i].y, i >= layer.labels.size() || layer.labels[i] != 0});
        plane = aitools::objectMask(*aiImage, clicks, width, height, &error);
    }

    if (plane.values.size() != std::size_t(width) * std::size_t(height)) {
        notice = QStringLiteral("The AI mask could not be made: %1").arg(QString::fromStdString(error));
        // The window shows the picture without it and says why; an export
        // leaves nothing out of the file it writes.
        if (exportRunning)
            throw std::runtime_error(notice.toStdString());
        return nullptr;
    }
    if (aiMasks.size() > 32)
        aiMasks.clear();
    return &(aiMasks[key] = std::move(plane.values));
}

void RenderEngine::forgetAiMasks()
{
    forgetAi();
}
