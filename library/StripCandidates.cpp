#include "library/StripCandidates.h"

#include "library/ThumbnailCache.h"

#include <QFileInfo>

#include <cmath>

namespace thumbs {

namespace {

bool isRaw(const QFileInfo &file)
{
    return rawSuffixes().contains(file.suffix().toLower());
}

bool isJpeg(const QFileInfo &file)
{
    const QString suffix = file.suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

QString stackKeyOf(const QFileInfo &file)
{
    return (file.absolutePath() + QLatin1Char('/') + file.completeBaseName()).toLower();
}

} // namespace

QString stackKey(const QString &path)
{
    return stackKeyOf(QFileInfo(path));
}

bool isStackedJpeg(const QSet<QString> &rawBases, const QString &path)
{
    const QFileInfo file(path);
    return isJpeg(file) && rawBases.contains(stackKeyOf(file));
}

bool containsPath(const QStringList &paths, const QString &path)
{
    return paths.contains(QFileInfo(path).absoluteFilePath(), Qt::CaseSensitive);
}

QStringList candidateList(const QStringList &listed, int kind, bool stacks)
{
    // Every listed file, unstacked: the list itself, shared, with no file
    // names taken apart (the strip runs this on the GUI thread whenever a
    // folder's 20,000 pictures arrive).
    if (kind == AllPictures && !stacks)
        return listed;
    QStringList candidates;
    candidates.reserve(listed.size());
    for (const QString &path : listed) {
        const QFileInfo file(path);
        if (kind == AllPictures || (kind == RawOnly && isRaw(file)) || (kind == JpegOnly && isJpeg(file)))
            candidates.append(path);
    }
    if (!stacks || kind != AllPictures)
        return candidates;
    QSet<QString> rawBases;
    for (const QString &path : candidates)
        if (const QFileInfo file(path); isRaw(file))
            rawBases.insert(stackKeyOf(file));
    if (rawBases.isEmpty())
        return candidates;
    QStringList unstacked;
    unstacked.reserve(candidates.size());
    for (const QString &path : candidates)
        if (!isStackedJpeg(rawBases, path))
            unstacked.append(path);
    return unstacked;
}

WhileFiltering whileFiltering(bool filterActive, bool fresh, const QString &lastShownSource,
                              const QString &sourceKey)
{
    if (!filterActive)
        return WhileFiltering::ShowCandidates;
    return !fresh && lastShownSource == sourceKey ? WhileFiltering::KeepShown : WhileFiltering::ShowNothing;
}

QString sourceKey(const QString &folder, const QString &collectionId)
{
    return collectionId.isEmpty() ? folder : QStringLiteral("collection:") + collectionId;
}

QString readingProgressText(int done, int total)
{
    if (total < 1)
        return {};
    return QStringLiteral("Reading %1%").arg(std::lround(double(done) * 100.0 / double(total)));
}

} // namespace thumbs
