#include "library/PictureInfo.h"

#include "library/ExifHead.h"
#include "library/ThumbnailCache.h"
#include "readers/XmpPacket.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include "raw/libraw/LibRawOpen.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace thumbs {

namespace {

struct TimeEntry {
    qint64 modified = 0; // ns since the epoch
    qint64 captured = 0;
};

struct InfoEntry {
    qint64 stamp = 0;
    PictureInfo info;
};

QMutex timeLock;
QHash<QString, TimeEntry> times;
QMutex infoLock;
QHash<QString, InfoEntry> infos;

bool isRaw(const QString &path)
{
    return rawSuffixes().contains(QFileInfo(path).suffix().toLower());
}

LibRawFile openRaw(const QString &path)
{
    try {
        return openLibRaw(QFile::encodeName(path).toStdString());
    } catch (const std::runtime_error &) {
        return nullptr; // LibRaw's parser would not survive it
    }
}

QString bounded(const char *text, qsizetype limit)
{
    return QString::fromLatin1(text, qstrnlen(text, limit)).trimmed();
}

// A file's modification time in ns since the epoch, 0 when it is missing.
// A plain stat: QFileInfo's local QDateTime takes the C library's time-zone
// lock in every conversion and comparison, which serialises the threads of
// a pass over thousands of cached files.
qint64 modifiedNs(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The picture file's and its sidecars' latest modification time.
qint64 infoStamp(const QString &path)
{
    qint64 stamp = modifiedNs(path);
    for (const QString &sidecar : xmp::xmpSidecarCandidates(path))
        stamp = std::max(stamp, modifiedNs(sidecar));
    return stamp;
}

} // namespace

bool isPictureFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.fileName().startsWith(QLatin1String(".~quillon-save-")))
        return false;
    static const QStringList others{"jpg", "jpeg", "png", "tif", "tiff"};
    const QString suffix = info.suffix().toLower();
    return rawSuffixes().contains(suffix) || others.contains(suffix);
}

qint64 exifCaptureTime(const QString &path)
{
    const qint64 modified = modifiedNs(path);
    {
        QMutexLocker locker(&timeLock);
        const auto found = times.constFind(path);
        if (found != times.constEnd() && found->modified == modified)
            return found->captured;
    }

    exifhead::DateTags tags;
    const QByteArray head = exifhead::readHead(path);
    if (const auto block = exifhead::findBlock(head)) {
        exifhead::readExifDateTags(head, *block, block->firstIfd, tags);
        if (tags.exifIfd)
            exifhead::readExifDateTags(head, *block, tags.exifIfd, tags);
    }
    qint64 captured = tags.original ? tags.original : tags.dateTime;
    if (captured == 0 && isRaw(path))
        if (const auto raw = openRaw(path))
            captured = std::max<qint64>(0, raw->imgdata.other.timestamp) * 1000;
    if (captured == 0)
        captured = modified / 1000000;

    QMutexLocker locker(&timeLock);
    times.insert(path, {modified, captured});
    return captured;
}

void forgetCaptureTimes(const QStringList &paths)
{
    QMutexLocker locker(&timeLock);
    for (const QString &path : paths)
        times.remove(path);
}

QString cameraName(const QString &make, const QString &model)
{
    if (!make.isEmpty() && model.startsWith(make, Qt::CaseInsensitive))
        return model.trimmed();
    if (!make.isEmpty())
        return (make + QLatin1Char(' ') + model).trimmed();
    return model.trimmed();
}

PictureInfo readPictureInfo(const QString &path)
{
    const qint64 stamp = infoStamp(path);
    {
        QMutexLocker locker(&infoLock);
        const auto found = infos.constFind(path);
        if (found != infos.constEnd() && found->stamp == stamp)
            return found->info;
    }

    exifhead::CameraTags tags;
    const QByteArray head = exifhead::readHead(path);
    if (const auto block = exifhead::findBlock(head)) {
        exifhead::readExifCameraTags(head, *block, block->firstIfd, tags);
        if (tags.exifIfd)
            exifhead::readExifCameraTags(head, *block, tags.exifIfd, tags);
    }
    if ((tags.model.isEmpty() || tags.lens.isEmpty()) && isRaw(path)) {
        if (const auto raw = openRaw(path)) {
            if (tags.make.isEmpty())
                tags.make = bounded(raw->imgdata.idata.make, 64);
            if (tags.model.isEmpty())
                tags.model = bounded(raw->imgdata.idata.model, 64);
            if (tags.lens.isEmpty())
                tags.lens = bounded(raw->imgdata.lens.Lens, 128);
        }
    }
    PictureInfo info;
    info.camera = cameraName(tags.make, tags.model);
    info.lens = tags.lens;
    info.keywords = xmpKeywords(QString::fromUtf8(xmp::readXmpPacket(path)));

    QMutexLocker locker(&infoLock);
    infos.insert(path, {stamp, info});
    return info;
}

} // namespace thumbs
