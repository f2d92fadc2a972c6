#include "tiff/ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tiff {

bool MemorySource::read(uint64_t offset, void *buffer, uint64_t length) const
{
    if (offset > m_size || length > m_size - offset)
        return false;
    if (length > 0)
        std::memcpy(buffer, m_data + offset, length);
    return true;
}

FileSource::FileSource(const std::string &utf8Path)
{
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = uint64_t(st.st_size);
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileSource::read(uint64_t offset, void *buffer, uint64_t length) const
{
    if (m_fd < 0 || offset > m_size || length > m_size - offset)
        return false;
    auto *out = static_cast<uint8_t *>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(m_fd, out, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) // an error, or the file shrank under us
            return false;
        out += got;
        offset += uint64_t(got);
        length -= uint64_t(got);
    }
    return true;
}

} // namespace tiff
