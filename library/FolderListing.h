#pragma once
// The pictures of a folder as the filmstrip lists them: its own picture
// files, the pictures of its subfolders (bounded in depth and count, stopped
// when the folder changes), and the natural order of names.

#include <QString>
#include <QStringList>

#include <atomic>

namespace thumbs {

// The folder's own picture files (no hidden ones), absolute, in directory order.
QStringList listPictures(const QString &folder);
// Appends the pictures of the subfolders, depth first, while the generation
// still equals `wanted` and out holds fewer than 20,000 paths; no links,
// no dot-folders, at most 12 levels below the folder.
void listSubfolderPictures(const QString &folder, int depth, QStringList &out,
                           const std::atomic<int> &generation, int wanted);
// Numeric, case-blind order of the paths relative to the folder; names that
// the collation finds equal (A.jpg, a.jpg) keep one fixed order by bytes.
void naturalSort(QStringList &paths, const QString &folder);

} // namespace thumbs
