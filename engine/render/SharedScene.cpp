#include "engine/render/SharedScene.h"

#include "ops/tone/SettingsFill.h"
#include "recipe/MaskEffect.h"

#include <algorithm>

namespace sharedscene {

MendKey mendKeyOf(const Recipe &r)
{
    return MendKey{r.frameGeometry, r.spots, r.lensVignetting};
}

SceneKey sceneKeyOf(const Recipe &r)
{
    SceneKey k;
    k.mend = mendKeyOf(r);
    k.defringe = r.defringe;
    k.noFilm = r.noFilm;
    k.toneMapper = r.toneMapper;
    k.rawAutoMatch = r.rawAutoMatch;
    k.digitalHighlights = r.digital.highlights;
    k.tone = dynrange::mainSettings(r);
    k.range = dynrange::filmRecoverSettings(r).value_or(ToneSettings{});
    k.smartContrast = r.dynamicRange.smartContrast;
    k.exposureEV = r.exposureEV;
    k.clarity = r.clarity;
    k.punch = r.punch;
    k.localContrast = r.localContrast;
    k.infrared = r.infrared;
    k.channelMixer = r.channelMixer;
    k.skinTone = r.skinTone;
    k.colorContrast = r.colorContrast;
    k.sharpening = r.sharpening;
    return k;
}

MapKey mapKeyOf(const Recipe &r, int width, int height)
{
    return MapKey{r.masks, r.vignette, r.vignetteMidpoint, r.vignetteFeather, r.frameGeometry, r.noFilm,
                  width,   height};
}

bool mapFromShapesAlone(const Recipe &r)
{
    const bool masksRead = std::any_of(r.masks.begin(), r.masks.end(), [](const LocalMask &m) {
        return masks::readsPicture(m) || m.isHighlightLayer();
    });
    return !masksRead && r.highlightRecovery == 0 && !(r.flashMask.enabled && r.preflashExposure > 0);
}

FloatImage copyOf(const FloatImage &picture)
{
    FloatImage copy;
    copy.width = picture.width;
    copy.height = picture.height;
    copy.channels = picture.channels;
    copy.pixels = unset::largeCopy(picture.pixels);
    return copy;
}

} // namespace sharedscene
