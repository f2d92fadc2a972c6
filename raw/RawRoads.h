#pragma once
// The two RAW-decoding roads and the shot-data reader they share. Each road
// returns a filled RawMosaic or throws std::runtime_error with the path, ": "
// and a reason.

#include "picture/RawMosaic.h"

#include <string>

RawMosaic readWithRawSpeed(const std::string &path, const std::string &cameraDatabase);
RawMosaic readWithLibRaw(const std::string &path);
// Fills the shot data and in-camera look from LibRaw's metadata parser; a file
// LibRaw cannot open leaves them at their defaults, one too damaged for its
// parser is refused (std::runtime_error).
void readMakerLook(const std::string &path, RawMosaic &mosaic);
