#pragma once
// An edits file that holds more than the editor makes is read cut back to
// the reader's limits and budgets, and a save would write the cut Looks over
// it for good. Before the first save over such a file, the whole file is
// kept beside it under a name that says so.

#include <QJsonObject>
#include <QString>

namespace uncut {

// "<edits file> (uncut).bak", or "<edits file> (uncut N).bak" with the
// first N from 2 whose name is free.
QString keptName(const QString &editsFile);

// Whether the reader cuts a Look of an edits file's object that a save
// writes again: its own and the other mode's always, the snapshots' and the
// history's when those are written anew (otherwise they are carried over as
// they are).
bool holdsMore(const QJsonObject &editsObject, bool newSnapshots, bool newHistory);

} // namespace uncut
