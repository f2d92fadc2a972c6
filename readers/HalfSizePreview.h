#pragma once
// The slowest road to a preview: the RAW itself developed at half size.

#include <QImage>

class LibRaw;

namespace thumbs {

// What the file's own tags say of LibRaw's development of it.
struct HalfSizeFacts {
    // LibRaw 0.20 reads a DNG's half-float samples as integers: its
    // development of them shows another picture.
    bool readable = true;
    // A damaged as-shot white (a DNG's AsShotNeutral) gives way to the
    // camera's daylight white, as in the program's own development.
    bool cameraWhite = true;
};
HalfSizeFacts halfSizeFactsOf(const uchar *data, qint64 size);

// raw has its file open. Develops it at half size (camera white balance
// where the facts allow it, 8 bits, linear interpolation; its level the
// same under any white) and scales the
// result so that its long side is maxSize (smaller developments are
// enlarged). Null when LibRaw cannot develop the file (or would misread it)
// or gives anything but 8-bit RGB. Comes out upright.
QImage halfSizeRawPreview(LibRaw &raw, int maxSize, const HalfSizeFacts &facts = {});

} // namespace thumbs
