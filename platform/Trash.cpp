#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace trash {

namespace {

// Qt 6.4, when it cannot make the home Trash, moves the file into "files"
// below the working folder and reports success. A file on the home volume
// therefore goes only to a home Trash that is, or can be made, a folder.
bool homeTrashUsable(const QString &path)
{
    if (QStorageInfo(path) != QStorageInfo(QDir::home()))
        return true; // the volume's own Trash, which Qt checks itself
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    return QFileInfo(trash).isDir() || QDir().mkpath(trash);
}

// Where a freedesktop Trash keeps files: <trash>/files/<name>, the trash
// being "Trash", ".Trash-<uid>" or ".Trash/<uid>".
bool inTrashFolder(const QString &placed)
{
    const QDir files = QFileInfo(placed).absoluteDir();
    if (files.dirName() != QLatin1String("files"))
        return false;
    QDir trash = files;
    if (!trash.cdUp())
        return false;
    const QString name = trash.dirName();
    if (name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-")))
        return true;
    return trash.cdUp() && trash.dirName() == QLatin1String(".Trash");
}

} // namespace

bool moveToTrash(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(path)));
    if (!homeTrashUsable(path))
        return fail(QStringLiteral("there is no Trash folder for %1").arg(QDir::toNativeSeparators(path)));
    QString placed;
    if (!QFile::moveToTrash(path, &placed))
        return fail(QStringLiteral("the Trash did not take %1").arg(QDir::toNativeSeparators(path)));
    if (!inTrashFolder(placed)) {
        // Put back whatever went elsewhere; the caller keeps the file.
        QFile::rename(placed, path);
        return fail(QStringLiteral("there is no Trash folder for %1").arg(QDir::toNativeSeparators(path)));
    }
    return true;
}

} // namespace trash
