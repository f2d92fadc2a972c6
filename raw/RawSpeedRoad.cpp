/*
 * Joins RawSpeed's pixels and LibRaw's shot data in one mosaic.
 */
#include "raw/RawRoads.h"
#include "raw/rawspeed/RawSpeedDecoder.h"
#include "raw/tiff/LibRawChecks.h"

#include <stdexcept>

RawMosaic readWithRawSpeed(const std::string &path, const std::string &cameraDatabase)
{
    if (const std::string reason = notARegularFile(path); !reason.empty())
        throw std::runtime_error(path + ": " + reason);
    RawMosaic mosaic = readRawSpeedPixels(path, cameraDatabase);
    // Fills in the mosaic just decoded, so a throw here discards its pixels too.
    readMakerLook(path, mosaic);
    return mosaic;
}
