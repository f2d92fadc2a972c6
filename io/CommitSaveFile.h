#pragma once
// Commits a save file so that a failure of its final flush is not lost:
// Qt 6.4's QSaveFile::commit() drops the error of its own flush, and would
// replace the old file with a cut-short one on a full disk.

#include <QSaveFile>
#include <QString>

// Flushes, then commits. Returns an empty text when the file replaced its
// target whole, else the reason (the temporary file is then dropped and the
// target left as it was).
QString commitWhole(QSaveFile &file);

// The file's last error in plain words for a message: a full disk reads "no
// space left on the disk" rather than the system's or Qt's own text, and an
// error Qt could not name reads "the file could not be written". Call it
// right after the failed write, with errno cleared before the writes: a
// short write leaves no error in Qt, only in errno.
QString plainFileError(const QFileDevice &file);
