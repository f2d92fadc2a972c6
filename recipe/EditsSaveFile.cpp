/*
 * Replaces a file in one step: the bytes go to a randomly named temporary in the same folder, get
 * the old file's mode, are flushed, and are then renamed over the target. A failure along the way
 * removes the temporary and returns the errno with its text. The name check rebuilds the same name
 * pattern, so both sides share the marker.
 */
#include "recipe/EditsSaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace editssave {

namespace {

constexpr char marker[] = ".saving-";

QString randomLetters()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    // Six characters drawn from 62; isTemporaryName expects exactly this count and alphabet.
    for (int i = 0; i < 6; ++i)
        text += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return text;
}

Failure failure(int error)
{
    return {QString::fromLocal8Bit(std::strerror(error)), error};
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so each pass resumes at done.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

std::optional<Failure> commit(const QString &target, const QByteArray &bytes)
{
    const QFileInfo given(target);
    const QString path = given.isSymLink() ? given.symLinkTarget() : target;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat existing {};
    const bool exists = ::stat(encoded.constData(), &existing) == 0;
    // Rename needs write permission on the folder only, so without this check a read-only file
    // would be replaced.
    if (exists && ::access(encoded.constData(), W_OK) != 0)
        return failure(errno);

    // Until the rename, only the owner may read what is being written.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(path + QLatin1String(marker) + randomLetters());
        // O_EXCL refuses a name already taken, and EEXIST leads to another draw.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failure(errno);
    bool written =
        writeAll(fd, bytes) && (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) && ::fsync(fd) == 0;
    // Kept now because close and unlink may overwrite errno.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.constData(), encoded.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        return failure(error);
    }
    return std::nullopt;
}

bool isTemporaryName(const QString &target, const QString &fileName)
{
    // For "a.jpg.halvex", "a.jpg.halvex.saving-Ab3dE9" matches and "a.jpg.halvex.backup" does not.
    static const QString pattern = QStringLiteral("^%1%2[A-Za-z0-9]{6}$");
    const QRegularExpression name(pattern.arg(QRegularExpression::escape(QFileInfo(target).fileName()),
                                              QRegularExpression::escape(marker)));
    return name.match(fileName).hasMatch();
}

} // namespace editssave
