#pragma once
// Shot data and in-camera look from LibRaw's metadata parser.

#include "picture/RawMosaic.h"
#include "raw/libraw/LibRawOpen.h"

#include <libraw/libraw.h>

#include <string>

// Copies orientation, exposure, lens, time, artist, GPS, maker notes and the
// in-camera look from an opened LibRaw object; for a camera that kept no
// result of its automatic white balance, the as-shot white becomes the mean
// white of the mosaic's picture area.
void makerLookName(LibRaw &raw, RawMosaic &mosaic);
