#pragma once
// What tells one file at a path from another put there later (a copy made
// under the name of a deleted picture): its size, its modification time and
// when it was made, where the file system records that.

#include <QString>

namespace thumbs {

struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0; // ms since the epoch
    qint64 born = 0;     // ms since the epoch; 0 where unknown

    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file now; size -1 when there is none.
FileStamp fileStamp(const QString &path);

} // namespace thumbs
