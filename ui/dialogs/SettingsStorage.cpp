/*
 * Measures the two caches away from the calling thread and decides what to do with a folder picked
 * to hold the cache. Sizes come back to a label through the application object's event loop. The
 * folder tests compare cleaned absolute paths, and the judgement only proposes: nothing is created
 * or moved here.
 */
#include "ui/dialogs/SettingsStorage.h"

#include "io/QuickPreviewLimit.h"
#include "library/ThumbnailCache.h"
#include "platform/Jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStorageInfo>

#include <functional>

namespace {

void measureInto(QLabel *label, std::function<qint64()> measure, const QString &text)
{
    // The worker only carries this guarded pointer along; it is tested and used in the call posted
    // to qApp, so a label deleted during a long measurement is skipped.
    QPointer<QLabel> guarded(label);
    jobs::start([guarded, measure = std::move(measure), text] {
        const qint64 bytes = measure();
        QMetaObject::invokeMethod(qApp, [guarded, bytes, text] {
            if (guarded)
                guarded->setText(text.arg(megabytesText(bytes)));
        });
    });
}

QString absoluteClean(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

void showQuickPreviewSize(QLabel *label)
{
    measureInto(
        label, [] { return quickPreviewBytes(); }, QStringLiteral("Quick previews hold %1 MB now."));
}

void showThumbnailCacheSize(QLabel *label)
{
    measureInto(
        label, [] { return thumbs::thumbnailCacheBytes(); }, QStringLiteral("The cache holds %1 MB now."));
}

QString megabytesText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 0);
}

namespace cachefolder {

bool isDriveRoot(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() && absoluteClean(storage.rootPath()) == absoluteClean(folder);
}

bool isCacheFolder(const QString &folder)
{
    return thumbs::holdsThumbnailCache(folder);
}

bool liesInside(const QString &inner, const QString &outer)
{
    const QString base = absoluteClean(outer);
    // The closing slash keeps "/a/bc" from counting as inside "/a/b"; a root already ends in one.
    // Equal paths fail the test.
    return absoluteClean(inner).startsWith(base.endsWith('/') ? base : base + '/');
}

Judgement judge(const QString &chosen, const QString &current)
{
    Judgement j;
    j.folder = absoluteClean(chosen);
    if (j.folder == absoluteClean(current))
        return j;
    // Picking "D:/" takes "D:/Halvex Cache" at once, while a filled "D:/Photos" keeps itself as
    // folder and offers "D:/Photos/Halvex Cache".
    j.proposal = QDir(j.folder).filePath(QStringLiteral("Halvex Cache"));
    if (isDriveRoot(j.folder)) {
        j.folder = j.proposal;
        j.step = Step::Take;
        return j;
    }
    // Hidden and system entries do not count.
    const bool holdsSomething =
        !QDir(j.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Drives).isEmpty();
    j.step = holdsSomething && !isCacheFolder(j.folder) ? Step::AskOwnFolder : Step::Take;
    return j;
}

} // namespace cachefolder
