#pragma once
// Writes a finished render (linear RGBA floats, rows from the top) as a 16-bit
// TIFF, a JPEG or a PNG with its Exif block. Every file goes through a save
// file: a failure leaves no partial file and any older file untouched.

#include "io/ExifInfo.h"

#include <QColorSpace>
#include <QString>

#include <string>
#include <vector>

// The export colour space of a name: "ITU-R BT.2020", "ProPhoto RGB",
// "Display P3", anything else sRGB.
QColorSpace exportColorSpace(const std::string &name);

// format 0 TIFF, 1 JPEG, anything else PNG. Throws std::runtime_error with
// "the full-resolution render did not complete" or "cannot write %1: %2".
void writeImageFile(const std::vector<float> &pixels, int width, int height, const QString &path, int format,
                    const std::string &colorSpace, const ExifInfo &info, int quality, bool dither);
