/*
 * Empties the kept maps in three groups, each with its own occasion for being dropped.
 */
#include "engine/MapCaches.h"

#include "ai/Image.h"

void MapCaches::forgetMasks()
{
    framed.reset();
    lastMasks.reset();
    maskPlanes.clear();
}

void MapCaches::forgetAi()
{
    aiMasks.clear();
    aiImageKey.clear();
    aiImage.reset();
}

void MapCaches::forgetLent()
{
    // A reset cache has picture -1 again.
    if (hazeCache.picture == -2)
        hazeCache = {};
    if (rangeMapCache.picture == -2)
        rangeMapCache = {};
    if (flashMaskCache.picture == -2)
        flashMaskCache = {};
}
