#pragma once
// The naming rules of exports, free of widgets: the template variables with
// the capture time behind the date ones, and the target folder, file name and
// plan that the export dialog's current choices give a source picture.
// GUI thread only: the capture-time cache has no lock.

#include "ui/dialogs/ExportPlan.h"

#include <QDateTime>
#include <QString>

#include <string>

// The template text with its twelve variables replaced, letter case ignored,
// in a fixed order (so text one puts in is open to the later ones).
QString expandExportName(QString text, const QString &source, const QString &baseName,
                         const QString &filmText, int sequence);

// The source's capture time: LibRaw's for a RAW, else the file's last
// modification, else now; found once per path and process.
QDateTime exportCaptureTime(const QString &source);

namespace exportrules {

// A snapshot of the export dialog's choices, in the dialog's own terms.
struct Choices {
    int where = 0;  // 0 the original's folder, 1 a folder I choose
    QString folder; // the Folder field as typed
    bool subfolder = false;
    QString subfolderName;
    int naming = 0; // index in the Name list
    QString text;   // the Text field as typed
    int format = 1;
    int quality = 95;
    std::string colorSpace; // empty: the picture's own
    bool resize = false;
    int longEdge = 2048;
    int ppi = 300;
    int sharpen = 0;
    bool border = true;
    bool camera = true;
    bool location = true;
    int existing = 0;
    int after = 0; // 1 shows the result in the file browser
};

// The source's file name without its last suffix; "Halvex" without a source.
QString baseNameOf(const QString &source);
QString folderFor(const Choices &choices, const QString &source);
QString fileBaseFor(const Choices &choices, const QString &source, const QString &filmText, int sequence);
ExportPlan planFor(const Choices &choices, const QString &source, const QString &filmText, int sequence);
// The number a single export gives "{seq}": the first from 1 whose target is
// free (no such file, not the source itself), so that exporting a picture
// again makes the next file instead of meeting the last one; 1 when the name
// does not carry the number.
int singleExportSequence(const Choices &choices, const QString &source, const QString &filmText);

} // namespace exportrules
