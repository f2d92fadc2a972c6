#pragma once
// What the windowed print keeps between windows of one picture: the film
// renderer, the source box it holds, what its dodge & burn map was made
// from, the scene values of its boxes and, for detail renders, the boxes
// themselves after the CPU scene steps.

#include "ops/tone/DynRange.h"
#include "ops/tone/RangeStep.h"
#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "recipe/LocalMask.h"
#include "recipe/Recipe.h"

#include <QRect>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class FilmRenderer;

// The recipe values the scene of a box depends on. The exposure is not one:
// the film stages apply it to the box.
struct PrintSceneKey {
    double dehaze = 0;
    double clarity = 0;
    double punch = 0;
    double lensVignetting = 0;
    double colorContrast = 0;
    LocalContrast localContrast;
    double smartContrast = 0;
    MatrixRows<double> channelMixer{100, 0, 0, 0, 100, 0, 0, 0, 100};
    int infrared = 0;
    Recipe::SkinTone skinTone;
    Recipe::DynamicRange dynamicRange;
    double filmRecover = 0;
    double filmRecoverRange = 50;
    // The two dynamic-range settings as applied (they carry the exposure and
    // any matched curve) and the exposure smart contrast clips at.
    dynrange::Settings tone;
    dynrange::Settings range;
    double smartExposure = 0;
    bool noFilm = false;
    Recipe::Sharpening sharpening;
    ColorMix colorMix;
    std::vector<Spot> spots;
    Defringe defringe;
    FrameGeometry geometry;

    bool operator==(const PrintSceneKey &) const = default;
};

// The inputs of the dodge & burn map besides the masks.
struct PrintMapKey {
    double highlightRecovery = 0;
    Recipe::FlashMask flashMask;
    Recipe::FlashMask recoveryMask;
    bool preflash = false;
    double vignette = 0;
    double vignetteMidpoint = 50;
    double vignetteFeather = 50;
    bool noFilm = false;
    double exposureEV = 0;
    FrameGeometry geometry;

    bool operator==(const PrintMapKey &) const = default;
};

// The CPU scene steps a detail window runs, each on or off for the recipe.
struct PrintSceneSteps {
    bool spots = false;
    bool defringe = false;
    bool clarity = false;
    bool punch = false;
    bool localContrast = false;
    bool smart = false;
    bool colour = false;
    bool tone = false;    // dynamic range
    bool recover = false; // film recover
    bool sharpen = false;

    // Any step that needs more than the box itself: spots alone do not.
    bool reachBeyondSpots() const
    {
        return defringe || clarity || punch || localContrast || smart || colour || tone || recover || sharpen;
    }
};

// What detail windows take from the whole picture, so that every window
// agrees: the dynamic-range maps and smart contrast's range, made from the
// engine's scene copy for one picture and one set of settings.
struct WholePictureTone {
    int picture = -1;
    // The mending the maps were measured after, as the export's steps run it
    // before theirs: lens vignetting, spots and defringe.
    double lensVignetting = 0;
    std::vector<Spot> spots;
    Defringe defringe;
    dynrange::Settings tone;
    std::shared_ptr<const dynrange::Map> toneMap;
    dynrange::Settings range;
    std::shared_ptr<const dynrange::Map> rangeMap;
    dynrange::Settings rangeAfter; // the dynamic range applied before it was measured
    // The settings of the two maps that smart contrast's range was measured
    // after (default settings: that map did not apply); none before a measure.
    std::optional<std::pair<dynrange::Settings, dynrange::Settings>> smartAfter;
    dynrange::LogRange smartRange;
};

struct PrintCache {
    PrintCache();
    ~PrintCache();
    PrintCache(const PrintCache &) = delete;
    PrintCache &operator=(const PrintCache &) = delete;

    std::unique_ptr<FilmRenderer> renderer;
    QRect uploadedBox;
    std::optional<std::vector<LocalMask>> masks;
    PrintMapKey mapKey;
    PrintSceneKey sceneKey;
    bool sceneKeyValid = false;
    // A scene box: its pixels cover `within`, the box itself or the read box
    // around it that the detail steps ran on, which is kept whole rather
    // than copied out. Shared with the renderer while it reads a box that
    // fills its pixels in place.
    struct KeptBox {
        QRect box;
        QRect within;
        std::shared_ptr<unset::Buffer<float>> pixels = std::make_shared<unset::Buffer<float>>();

        std::size_t rowFloats() const { return std::size_t(within.width()) * 4; }
        float *first()
        {
            return pixels->data() + std::size_t(box.y() - within.y()) * rowFloats() +
                   std::size_t(box.x() - within.x()) * 4;
        }
    };
    std::list<KeptBox> keptBoxes; // oldest first
    std::size_t keptBytes = 0;
    WholePictureTone wholeTone;
    // Counters for tests: boxes read through the source, uploads made.
    int boxesRead = 0;
    int uploads = 0;

    // Drops the renderer and every box, key and map of the picture it printed
    // (the counters stay).
    void forgetPicture();
};
