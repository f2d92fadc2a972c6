/*
 * Chooses and drops what looks keep for reuse. selectMatchedColor copies a key's matrix and hues
 * into use, so erasing that key later leaves those in use unchanged.
 */
#include "engine/LookCaches.h"

void LookCaches::selectMatchedColor(const std::string &key)
{
    const auto m = matchedMatrices.find(key);
    matchedMatrix = m != matchedMatrices.end() ? m->second : SaturationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto h = matchedHuesByKey.find(key);
    matchedHues = h != matchedHuesByKey.end() ? h->second : MatchedColor{};
}

void LookCaches::forgetReadings()
{
    filmMeterReading.reset();
    rawMeterReading.reset();
    printMeasurement.reset();
}

void LookCaches::forgetRefinedMatchesOf(const std::string &absolutePath)
{
    // Only entries keyed with these two mappers go; those under the bare path stay.
    for (const char *mapper : {"rtmatched2", "rtmatched3"}) {
        const std::string key = matchedColorKey(absolutePath, mapper);
        matchedCurves.erase(key);
        matchedMatrices.erase(key);
        matchedChroma.erase(key);
        matchedHuesByKey.erase(key);
    }
}
