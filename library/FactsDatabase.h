#pragma once
// The last facts read for every picture path, kept in library.db (SQLite)
// with a stamp of the file and its sidecars: a current stamp returns the
// stored facts, anything else reads the file and stores the result.

#include "library/Facts.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace library {

// "4|size|mtime ms" and "|mtime ms" of every existing sidecar candidate.
QString stamp(const QString &path);
// The calling thread's own connection, opened when it can be.
QSqlDatabase database();
Facts factsFor(const QString &path);
// The facts of every path, reading misses on the worker pool. Progress
// (done, total) comes from worker threads too.
QHash<QString, Facts> loadFacts(const QList<QString> &paths,
                                const std::function<void(int, int)> &progress = {});
// Drops the rows of pictures in the folder (not below it) whose file no
// longer exists. The program does not call it: a row is used only while its
// stamp matches the file, so a deleted picture's row is never used again and
// only takes room.
void forgetMissingFacts(const QString &folder);

} // namespace library
