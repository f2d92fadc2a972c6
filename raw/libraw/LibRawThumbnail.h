#pragma once
// Whether LibRaw 0.20 can unpack the thumbnail it chose without harm. Its
// unpack_thumb trusts the file's description of it: a bitmap stored as colour
// planes is read at its stated length times its colours into a buffer of width
// x height x colours, one gathered from strips is read strip by strip with no
// bound on the total, and a 16-bit one is handed out at its stated length from
// a buffer of width x height x colours. A damaged entry then overflows the
// heap with bytes the file chooses. Checked after open_file, before
// unpack_thumb.

#include <libraw/libraw.h>

#include <string>

// Why the thumbnail must not be unpacked, or an empty text when it may (also
// when there is none: unpack_thumb says so itself).
std::string damagedLibRawThumbnail(LibRaw &raw);
