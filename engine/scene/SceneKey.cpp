/*
 * Compares the keys of the scene's stages and hashes a sample of the picture. Each stage's match
 * calls the match of the stage before it, so a difference in an early stage also invalidates the
 * later ones.
 */
#include "engine/scene/SceneKey.h"

#include <algorithm>
#include <cstring>

bool SceneKey::matchesMended(const SceneKey &o) const
{
    return sourcePixels && o.sourcePixels && sourcePixels == o.sourcePixels &&
           sourceFloats == o.sourceFloats && sourceHash == o.sourceHash && vignetting == o.vignetting &&
           spots == o.spots && defringe == o.defringe;
}

bool SceneKey::matchesRanged(const SceneKey &o) const
{
    return matchesMended(o) && tone == o.tone && range == o.range && smartContrast == o.smartContrast;
}

bool SceneKey::matchesEffected(const SceneKey &o) const
{
    return matchesRanged(o) && clarity == o.clarity && punch == o.punch && localContrast == o.localContrast;
}

bool SceneKey::matchesKept(const SceneKey &o) const
{
    return matchesEffected(o) && colorContrast == o.colorContrast && infrared == o.infrared &&
           channelMixer == o.channelMixer && skinTone == o.skinTone && sharpening == o.sharpening;
}

bool SceneKey::matchesAllButTone(const SceneKey &o) const
{
    // With this key's own tone put into the copy, the tone comparison inside matchesKept cannot
    // fail, while the other fields are still compared.
    SceneKey copy = o;
    copy.tone = tone;
    return matchesKept(copy);
}

std::uint64_t sourceHash(const float *pixels, std::size_t n)
{
    std::uint64_t h = 0;
    if (!pixels)
        return h;
    // 5,090,000 floats give a step of 10,000 and 509 samples; below 1018 floats the step is 1 and
    // all are read.
    const std::size_t step = std::max<std::size_t>(1, n / 509);
    for (std::size_t i = 0; i < n; i += step) {
        std::uint32_t bits;
        // Hashes the bit pattern rather than the value, so even 0 and -0 differ.
        std::memcpy(&bits, pixels + i, 4);
        h = (h * 0x100000001b3ull) ^ std::uint64_t(bits);
    }
    return h;
}
