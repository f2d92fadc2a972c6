#pragma once
// A RAW file developed small through the program's own RAW road, for the
// thumbnail of a file that carries no preview of its own and that LibRaw
// cannot develop (a GoPro VC-5 DNG, say).

#include <QImage>
#include <QString>

namespace rawthumbs {

// Developed at about maxSize on the long side, as-shot white, upright, in
// sRGB with the brightest 1 % of the picture at white. Null when the file
// cannot be developed. Safe on any thread.
QImage developedThumbnail(const QString &path, int maxSize, const QString &camerasXml,
                          const QString &cameraColourTable);

} // namespace rawthumbs
