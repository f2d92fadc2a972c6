#pragma once
// Changing the data folder: the settings dialog schedules the change, the next
// start applies it, moving the caches and models before anything uses them.
//
// The move never loses a file: what cannot be moved stays where it was (with
// the folder it is in) and is reported, and a folder is never moved into a
// folder inside itself.

#include <QString>
#include <QStringList>
#include <functional>

// Receives the move's progress in thousandths of the total.
using MoveProgress = std::function<void(int permille)>;

struct MoveOutcome {
    int failedFiles = 0; // files left in the source
    QStringList notes;   // one line per problem, for the user
    bool ok() const { return failedFiles == 0 && notes.isEmpty(); }
};

// The sum of the sizes of every file under the folder, hidden ones included;
// 0 for a folder that does not exist.
qint64 folderSize(const QString &folder);

// Moves every file under source to the same place under target, counting each
// file's size into bytesHandled and reporting bytesHandled * 1000 / total.
// Where the target already has a file of that name, the source file is
// dropped only when both hold the same bytes; otherwise it is kept beside it
// as "name (2).ext" (the first free number).
// When all files moved, the source folder is removed; otherwise it stays with
// the files that could not be moved. A target inside the source (or equal to
// it) moves nothing and is reported.
MoveOutcome moveFolder(const QString &source, const QString &target, const MoveProgress &progress,
                       qint64 *bytesHandled, qint64 total);

// Remembers a folder (made absolute) to become the data folder at the next
// start, and whether that start moves the existing caches and models there.
void scheduleDataFolderMove(const QString &folder, bool move);

// Called when a move with progress begins, with the pending folder; returns
// the function that receives the progress (its last call is 1000).
using OpenMoveProgress = std::function<MoveProgress(const QString &pendingFolder)>;

// Applies a scheduled change once (both keys are removed first, so a failing
// change is not retried): makes the folder, moves "Thumbnails", "Previews",
// "QuickPreviews" and "models" into it when asked, and makes it the data
// folder. A cache folder that the pending folder lies inside is left where it
// is. Returns what went wrong, if anything.
MoveOutcome applyPendingDataFolderMove(const OpenMoveProgress &openProgress);
