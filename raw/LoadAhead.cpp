/*
 * Hands each named database to a background job that captures its own copy of the path, so the
 * caller's strings may die before the job runs.
 */
#include "raw/LoadAhead.h"

#include "ops/lens/LensDatabase.h"
#include "platform/Jobs.h"
#include "raw/rawspeed/RawSpeedDecoder.h"

void loadDecodeDatabasesAhead(const std::string &cameraDatabase, const std::string &lensFolder)
{
    if (!cameraDatabase.empty())
        jobs::start([cameraDatabase] { loadRawSpeedCameras(cameraDatabase); });
    if (!lensFolder.empty())
        jobs::start([lensFolder] { (void)lens::LensDatabase::load(lensFolder); });
}
