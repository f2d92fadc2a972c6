#pragma once
// The batch rename dialog: a pattern and a start number, a preview of every
// new name with the taken ones in red, then the pictures renamed with their
// sidecars and edits files (the renaming itself lives in the library).

#include "library/BatchRename.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

class QWidget;

// Old file name, new file name and whether the new one is taken (by a file,
// or by an earlier picture of the same preview, case-blind).
struct RenamePreviewRow {
    QString now;
    QString willBe;
    bool taken = false;
};
// A picture's companions (the camera JPEG stacked under its RAW) follow it:
// each takes the picture's new name with its own suffix, in a row of its own.
using RenameCompanions = QHash<QString, QStringList>;
QList<RenamePreviewRow> renamePreview(const QStringList &paths, const QString &pattern, int start,
                                      QList<QPair<QString, QString>> *pairs,
                                      const RenameCompanions &companions = {});

// Renames on "Rename"; empty when cancelled, when nothing was renamed or
// when there are no paths.
metadata::Renamed renameDialog(const QStringList &paths, QWidget *parent,
                               const RenameCompanions &companions = {});
