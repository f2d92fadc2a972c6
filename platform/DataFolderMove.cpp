/*
 * A change of data folder is carried over a restart in two settings, dataFolderPending and
 * dataFolderMove, and applied by the next start. Applying it runs up to four folder moves that
 * share one byte counter and one total, so the progress runs on a single scale. Each move works
 * file by file, gathers failures and notes instead of stopping, and clears its source folder only
 * as far as the files really left it. The dataFolder setting is written last, after the moves.
 */
#include "platform/DataFolderMove.h"

#include "platform/AppSettings.h"
#include "platform/Folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Counting sizes and listing files to move share this filter, so the total and the handled bytes
// speak of the same files.
constexpr QDir::Filters kFilesOnly = QDir::Files | QDir::Hidden;

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, kFilesOnly, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The path with links resolved as far as it exists, so that nesting is seen
// through symbolic links too.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QString rest;
    // Missing tail parts are cut off into rest until something exists. If /data/link points to
    // /mnt/d and new is missing, /data/link/new/x becomes /mnt/d plus /new/x.
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QDir(path).absolutePath());
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    // The added slash keeps siblings apart: /data/old2 starts with /data/old but is not inside it.
    // The root folder already ends with one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// After a partial move: drop the folders the move emptied, keep the rest.
void removeEmptyFolders(const QString &root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    // A folder's path is longer than its parent's, so the longest first means children go before
    // parents.
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // rmdir refuses a folder that still holds something, which is what keeps the unmoved files in
    // place.
    for (const QString &folder : folders)
        QDir().rmdir(folder);
}

// Unequal sizes settle it without reading. A file that cannot be opened or read counts as
// different, so the caller keeps both; two empty files count as equal.
bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) ||
        !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray left = first.read(kChunk);
        if (left.isEmpty() || left != second.read(left.size()))
            return false;
    }
    return second.atEnd();
}

// "name (2).ext", "name (3).ext", ...: the first name that is free in the
// destination's folder.
QString freeNameBeside(const QString &destination)
{
    const QFileInfo info(destination);
    const QDir folder = info.absoluteDir();
    // Only the last suffix is split off: a.tar.gz becomes a.tar (2).gz. A name such as .hidden has
    // no base, and gets the number at its end.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = base.isEmpty() || suffix.isEmpty()
                                      ? QStringLiteral("%1 (%2)").arg(info.fileName()).arg(n)
                                      : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
        const QString path = folder.filePath(candidate);
        // exists() is false for a link whose target is gone, yet the name is taken, so links are
        // asked about separately.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
}

void merge(MoveOutcome &into, const MoveOutcome &from)
{
    into.failedFiles += from.failedFiles;
    into.notes += from.notes;
}

} // namespace

qint64 folderSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, kFilesOnly, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

MoveOutcome moveFolder(const QString &source, const QString &target, const MoveProgress &progress,
                       qint64 *bytesHandled, qint64 total)
{
    MoveOutcome outcome;
    if (!QFileInfo(source).isDir())
        return outcome;
    // Both sides are resolved first, so a link cannot hide the nesting. Without this stop, the
    // removal of the source at the end would delete the files just moved into it.
    if (isSameOrInside(resolvedPath(target), resolvedPath(source))) {
        outcome.notes << QStringLiteral("%1 was not moved, since %2 lies inside it.")
                             .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target));
        return outcome;
    }

    const QDir sourceDir(source);
    const QDir targetDir(target);
    // The list is taken first: the walk must not see the folder change under it.
    const QStringList files = filesUnder(source);
    for (const QString &file : files) {
        QString destination = targetDir.filePath(sourceDir.relativeFilePath(file));
        QDir().mkpath(QFileInfo(destination).absolutePath());
        // The size must be read now, since the file is no longer at this path after the move.
        const qint64 size = QFileInfo(file).size();

        const QFileInfo existing(destination);
        if (existing.exists() || existing.isSymLink()) {
            if (existing.isFile() && sameBytes(file, destination)) {
                // The same file is already there: the source copy is not needed.
                QFile::remove(file);
                // An empty destination means there is nothing left to move, and the rename below
                // is skipped.
                destination.clear();
            } else {
                // Another file of that name: both are kept.
                destination = freeNameBeside(destination);
            }
        }
        // Copy and remove is the second try when renaming fails. A file that was copied but could
        // not be removed still counts as failed, because the source folder then still holds it.
        if (!destination.isEmpty() && !QFile::rename(file, destination) &&
            !(QFile::copy(file, destination) && QFile::remove(file)))
            ++outcome.failedFiles;

        *bytesHandled += size;
        // Handling 3,000,000 of 12,000,000 bytes reports 250. A total of 0, as with only empty
        // files, reports 0 instead of dividing by it.
        if (progress)
            progress(total > 0 ? int(*bytesHandled * 1000 / total) : 0);
    }

    // The whole source tree may go only when no file failed; one failure switches to removing just
    // the empty folders.
    if (outcome.failedFiles == 0) {
        QDir(source).removeRecursively();
    } else {
        removeEmptyFolders(source);
        outcome.notes << QStringLiteral("%1 files could not be moved to %2 and stay in %3.")
                             .arg(outcome.failedFiles)
                             .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(source));
    }
    return outcome;
}

void scheduleDataFolderMove(const QString &folder, bool move)
{
    // Stored as an absolute path, since the next start may run from another working directory.
    appSettings()->setValue(QStringLiteral("dataFolderPending"), QDir(folder).absolutePath());
    appSettings()->setValue(QStringLiteral("dataFolderMove"), move);
}

MoveOutcome applyPendingDataFolderMove(const OpenMoveProgress &openProgress)
{
    MoveOutcome outcome;
    AppSettings *settings = appSettings();
    const QString pending = settings->value(QStringLiteral("dataFolderPending"), QString()).toString();
    if (pending.isEmpty())
        return outcome;
    const bool move = settings->value(QStringLiteral("dataFolderMove"), true).toBool();
    // Tried on this start only, whatever happens next.
    settings->remove(QStringLiteral("dataFolderPending"));
    settings->remove(QStringLiteral("dataFolderMove"));

    const QDir newFolder(pending);
    // When the folder cannot be made, the function returns before dataFolder is written, so the
    // former setting stays in force.
    if (!newFolder.mkpath(QStringLiteral(".")))
        return outcome;

    if (move) {
        const QString oldCache = cacheFolder();
        const QString oldModels = modelsFolder();
        const std::array<QString, 3> caches = {QStringLiteral("Thumbnails"), QStringLiteral("Previews"),
                                               QStringLiteral("QuickPreviews")};
        struct Step {
            QString source, target;
        };
        // Both paths are made absolute so that the comparison before each move can spot a folder
        // that already is its own target.
        std::vector<Step> steps;
        for (const QString &name : caches)
            steps.push_back({QDir(QDir(oldCache).filePath(name)).absolutePath(),
                             QDir(newFolder.filePath(name)).absolutePath()});
        steps.push_back({QDir(oldModels).absolutePath(),
                         QDir(newFolder.filePath(QStringLiteral("models"))).absolutePath()});

        qint64 total = 0;
        for (const Step &step : steps)
            total += folderSize(step.source);

        const MoveProgress progress = openProgress ? openProgress(newFolder.absolutePath()) : MoveProgress();
        // One counter runs through all steps: with sources of 300 MB and 100 MB, the second begins
        // at 750.
        qint64 handled = 0;
        for (const Step &step : steps) {
            if (step.source != step.target)
                merge(outcome, moveFolder(step.source, step.target, progress, &handled, total));
        }
        // Steps that were skipped or refused are in the total but never handled, so the count
        // alone might end below 1000.
        if (progress)
            progress(1000);
    }

    // Written even when some files failed to move; those stay in their old folder and are named by
    // the notes.
    settings->setValue(QStringLiteral("dataFolder"), newFolder.absolutePath());
    return outcome;
}
