#pragma once
// Writes a finished render (linear RGBA floats, rows from the top) as a 16-bit
// TIFF, a JPEG or a PNG with its Exif block. Every file goes through a save
// file: a failure leaves no partial file and any older file untouched.

#include "io/ExifInfo.h"
#include "io/JpegRows.h"

#include <QColorSpace>
#include <QString>

#include <functional>
#include <span>
#include <string>
#include <vector>

// format 0 TIFF, 1 JPEG, anything else PNG. colorSpace names the output
// space (its transfer curve: gamma 1.8 for "ProPhoto RGB", else sRGB's) and
// space is the profile the file carries (the engine's colorSpaceNamed of
// that name). Throws std::runtime_error with "the full-resolution render did
// not complete" or "cannot write %1: %2".
void writeImageFile(std::span<const float> pixels, int width, int height, const QString &path, int format,
                    const std::string &colorSpace, const QColorSpace &space, const ExifInfo &info,
                    int quality, bool dither);

// writeImageFile's JPEG of a picture whose rows `produce` hands to the
// writer as they are made (jpegrows::Writer::addRows), so that their
// compression overlaps the making. What produce throws goes through as it
// is; the rest fails as writeImageFile does.
void writeJpegFrom(const std::function<void(jpegrows::Writer &)> &produce, int width, int height,
                   const QString &path, const std::string &colorSpace, const QColorSpace &space,
                   const ExifInfo &info, int quality, bool dither);
