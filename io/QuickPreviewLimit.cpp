/*
 * Keeps the quick-preview folder within a size set by the user and deletes cached previews on
 * request. Sizes are taken from the folder on each call, with no running total, so files added or
 * removed elsewhere are counted correctly the next time.
 */
#include "io/QuickPreviewLimit.h"

#include "io/CacheFiles.h"
#include "platform/AppSettings.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
const QString kLimitKey = QStringLiteral("quickPreviewLimitMB");

QList<QFileInfo> countedFiles()
{
    QList<QFileInfo> files;
    QDirIterator it(quickPreviewFolder(), {QStringLiteral("*.hvxq")}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        files.append(it.fileInfo());
    }
    return files;
}
} // namespace

int quickPreviewLimitMB()
{
    return appSettings()->value(kLimitKey, 5000).toInt();
}

void setQuickPreviewLimitMB(int megabytes)
{
    appSettings()->setValue(kLimitKey, megabytes < 1 ? 0 : megabytes);
}

qint64 quickPreviewBytes()
{
    qint64 total = 0;
    for (const QFileInfo &file : countedFiles())
        total += file.size();
    return total;
}

void pruneQuickPreviews()
{
    const int limit = quickPreviewLimitMB();
    if (limit < 1)
        return;
    QList<QFileInfo> files = countedFiles();
    qint64 total = 0;
    for (const QFileInfo &file : files)
        total += file.size();
    // Widened before multiplying: 5000 MB are 5242880000 bytes, more than 32 bits hold.
    const qint64 limitBytes = qint64(limit) * 1048576;
    if (total <= limitBytes)
        return;
    // Oldest modification time first; readQuickPreview renews that time on each hit, which makes
    // this the order of last use.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    // Stopping at nine tenths leaves room, so the next preview does not start another prune at
    // once: a limit of 5000 MB is cut to 4500 MB.
    const qint64 target = limitBytes * 9 / 10;
    for (const QFileInfo &file : files) {
        if (total <= target)
            break;
        QFile::remove(file.absoluteFilePath());
        total -= file.size(); // also when the removal fails, so one prune ends
    }
}

void removeQuickPreviews()
{
    QDir(quickPreviewFolder()).removeRecursively();
}

int deletePreviewsOf(const QStringList &picturePaths)
{
    int removed = 0;
    for (const QString &picture : picturePaths) {
        if (QFile::remove(quickPreviewPath(picture)))
            ++removed;
        // These two are removed even when no quick preview existed, and do not enter the count.
        QFile::remove(keptPreviewPath(picture));
        QFile::remove(matchedColorPath(picture));
    }
    return removed;
}
