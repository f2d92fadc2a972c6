#include "engine/LookCaches.h"

void LookCaches::forgetReadings()
{
    filmMeterReading.reset();
    rawMeterReading.reset();
    printMeasurement.reset();
}

void LookCaches::forgetRefinedMatchesOf(const std::string &absolutePath)
{
    for (const char *mapper : {"rtmatched2", "rtmatched3"}) {
        const std::string key = matchedColorKey(absolutePath, mapper);
        matchedCurves.erase(key);
        matchedMatrices.erase(key);
        matchedChroma.erase(key);
        matchedHuesByKey.erase(key);
    }
}
