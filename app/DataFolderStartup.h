#pragma once
// The data-folder moves that run before anything else at start-up.

#include <QString>

// Applies a change of data folder scheduled by the settings dialog, showing
// its progress. Files that could not be moved are reported on standard error
// and, when someone is watching (interactive), in a message box.
void applyPendingDataFolderMoveAtStart(bool interactive);

// The move test: "source|target", two absolute folders. Prints
// "moved N bytes in M ms" and returns 0; 1 when files could not be moved,
// 2 (with a message) when the value does not name two absolute folders.
int runDataMoveTest(const QString &value);
