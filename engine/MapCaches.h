#pragma once
// The maps and masks the engine makes from the loaded picture and keeps
// while it stays: the colour cells of colour-range masks, the AI mask
// planes, the framed picture, the dodge and burn map's planes, the haze
// estimate, the range map and the flash mask.

#include "engine/scene/SceneOperations.h"
#include "picture/FloatImage.h"
#include "recipe/FrameGeometry.h"
#include "recipe/LocalMask.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aitools {
struct Image;
}

// The grid of Lab colours behind colour-range masks.
struct ColourCells {
    std::string key;
    int columns = 0;
    int rows = 0;
    double exposureEV = 0;
    std::vector<float> cells; // brightness 0..100, a, b per cell
};

struct MapCaches {
    ColourCells colourCells;
    double lastExposure = 0;
    double maskExposure = 0;
    // The AI mask planes by request key, and the picture prepared for the
    // models with the key of the picture it was prepared from.
    std::map<std::string, std::vector<float>> aiMasks;
    std::string aiImageKey;
    std::shared_ptr<const aitools::Image> aiImage;
    struct Framed {
        FrameGeometry geometry;
        FloatImage image;
    };
    std::optional<Framed> framed;

    // The dodge and burn map's memory.
    struct MaskPlane {
        LocalMask key;
        std::vector<float> plane;
    };
    std::optional<std::vector<LocalMask>> lastMasks;
    double lastHighlightRecovery = 0;
    std::array<double, 4> lastFlashKey{};
    std::array<double, 4> lastRecoveryKey{};
    struct VignetteKey {
        FrameGeometry geometry;
        bool noFilm = false;
        double feather = 0;
        double midpoint = 0;
        double vignette = 0;
        bool valid = false;
    } vignetteKey;
    // Picture -2: made from the picture lent by an export.
    struct FlashCache {
        int picture = -1;
        int width = 0;
        int height = 0;
        std::array<double, 4> settings{};
        std::vector<float> plane;
    } flashMaskCache;
    struct HazeCache {
        int picture = -1;
        sceneops::Haze estimate;
    } hazeCache;
    struct RangeMapCache {
        int picture = -1;
        int width = 0;
        int height = 0;
        bool enabled = false;
        double range = 0, feather = 0, smoothness = 0;
        std::vector<float> map;
    } rangeMapCache;
    std::map<std::string, MaskPlane> maskPlanes;

    // Drops the framed picture and the dodge and burn map's planes.
    void forgetMasks();
    // Drops the AI planes and the picture prepared for the models.
    void forgetAi();
    // Drops the maps made from a picture an export lent, so that they
    // serve no other picture.
    void forgetLent();
};
