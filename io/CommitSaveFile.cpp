#include "io/CommitSaveFile.h"

#include <cerrno>
#include <cstring>

namespace {

// Qt words a system error with strerror's text.
bool isSystemError(const QString &text, int code)
{
    return text == QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QString plainFileError(const QFileDevice &file)
{
    // Read first: Qt's own calls may change it.
    const int lastSystemError = errno;
    QString why = file.errorString();
    // After a short write Qt keeps no error of its own (its last write did
    // write something); the system's error of the write that failed is the
    // reason.
    if ((why.isEmpty() || why == QStringLiteral("Unknown error")) && lastSystemError != 0)
        why = QString::fromLocal8Bit(std::strerror(lastSystemError));
    if (isSystemError(why, ENOSPC))
        return QStringLiteral("no space left on the disk");
    if (isSystemError(why, EDQUOT))
        return QStringLiteral("the disk quota is used up");
    if (isSystemError(why, EROFS))
        return QStringLiteral("the disk is read-only");
    if (isSystemError(why, EFBIG))
        return QStringLiteral("the file is larger than the disk or the system allows");
    if (why.isEmpty() || why == QStringLiteral("Unknown error"))
        return QStringLiteral("the file could not be written");
    return why;
}

QString commitWhole(QSaveFile &file)
{
    if (!file.flush()) {
        const QString why = plainFileError(file);
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return plainFileError(file);
    return {};
}
