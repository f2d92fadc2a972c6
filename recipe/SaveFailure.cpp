#include "recipe/SaveFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace savefailure {

QString cannotTake(const QString &folder, qint64 bytes)
{
    // The nearest folder that is there: a missing one is made in it.
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).absolutePath();
        if (up == existing)
            break;
        existing = up;
    }
    const QFileInfo there(existing);
    if (!there.isDir())
        return QStringLiteral("the folder %1 cannot be made").arg(folder);
    const QByteArray path = QFile::encodeName(existing);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return existing == QDir::cleanPath(folder)
                   ? QStringLiteral("the folder %1 cannot be written").arg(folder)
                   : QStringLiteral("the folder %1 cannot be made").arg(folder);
    struct statvfs space {};
    if (::statvfs(path.constData(), &space) == 0 &&
        qint64(space.f_bavail) * qint64(space.f_frsize) < bytes + 4096)
        return QStringLiteral("the disk is full");
    return {};
}

QString cause(const QString &folder, qint64 bytes, const QString &otherwise)
{
    const QString why = cannotTake(folder, bytes);
    return why.isEmpty() ? otherwise : why;
}

QString plainly(const QString &deviceError, int error)
{
    if ((deviceError.isEmpty() || deviceError == QLatin1String("Unknown error")) && error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return deviceError;
}

} // namespace savefailure
