#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regularfile {

Opened openForReading(QFile &file)
{
    const QByteArray path = QFile::encodeName(file.fileName());
    if (path.isEmpty())
        return Opened::Missing;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = -1;
    do
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENXIO ? Opened::NotRegular : Opened::Missing;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Opened::Missing;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Opened::NotRegular;
    }
    // Reads of a regular file never block; the flag only matters for FIFOs.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Opened::Missing;
    }
    return Opened::Yes;
}

bool openOrSayWhy(QFile &file)
{
    const Opened opened = openForReading(file);
    if (opened == Opened::NotRegular)
        std::fprintf(stderr, "passed over %s: it is not a regular file\n", qPrintable(file.fileName()));
    return opened == Opened::Yes;
}

} // namespace regularfile
