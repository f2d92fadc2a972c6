#pragma once
// Where a picture's cache files live. Their names are the SHA-1 of the
// picture's cleaned absolute path with its letter case kept: on a
// case-sensitive file system IMG_1.NEF and img_1.nef are two pictures.

#include <QByteArray>
#include <QString>

// 40 lower-case hexadecimal digits naming the picture's cache files.
QByteArray cacheFileDigest(const QString &picturePath);

// The picture's absolute path as the caches key it.
QString cachePathOf(const QString &picturePath);

QString quickPreviewFolder();
QString quickPreviewPath(const QString &picturePath);
QString keptPreviewPath(const QString &picturePath);
QString matchedColorPath(const QString &picturePath);
