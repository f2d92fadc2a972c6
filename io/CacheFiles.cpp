#include "io/CacheFiles.h"

#include "platform/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

QString cachePathOf(const QString &picturePath)
{
    return QDir::cleanPath(QFileInfo(picturePath).absoluteFilePath());
}

QByteArray cacheFileDigest(const QString &picturePath)
{
    return QCryptographicHash::hash(cachePathOf(picturePath).toUtf8(), QCryptographicHash::Sha1).toHex();
}

QString quickPreviewFolder()
{
    return cacheFolder() + "/QuickPreviews";
}

QString quickPreviewPath(const QString &picturePath)
{
    return quickPreviewFolder() + "/" + QString::fromLatin1(cacheFileDigest(picturePath)) + ".hvxq";
}

QString keptPreviewPath(const QString &picturePath)
{
    return cacheFolder() + "/Previews/" + QString::fromLatin1(cacheFileDigest(picturePath)) + ".jpg";
}

QString matchedColorPath(const QString &picturePath)
{
    QString path = quickPreviewPath(picturePath);
    path.chop(5);
    return path + ".match";
}
