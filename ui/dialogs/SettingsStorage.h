#pragma once
// The Storage group's work outside the dialog: measuring the two caches in
// the background, and judging a folder chosen to hold the cache.

#include <QString>

class QLabel;

// Measure on the global thread pool, then set the label, unless it is gone by then.
void showQuickPreviewSize(QLabel *label);
void showThumbnailCacheSize(QLabel *label);
// Bytes as whole megabytes of 1,048,576 bytes, rounded.
QString megabytesText(qint64 bytes);

namespace cachefolder {

// The root of a mounted file system: the "drive" of another disk.
bool isDriveRoot(const QString &folder);
// Holds this program's cache: its Thumbnails folder with the program's mark.
bool isCacheFolder(const QString &folder);
// inner is below outer (not equal to it).
bool liesInside(const QString &inner, const QString &outer);

enum class Step {
    Nothing,     // the cache folder itself: nothing changes
    Take,        // take `folder` without asking
    AskOwnFolder // the folder holds other things: offer `proposal` inside it
};
struct Judgement {
    Step step = Step::Nothing;
    QString folder;   // absolute
    QString proposal; // "Halvex Cache" inside the chosen folder
};
Judgement judge(const QString &chosen, const QString &current);

} // namespace cachefolder
