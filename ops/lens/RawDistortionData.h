#pragma once
// Readers of the distortion data that cameras and DNG converters write into
// RAW files. Each fills a fresh Distortion and answers whether it found usable
// data; nothing is reported.

#include "ops/lens/Distortion.h"
#include "ops/lens/LensQuery.h"
#include "ops/lens/Tiff.h"

namespace lens {

bool readDngWarp(const Tiff &tiff, const LensQuery &query, int width, int height, double h, float c,
                 Distortion &d);
bool readNikon(const Tiff &tiff, const LensQuery &query, int width, int height, double h, float c,
               Distortion &d);
bool readSony(const Tiff &tiff, const LensQuery &query, int width, int height, double h, float c,
              Distortion &d);
bool readPanasonic(const Tiff &tiff, const LensQuery &query, int width, int height, double h, float c,
                   Distortion &d);
bool readOlympus(const Tiff &tiff, const LensQuery &query, int width, int height, double h, float c,
                 Distortion &d);
bool readFujifilm(const tiff::ByteSource &source, double h, Distortion &d);

// The readers of TIFF-structured files, in the order they are asked.
using FileDataReader = bool (*)(const Tiff &, const LensQuery &, int, int, double, float, Distortion &);
inline constexpr FileDataReader kFileDataReaders[] = {readDngWarp, readNikon, readSony, readPanasonic,
                                                      readOlympus};

} // namespace lens
