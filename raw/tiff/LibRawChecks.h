#pragma once
// Checks a file passes before LibRaw 0.20 sees it. Its TIFF parser reads far
// past its buffers on some damaged directories, its lossy-DNG loader leaks
// libjpeg's state on a tile that does not decode, and it reports success on
// files cut short, leaving the missing rows unwritten. Each check gives the
// reason in plain words, or an empty text.

#include "tiff/TiffFile.h"

#include <string>

// What a file cut short reports, on every road.
inline constexpr const char *kEndsBeforeItsPicture = "the file ends before its picture does";

// Damage LibRaw's parser (open_file) does not survive.
std::string damagedForLibRawParser(const tiff::TiffFile &tiff);
// What its loaders (unpack) must not meet: picture data that runs past the end
// of the file, a tile list shorter than its grid, an opcode list that does not
// walk whole inside its own bytes, a lossy JPEG tile that does not decode.
std::string damagedForLibRawLoader(const tiff::TiffFile &tiff);

// Why a path is no picture file at all, or empty: only a regular file (or a
// link to one) is read; a pipe would block the reader, a device never end.
// Looks at the file without opening it.
std::string notARegularFile(const std::string &path);

// The checks for a file on disk, read through a mapping (no copy): the
// parser's alone, or the loader's too.
std::string damagedForLibRaw(const std::string &path, bool loader);

// Whether the file is a TIFF-based RAW or DNG, whatever its name says: a DNG
// named .jpg is read as the RAW it is, never as its small preview.
bool holdsRawPicture(const std::string &path);
