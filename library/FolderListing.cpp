#include "library/FolderListing.h"

#include "library/NaturalOrder.h"
#include "library/PictureInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace thumbs {

QStringList listPictures(const QString &folder)
{
    QStringList pictures;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).absoluteFilePath();
        if (isPictureFile(path))
            pictures.append(path);
    }
    return pictures;
}

void listSubfolderPictures(const QString &folder, int depth, QStringList &out,
                           const std::atomic<int> &generation, int wanted)
{
    if (depth > 12)
        return;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable | QDir::NoSymLinks);
    while (it.hasNext() && generation.load() == wanted && out.size() <= 19999) {
        const QString sub = it.next();
        if (it.fileName().startsWith(QLatin1Char('.')))
            continue;
        out.append(listPictures(sub));
        listSubfolderPictures(sub, depth + 1, out, generation, wanted);
    }
}

void naturalSort(QStringList &paths, const QString &folder)
{
    const QDir base(folder);
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString &path : paths)
        keyed.emplace_back(base.relativeFilePath(path), path);
    std::sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
        const int order = naturalCompare(a.first, b.first);
        return order != 0 ? order < 0 : a.first < b.first;
    });
    for (qsizetype i = 0; i < paths.size(); ++i)
        paths[i] = keyed[size_t(i)].second;
}

} // namespace thumbs
