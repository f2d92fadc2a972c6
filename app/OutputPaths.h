#pragma once
// The files and folders the command line names for the run to write: what
// can be told of them before anything starts.

#include <QString>

namespace optionchecks {

// Why a file cannot be written at path, as far as can be told before the
// work: no path, a control character in it, a name longer than a file name
// may be, a folder that does not exist, or a folder at the path itself.
// Empty when none of these holds.
QString outputFileReason(const QString &path);
// The same for an image whose format its suffix chooses: also a suffix no
// image writer of the program knows.
QString imageFileReason(const QString &path);
// The same for a folder that is made when it does not exist: no path, a
// control character, a name too long, or a file in its place.
QString outputFolderReason(const QString &path);

} // namespace optionchecks
