#include "library/ThumbnailCache.h"

#include "platform/AppSettings.h"
#include "platform/Folders.h"
#include "platform/Jobs.h"
#include "platform/LibraryMessages.h"
#include "readers/EmbeddedPreview.h"
#include "readers/ScaledImage.h"
#include "recipe/EditsFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>
#include <atomic>

namespace thumbs {

namespace {

std::atomic<int> filesWritten{0};
QMutex pruneLock;
QMutex developerLock;

RawDeveloper &rawDeveloper()
{
    static RawDeveloper developer;
    return developer;
}

// A cache folder, made with its parents on first use and kept from then on.
QString madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// Pruning deletes only inside a folder that carries this mark, written when
// this program made the folder: never in a folder of the user's pictures.
const QString kMark = QStringLiteral(".halvex-thumbnails");

const QString &thumbnailFolder()
{
    static const QString folder = [] {
        const QString path = cacheFolder() + QStringLiteral("/Thumbnails");
        if (!QFileInfo::exists(path) && QDir().mkpath(path))
            QFile(path + '/' + kMark).open(QIODevice::WriteOnly);
        return path;
    }();
    return folder;
}

// The edited folders lie inside the marked one, which is made first.
const QString &editedFolder()
{
    static const QString folder = madeFolder(thumbnailFolder() + QStringLiteral("/Edited"));
    return folder;
}

const QString &editedLargeFolder()
{
    static const QString folder = madeFolder(thumbnailFolder() + QStringLiteral("/Edited/Large"));
    return folder;
}

QString hashedName(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".jpg");
}

QImage loadJpeg(const QString &path)
{
    QImage image;
    if (QFileInfo::exists(path))
        image.load(path, "jpeg");
    return image;
}

// Through a save file: a crash or a reader never meets half a JPEG.
void writeJpeg(const QImage &image, const QString &path, int quality)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        image.convertToFormat(QImage::Format_RGB32).save(&file, "jpeg", quality) && file.flush())
        file.commit();
    else
        file.cancelWriting();
}

// An edited thumbnail counts while it is not older than the edits file by
// more than 5 seconds.
bool isCurrentFor(const QString &thumbnail, const QDateTime &edited)
{
    const QFileInfo file(thumbnail);
    return edited.isValid() && file.exists() && file.lastModified() >= edited.addSecs(-5);
}

// Counts one more written thumbnail; every `every`th trims the cache in the
// background when it has a limit.
void countWrite(int every)
{
    if (++filesWritten % every == 0 && thumbnailCacheLimitMB() > 0)
        jobs::start([] { pruneThumbnailCache(); });
}

} // namespace

const QStringList &rawSuffixes()
{
    // One list for the folder listing, the Open dialog and the facts: a
    // picture the program opens by path is never hidden from the other two.
    static const QStringList suffixes{"3fr", "ari", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs",
                                      "dng", "drf", "eip", "erf", "fff", "gpr", "iiq", "k25", "kdc", "mdc",
                                      "mef", "mos", "mrw", "nef", "nrw", "orf", "ori", "pef", "ptx", "pxn",
                                      "r3d", "raf", "raw", "rw2", "rwl", "rwz", "sr2", "srf", "srw", "x3f"};
    return suffixes;
}

QString thumbnailCachePath(const QFileInfo &file, int size)
{
    const QString key = file.absoluteFilePath() + '|' + QString::number(file.size()) + '|' +
                        QString::number(file.lastModified().toMSecsSinceEpoch()) + '|' +
                        QString::number(size) + (size >= 1024 ? QStringLiteral("|3") : QString());
    return thumbnailFolder() + '/' + hashedName(key);
}

QString editedLargeThumbnailPath(const QString &picture)
{
    return editedLargeFolder() + '/' + hashedName(QFileInfo(picture).absoluteFilePath());
}

QString editedThumbnailPath(const QString &picture)
{
    return editedFolder() + '/' + hashedName(QFileInfo(picture).absoluteFilePath());
}

bool isEditedLargeThumbnailCurrent(const QString &picture)
{
    return isCurrentFor(editedLargeThumbnailPath(picture), editsTime(picture));
}

void removeEditedThumbnails(const QString &picture)
{
    QFile::remove(editedThumbnailPath(picture));
    QFile::remove(editedLargeThumbnailPath(picture));
}

void saveEditedThumbnail(const QString &picture, const QImage &image)
{
    const QString path = editedThumbnailPath(picture);
    jobs::start([path, image] { writeJpeg(image, path, 90); });
}

void saveLargeEditedThumbnail(const QString &picture, const QImage &image)
{
    const QString path = editedLargeThumbnailPath(picture);
    jobs::start([path, image] {
        const bool large = image.width() > 2048 || image.height() > 2048;
        writeJpeg(large ? image.scaled(2048, 2048, Qt::KeepAspectRatio, Qt::SmoothTransformation) : image,
                  path, 88);
    });
}

void setRawDeveloper(RawDeveloper developer)
{
    QMutexLocker locked(&developerLock);
    rawDeveloper() = std::move(developer);
}

QImage makeThumbnail(const QString &path, int size)
{
    const librarymessages::ReadingFile reading(QFile::encodeName(path).toStdString());
    if (rawSuffixes().contains(QFileInfo(path).suffix().toLower())) {
        const QImage preview = embeddedPreview(path, size);
        if (!preview.isNull())
            return preview;
        RawDeveloper develop;
        {
            QMutexLocker locked(&developerLock);
            develop = rawDeveloper();
        }
        if (develop)
            if (const QImage developed = develop(path, size); !developed.isNull())
                return developed;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    return readScaledImage(reader, size);
}

QImage loadThumbnail(const QString &path, int size)
{
    if (isEditedLargeThumbnailCurrent(path)) {
        const QImage edited = loadJpeg(editedLargeThumbnailPath(path));
        if (!edited.isNull())
            return edited;
    }
    const QString cached = thumbnailCachePath(QFileInfo(path), size);
    if (const QImage found = loadJpeg(cached); !found.isNull())
        return found;
    const QImage made = makeThumbnail(path, size);
    if (made.isNull())
        return made;
    const QImage converted = made.convertToFormat(QImage::Format_RGB32);
    writeJpeg(converted, cached, 85);
    countWrite(50);
    return converted;
}

QImage loadTileThumbnail(const QString &path)
{
    const QDateTime edited = editsTime(path);
    if (edited.isValid()) {
        const QString small = editedThumbnailPath(path);
        if (isCurrentFor(small, edited))
            if (const QImage image = loadJpeg(small); !image.isNull())
                return image;
    }
    const QString cached = thumbnailCachePath(QFileInfo(path), 240);
    if (const QImage found = loadJpeg(cached); !found.isNull())
        return found;
    const QImage made = makeThumbnail(path, 240);
    if (made.isNull())
        return made;
    const QImage converted = made.convertToFormat(QImage::Format_RGB32);
    writeJpeg(converted, cached, 88);
    countWrite(300);
    return converted;
}

int thumbnailsWritten()
{
    return filesWritten.load();
}

int thumbnailCacheLimitMB()
{
    return appSettings()->value(QStringLiteral("thumbnailCacheLimitMB"), 0).toInt();
}

QList<QFileInfo> thumbnailCacheFiles()
{
    // Only a folder the cache made (it carries our mark): a user's own
    // "Thumbnails" folder of pictures is never counted, trimmed or cleared.
    const QString folder = cacheFolder() + QStringLiteral("/Thumbnails");
    QList<QFileInfo> files;
    if (!QFileInfo::exists(folder + '/' + kMark))
        return files;
    QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.append(it.fileInfo());
    }
    return files;
}

bool holdsThumbnailCache(const QString &folder)
{
    return QFileInfo::exists(folder + QStringLiteral("/Thumbnails/") + kMark);
}

qint64 thumbnailCacheBytes()
{
    qint64 total = 0;
    for (const QFileInfo &file : thumbnailCacheFiles())
        total += file.size();
    return total;
}

void setThumbnailCacheLimitMB(int mb)
{
    appSettings()->setValue(QStringLiteral("thumbnailCacheLimitMB"), mb < 1 ? 0 : mb);
    if (mb >= 1)
        jobs::start([] { pruneThumbnailCache(); });
}

void clearThumbnailCache()
{
    QMutexLocker locked(&pruneLock);
    for (const QFileInfo &file : thumbnailCacheFiles())
        QFile::remove(file.absoluteFilePath());
}

void pruneThumbnailCache()
{
    const qint64 limit = qint64(thumbnailCacheLimitMB()) << 20;
    if (limit <= 0)
        return;
    QMutexLocker locked(&pruneLock);
    QList<QFileInfo> files = thumbnailCacheFiles();
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    if (total <= limit)
        return;
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    const qint64 goal = limit * 9 / 10;
    for (const QFileInfo &f : files) {
        if (total <= goal)
            break;
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
}

} // namespace thumbs
