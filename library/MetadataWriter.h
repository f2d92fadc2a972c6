#pragma once
// Every metadata write goes through ExifTool: into the picture file through a
// complete new copy that then takes the file's place, or into an XMP
// sidecar. Values another program changed since they were read are not
// overwritten unless forced. One write per picture at a time.

#include "library/Facts.h"
#include "library/MetadataFields.h"

#include <QString>
#include <QStringList>

namespace metadata {

struct MetadataWriteResult {
    enum Status { Written = 0, Conflict = 1, Failed = 2, Skipped = 3 };
    int status = Failed;
    bool sidecarInstead = false;
    QStringList conflicts;
    QString message;
};

struct ExifToolRun {
    int exitCode = -1;
    QString output;
    bool ok = false;
};

// "tools/exiftool" beside the program, else in the catalog program's folder,
// else exiftool on the PATH; empty when none is there.
QString findExifTool();
bool hasExifTool();
// Tests and the bench point the writer at another program and time-out
// (an empty program goes back to finding ExifTool; 0 ms to 180 s).
void setExifToolForTesting(const QString &program, int timeoutMs);

const QString &tempSavePrefix();
bool isRawForSidecar(const QString &path);
// The sidecar names the writer looks at, in the readers' order: path.xmp,
// base.xmp (RAW and DNG only), path.XMP, base.XMP (RAW and DNG only).
QStringList writerSidecarCandidates(const QString &path);
// The empty packet of a new sidecar (253 bytes).
QByteArray xmpTemplate();
void writeXmpTemplate(QString &target, bool &created, const QString &sidecar);
// The text of the configuration file that teaches ExifTool our namespace.
QByteArray exifToolConfig();

QStringList exifToolArguments(const QString &path, const ChangeSet &changes, bool toSidecar);
ExifToolRun runExifTool(const QStringList &arguments);
bool exifToolLostData(const QString &output);
// Why ExifTool wrote nothing, in one short line for a person: its first error
// or warning without the file name it names, else its first line that is not
// a count of files, after "ExifTool could not write it: ".
QString exifToolFailure(const QString &output);
// Puts the replacement in the target's place keeping the target's mode,
// retrying while the target is busy.
bool replaceFileWithRetries(const QString &replacement, const QString &target);

MetadataWriteResult writeMetadata(const QString &path, const ChangeSet &changes, const library::Facts &seen,
                                  const QString &seenStamp, bool force);

} // namespace metadata
