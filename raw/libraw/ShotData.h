#pragma once
// Shot data and in-camera look from LibRaw's metadata parser.

#include "picture/RawMosaic.h"

#include <libraw/libraw.h>

#include <string>

// LibRaw's open_file; the path is UTF-8, which LibRaw takes as is on Linux.
// A file its parser must not see (LibRawChecks.h) is refused first: throws
// std::runtime_error with the path and the reason.
int openWithLibRaw(LibRaw &raw, const std::string &path);
// Copies orientation, exposure, lens, time, artist, GPS, maker notes and the
// in-camera look from an opened LibRaw object.
void makerLookName(LibRaw &raw, RawMosaic &mosaic);
