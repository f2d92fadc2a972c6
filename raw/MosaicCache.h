#pragma once
// Choosing the RAW-decoding road, and the small process-wide cache of the two
// most recently used mosaics in front of it.

#include "picture/RawMosaic.h"
#include "raw/DecodeOptions.h"

#include <memory>
#include <string>

// Reads with the road the options' decoder names ("rawspeed", "libraw"), or
// rawspeed then LibRaw. Throws std::runtime_error.
RawMosaic readMosaic(const std::string &path, const DecodeOptions &options);
// As readMosaic, served from the cache when the file is unchanged. Always the
// caller's own copy.
RawMosaic openMosaic(const std::string &path, const DecodeOptions &options);
// As openMosaic, but the cache's own record, shared rather than copied: for
// readers that only look at the samples.
std::shared_ptr<const RawMosaic> openSharedMosaic(const std::string &path, const DecodeOptions &options);
// Reads a mosaic into the cache ahead of use, keeping the picture in use as
// the most recent entry.
void preloadMosaic(const std::string &path, const DecodeOptions &options);
// Drops the cache's record of the file: a decode that nothing decodes again
// (an export's) gives its memory back.
void forgetMosaic(const std::string &path);
bool isNikonHighEfficiency(const std::string &path);
