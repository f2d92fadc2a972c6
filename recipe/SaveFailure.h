#pragma once
// Why a file cannot be written into a folder, in plain words: the save
// file's own error says "Unknown error" for a full disk and "No such file
// or directory" for a folder that cannot be made.

#include <QString>

namespace savefailure {

// Why the folder cannot take a file of `bytes` bytes now ("the disk is
// full", "the folder … cannot be written", "the folder … cannot be made"),
// or an empty text when nothing stands in the way that can be seen.
QString cannotTake(const QString &folder, qint64 bytes);
// The same, else `otherwise` (the save file's own error).
QString cause(const QString &folder, qint64 bytes, const QString &otherwise = {});

// A device's own error text, or the system's words for `error` where that
// text says nothing ("Unknown error", or empty).
QString plainly(const QString &deviceError, int error);

} // namespace savefailure
