#pragma once
// A picture file's Exif orientation as its decode applies it, read from its
// tags alone (no pixels): for the readers of older edits files, whose
// positions may lie in the picture as stored.

#include <QString>

// 1 to 8: LibRaw's parser for the files it opens, else IFD0's Orientation
// tag of a TIFF-based file; 1 when neither tells.
int pictureOrientation(const QString &path);
