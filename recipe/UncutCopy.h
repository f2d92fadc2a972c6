#pragma once
// An edits file that holds more than the editor makes is read cut back to
// the reader's limits and budgets, and a save would write the cut Looks over
// it for good. Before the first save over such a file, the whole file is
// kept beside it byte for byte under a name that says so; the save then
// writes every part as the reader keeps it, so the next save has nothing
// more to keep.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

namespace uncut {

// "<edits file> (uncut).bak", or "<edits file> (uncut N).bak" with the
// first N from 2 whose name is free.
QString keptName(const QString &editsFile);
// A kept copy that holds exactly what the file holds now, or an empty text.
QString keptCopyOf(const QString &editsFile);

// The room a save over a cut file needs in its folder: the copy of the
// whole and the new file. The reader's line and the save both go by it.
qint64 roomToKeep(const QString &editsFile);

// All that the reader cuts of an edits file's object: its Look, the other
// mode's, each kept snapshot's, the snapshot list's and the history's, each
// note naming its part.
std::vector<std::string> cutsOf(const QJsonObject &editsObject);
// The same without the object's own Look.
std::vector<std::string> partCuts(const QJsonObject &editsObject);
// Whether the reader cuts anything of the object (cutsOf is not empty).
bool holdsMore(const QJsonObject &editsObject);
// holdsMore of `editsObject`, read from `file` as it stands now: remembered
// by the file's identity (device, inode, size, times), so that the Look of
// a large file is built once to find its cuts, not at every save.
bool holdsMore(const QJsonObject &editsObject, const QString &file);
// Records what the reader found of `file` as it stands now (whether cutsOf
// its object, as read, is not empty).
void rememberCuts(const QString &file, bool cut);

// Keeps the file whole under keptName unless a copy of it is there already;
// the copy's name. Throws a runtime error naming the copy when it fails.
QString keepWhole(const QString &editsFile);

// What the reader keeps of a snapshot list, a history object and an
// "otherMode" object: the parts it cuts in the form a save writes them, the
// others as they are.
QJsonArray snapshotsAsRead(const QJsonArray &snapshots);
QJsonObject historyAsRead(const QJsonObject &history);
QJsonObject otherModeAsRead(const QJsonObject &otherMode);

// The end of the reader's line on a cut file: where its whole is kept, or
// why no save goes over it.
QString promise(const QString &editsFile);

} // namespace uncut
