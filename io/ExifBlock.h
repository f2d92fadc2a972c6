#pragma once
// Turns ExifInfo into the entries of IFD0, the Exif directory and the GPS
// directory, and wraps them into the TIFF structure of a JPEG or PNG Exif block.

#include "io/ExifInfo.h"
#include "io/TiffDirectory.h"

struct ExifIfds {
    IfdDirectory ifd0; // picture-description entries for IFD0
    IfdDirectory exif;
    IfdDirectory gps; // empty when no position is written
};

ExifIfds exifIfd(const ExifInfo &info, int width, int height, bool srgb);

// The resolution of a JPEG written without one.
inline constexpr int kDefaultJpegDpi = 72;

// A complete little-endian TIFF structure with IFD0 at offset 8.
QByteArray tiffContainer(const ExifInfo &info, int width, int height, bool srgb, bool jpeg);
