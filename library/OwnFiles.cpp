#include "library/OwnFiles.h"

#include "readers/XmpPacket.h"
#include "recipe/EditsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace ownfiles {

namespace {

// The file a write to `path` reaches: links followed (a link that leads
// nowhere still names the file a write through it would make), ".", ".."
// and repeated separators gone. A file that does not exist yet is named
// through its folder's resolved path.
QString reached(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            break;
        current = info.symLinkTarget();
    }
    const QFileInfo info(current);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : folder + QLatin1Char('/') + info.fileName();
}

// One file under two names: for files that exist, the same device and
// inode (hard links, and letter case on a file system that ignores it);
// else the same path once resolved.
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return reached(a) == reached(b);
}

} // namespace

QString ownFileAt(const QString &target, const QString &picture)
{
    if (target.isEmpty() || picture.isEmpty())
        return {};
    const QString name = QFileInfo(picture).fileName();
    if (sameFile(target, picture))
        return QStringLiteral("%1 itself").arg(name);

    // The picture as given and as it lies on disk: opened either way, its
    // edits and sidecars are looked for beside that name.
    QStringList spellings{QFileInfo(picture).absoluteFilePath()};
    if (const QString canonical = QFileInfo(picture).canonicalFilePath();
        !canonical.isEmpty() && canonical != spellings.front())
        spellings << canonical;
    for (const QString &spelling : spellings) {
        for (const QString &edits : {editsFilePath(spelling), fallbackEditsFilePath(spelling)})
            if (sameFile(target, edits))
                return QStringLiteral("the edits file of %1").arg(name);
        for (const QString &sidecar : xmp::xmpSidecarCandidates(spelling))
            if (sameFile(target, sidecar))
                return QStringLiteral("the XMP sidecar of %1").arg(name);
    }
    return {};
}

} // namespace ownfiles
