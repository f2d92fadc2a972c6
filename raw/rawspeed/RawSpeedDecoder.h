#pragma once
// The one place that talks to rawspeed. Its headers stay inside the .cpp: they
// use generic folder names (common/, io/) that must not leak into the program.

#include "picture/RawMosaic.h"

#include <string>

// Reads the pixels, levels, pattern and camera colour of a RAW file with
// rawspeed (the shot data is not filled here). Throws std::runtime_error with
// the path, ": " and a reason.
RawMosaic readRawSpeedPixels(const std::string &path, const std::string &cameraDatabase);

// Loads the camera database ahead of the first decode that needs it (reading
// it is a serial step of a few tens of milliseconds); a database that cannot
// be read is left for that decode to report.
void loadRawSpeedCameras(const std::string &databasePath);

// rawspeed prefixes each message with the C++ signature and line of the
// function that threw ("virtual … rawspeed::RawParser::getDecoder(…), line
// 46: "), nested messages each with their own: only the words are kept.
std::string plainRawSpeedMessage(const std::string &message);
