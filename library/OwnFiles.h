#pragma once
// The files a picture keeps beside it: the picture itself, its edits files
// and its XMP sidecars. No file the program writes for a picture (an export,
// an image of the window) may take the place of one of them: the RAW, the
// edits or the metadata would be gone.

#include <QString>

namespace ownfiles {

// What `target` is among the picture's own files, in words ("x.dng
// itself", "the edits file of x.dng", "the XMP sidecar of x.dng"),
// however either path is spelt (relative, "./", "..", through links, or
// another name of the same file); empty when it is none of them.
QString ownFileAt(const QString &target, const QString &picture);

} // namespace ownfiles
