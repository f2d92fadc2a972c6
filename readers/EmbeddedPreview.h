#pragma once
// The camera's own preview of a RAW file, scaled and turned upright: for
// thumbnails, the browse view and the matching of the camera's colours.

#include <QImage>
#include <QString>

namespace thumbs {

// The largest preview the file carries, scaled to fit maxSize x maxSize;
// for maxSize 1024 and more, a preview shorter than three quarters of
// maxSize gives way to a half-size development of the RAW. Null when LibRaw
// cannot open the file or nothing usable is found. Safe on any thread.
QImage embeddedPreview(const QString &path, int maxSize);

} // namespace thumbs
