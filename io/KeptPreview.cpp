/*
 * Keeps rendered previews as JPEG files stamped with a key and hands one back only while its stamp
 * still matches. The key is hashed from the state of the picture file and its edits, so a change
 * to either turns the stored preview stale without anyone deleting it. Reading renews the file's
 * time and trimming removes by age, so the two together drop the previews shown longest ago.
 */
#include "io/KeptPreview.h"
#include "io/CommitSaveFile.h"

#include "io/CacheFiles.h"
#include "io/QuickPreview.h"
#include "recipe/LookJson.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
constexpr qint64 kKeptLimit = 1073741824; // 1 GiB
const QString kTextKey = QStringLiteral("halvex");

bool storedKeyMatches(QImageReader &reader, const QByteArray &key)
{
    return reader.text(kTextKey).toLatin1() == key;
}
} // namespace

QByteArray keptPreviewKey(const QString &picturePath, const QByteArray &lookBytes)
{
    const QFileInfo file(picturePath);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // This prefix is part of every key: altering it makes all previews kept so far stale.
    hash.addData(QByteArrayView("halvex-preview-3\n"));
    hash.addData(cacheAppVersion());
    hash.addData(cachePathOf(picturePath).toUtf8());
    hash.addData(
        QByteArray::number(file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), 10));
    hash.addData(QByteArray::number(file.size(), 10));
    hash.addData(lookBytes);
    return hash.result().toHex();
}

QByteArray keptPreviewKey(const QString &picturePath, const Look &look)
{
    return keptPreviewKey(picturePath, lookToBytes(look));
}

void writeKeptPreview(const QImage &image, const QString &path, const QByteArray &key, bool trim)
{
    // Always throws, so nothing after a call to it runs. An uncommitted QSaveFile discards its
    // temporary file when destroyed.
    const auto fail = [&path](const QString &why) {
        throw std::runtime_error(
            QStringLiteral("Could not keep the preview %1: %2.").arg(path, why).toStdString());
    };
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    QImageWriter writer(&file, "jpg");
    writer.setQuality(97);
    writer.setText(kTextKey, QString::fromLatin1(key));
    if (!writer.write(image)) {
        const QString why = writer.errorString();
        file.cancelWriting();
        fail(why);
    }
    if (const QString why = commitWhole(file); !why.isEmpty())
        fail(why);
    // Runs after the commit, so the new file counts towards the total.
    if (trim)
        trimKeptPreviews(QFileInfo(path).absolutePath());
}

bool keptPreviewCurrent(const QString &path, const QByteArray &key)
{
    if (!QFileInfo::exists(path))
        return false;
    QImageReader reader(path);
    // The text is compared without calling read(), so no pixels are decoded.
    return storedKeyMatches(reader, key);
}

QImage readKeptPreview(const QString &picturePath, const QByteArray &key)
{
    if (!QFileInfo::exists(picturePath))
        return {};
    const QString path = keptPreviewPath(picturePath);
    if (!QFileInfo::exists(path))
        return {};
    QImageReader reader(path);
    if (!storedKeyMatches(reader, key))
        return {}; // a stale preview costs no decoding
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // ReadWrite keeps the contents, where WriteOnly alone would truncate them. If the open fails
    // the image is still returned, and the file merely keeps its older place in the trim order.
    QFile touch(path);
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    return image;
}

void trimKeptPreviews(const QString &folder)
{
    QList<QFileInfo> files;
    qint64 total = 0;
    QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        files.append(it.fileInfo());
        total += files.last().size();
    }
    if (total <= kKeptLimit)
        return;
    // Oldest first. With three files of 500 MiB, the total of 1500 MiB is above 1024 MiB; removing
    // the oldest leaves 1000 MiB and the loop stops.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo &file : files) {
        if (total <= kKeptLimit)
            break;
        QFile::remove(file.absoluteFilePath());
        total -= file.size();
    }
}

KeptPreviewJob::KeptPreviewJob(QImage image, QString path, QByteArray key, bool trim)
    : image_(std::move(image)), path_(std::move(path)), key_(std::move(key)), trim_(trim)
{
    // The pool deletes the job after run(), so the caller must not use its pointer once the job is
    // started.
    setAutoDelete(true);
}

void KeptPreviewJob::run()
{
    // A pool task must not throw; a lost kept preview is only a slower open.
    try {
        writeKeptPreview(image_, path_, key_, trim_);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
}
