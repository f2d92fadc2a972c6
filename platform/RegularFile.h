#pragma once
// Opening files that other programs or users may have put in the way. A
// FIFO, a socket or a device named like a sidecar, an edits file, a preset or
// a pack file would block a plain open() or read() for ever, so readers of
// such files go through here: only a regular file is opened, and the open
// itself never waits.

#include <QFile>
#include <QString>

namespace regularfile {

enum class Opened {
    Yes,        // the file is open for reading
    Missing,    // nothing by that name, or it cannot be opened
    NotRegular, // a FIFO, a socket, a device or a folder: passed over
};

// Opens `file` (whose name is set) for reading when it names a regular file.
// The check is made on the open descriptor, so the name cannot be swapped
// for a FIFO between the check and the open.
Opened openForReading(QFile &file);

// The same, and a line on standard error naming a file that was passed over
// because it is not a regular file. True when the file is open.
bool openOrSayWhy(QFile &file);

} // namespace regularfile
