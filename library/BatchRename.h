#pragma once
// Renaming pictures by a pattern: each picture moves with its XMP sidecars
// and its edits file (the one beside it or the fallback one), is put back
// whole when one of its files cannot follow, keeps its place in the
// collections, and the last rename is kept so that it can be undone. Nothing
// is ever deleted.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace metadata {

using Renamed = QHash<QString, QString>; // old path -> new path

// max(3, digits of count + start)
int renameNumberWidth(int count, int start);
// The new file name (with the picture's own suffix) for one picture.
QString expandRenamePattern(const QString &pattern, const QString &path, int number, int width);
// The files that move with a picture, in the order they are moved.
QStringList renameFollowers(const QString &picture);
Renamed renamePictures(const QList<QPair<QString, QString>> &pairs, QStringList *failures);
Renamed renameByPattern(const QStringList &paths, const QString &pattern, int start, QStringList *failures);

void rememberRename(const Renamed &renamed);
bool hasLastRename();
// Puts the remembered pictures back; the map goes from the name undone to
// the name restored. Failures are appended for the caller to show.
Renamed undoLastRename(QStringList *failures);
// The undo's warning: "Some could not be put back:" over the first 12 failures.
QString undoFailureText(const QStringList &failures);

} // namespace metadata
