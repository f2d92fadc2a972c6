#include "raw/RawRoads.h"
#include "raw/rawspeed/RawSpeedDecoder.h"

RawMosaic readWithRawSpeed(const std::string &path, const std::string &cameraDatabase)
{
    RawMosaic mosaic = readRawSpeedPixels(path, cameraDatabase);
    readMakerLook(path, mosaic);
    return mosaic;
}
