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
    const QString why = file.errorString();
    if (isSystemError(why, ENOSPC))
        return QStringLiteral("no space left on the disk");
    if (isSystemError(why, EDQUOT))
        return QStringLiteral("the disk quota is used up");
    if (isSystemError(why, EROFS))
        return QStringLiteral("the disk is read-only");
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
