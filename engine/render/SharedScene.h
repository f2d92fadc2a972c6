#pragma once
// What the passes of a layered export share: the picture decoded and mended
// (perspective, spots, lens vignetting) once, and the scene of its first
// pass (the base look), so that a mask's own look costs what it changes and
// not a whole export. A pass takes the scene only when its recipe reads the
// scene steps the same way; any other pass runs them on a copy of the
// mended picture.

#include "engine/scene/ToneSettings.h"
#include "ops/lens/Vignetting.h"
#include "ops/tone/DynRange.h"
#include "picture/FloatImage.h"
#include "picture/RawMosaic.h"
#include "raw/DecodeKey.h"
#include "recipe/Recipe.h"

#include <string>
#include <vector>

namespace sharedscene {

// The recipe's values the mending reads.
struct MendKey {
    FrameGeometry geometry;
    std::vector<Spot> spots;
    double lensVignetting = 0;

    bool operator==(const MendKey &) const = default;
};

// The values the scene steps after the mending read. The tone settings are
// taken without the camera match, which the picture and the tone mapper fix.
struct SceneKey {
    MendKey mend;
    Defringe defringe;
    bool noFilm = false;
    std::string toneMapper;
    bool rawAutoMatch = false;
    double digitalHighlights = 0;
    ToneSettings tone;
    ToneSettings range;
    double smartContrast = 0;
    double exposureEV = 0;
    double clarity = 0;
    double punch = 0;
    LocalContrast localContrast;
    int infrared = 0;
    MatrixRows<double> channelMixer{100, 0, 0, 0, 100, 0, 0, 0, 100};
    Recipe::SkinTone skinTone;
    double colorContrast = 0;
    Recipe::Sharpening sharpening;

    bool operator==(const SceneKey &) const = default;
};

// The values the dodge & burn map of a recipe whose masks read nothing of
// the picture is made from (mapFromShapesAlone), with the map's size.
struct MapKey {
    std::vector<LocalMask> masks;
    double vignette = 0;
    double vignetteMidpoint = 0;
    double vignetteFeather = 0;
    FrameGeometry geometry;
    bool noFilm = false;
    int width = 0;
    int height = 0;

    bool operator==(const MapKey &) const = default;
};

MendKey mendKeyOf(const Recipe &recipe);
SceneKey sceneKeyOf(const Recipe &recipe);
MapKey mapKeyOf(const Recipe &recipe, int width, int height);
// Whether the dodge & burn map comes from the masks' shapes and the recipe
// alone: no mask whose plane reads the picture (masks::readsPicture), no
// highlight layer or highlight recovery, no flash mask.
bool mapFromShapesAlone(const Recipe &recipe);

// A picture as an export pass starts from it, with the facts the file keeps.
struct PassPicture {
    FloatImage picture;
    RawMosaic metadata;
    lens::Vignetting vignetting;
};

struct Store {
    // The picture mended, for the key decoded and the mending's values.
    DecodeKey key;
    MendKey mendKey;
    PassPicture mended;
    bool hasMended = false;
    // Whether the mended picture's pixels are kept: not when every pass
    // after the first takes its scene, which then holds all they read of
    // it (its facts are kept all the same).
    bool keepMended = true;
    // The scene of the first pass, and for which values; kept only while
    // some pass still to come reads it.
    SceneKey sceneKey;
    FloatImage scene;
    bool hasScene = false;
    bool keepScene = true;
    // The dodge & burn map every pass prints with when it reads nothing of
    // the picture (a stroke at the budget's end takes seconds to draw).
    MapKey mapKey;
    std::vector<float> dodgeBurn;
    bool hasMap = false;
    // What the local tone mapping keeps of the mended picture (its grid and
    // box-meaned log luminance), made when a pass first needs it: every
    // layer's tone map and gains read it, whatever their settings.
    dynrange::LocalSource toneSource;
    bool hasToneSource = false;

    // The scene goes, and no pass keeps it again: none to come reads it.
    void dropScene()
    {
        keepScene = false;
        hasScene = false;
        scene = FloatImage();
    }
};

// A copy of a picture, made on the pool.
FloatImage copyOf(const FloatImage &picture);

} // namespace sharedscene
