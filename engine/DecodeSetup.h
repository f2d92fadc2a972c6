#pragma once
// Pieces of the decode that are decided without the device: the file's
// last-write time as planning ahead and decode both read it, and where a RAW
// decode runs.

#include <QString>

#include <cstdint>
#include <optional>

namespace decodesetup {

// The file's last-write time in nanoseconds (following links), or nothing
// when the file cannot be read.
std::optional<std::int64_t> lastWriteTime(const QString &path);

// A RAW decode needs width x height x 160 bytes of the GPU; it runs on the
// CPU when the free memory is known and 80 % of it is less than that, or
// when the file holds linear RGB (no colour-filter pattern).
bool decodesOnCpu(std::int64_t width, std::int64_t height, std::int64_t freeBytes, bool hasPattern);

// The shift in pixels of one colour (0 red, 1 blue) of a lateral-CA model at
// the corner of the frame, where the radius is 1: the sum of its two terms.
double lateralCaAtCorner(const double coefficients[4], int colour);

} // namespace decodesetup
