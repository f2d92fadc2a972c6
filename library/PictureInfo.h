#pragma once
// Quick answers about a picture file from any thread: is it a picture we
// list, when was it taken, which camera, lens and keywords it carries.
// Answers are kept per path until the file (or its sidecar) changes.

#include <QString>
#include <QStringList>

namespace thumbs {

struct PictureInfo {
    QString camera; // make and model as shown
    QString lens;
    QStringList keywords; // from the XMP, decoded, no blanks or repeats
};

// By name only: a RAW or JPEG/PNG/TIFF suffix, and not a catalog program's
// temporary save.
bool isPictureFile(const QString &path);
// The capture time (ms since the epoch, local EXIF time), else LibRaw's for a
// RAW file, else the file's modification time.
qint64 exifCaptureTime(const QString &path);
void forgetCaptureTimes(const QStringList &paths);
PictureInfo readPictureInfo(const QString &path);

// "Canon" + "Canon EOS R5" gives "Canon EOS R5"; otherwise make and model.
QString cameraName(const QString &make, const QString &model);
// The keywords of the first dc:subject of an XMP text.
QStringList xmpKeywords(const QString &xmp);

} // namespace thumbs
