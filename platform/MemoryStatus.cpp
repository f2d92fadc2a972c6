/*
 * Reads the kernel's text reports under /proc afresh on each query and turns chosen lines into
 * byte counts. The parsers take plain text and touch no file, so they can run on any sample; the
 * two query functions only join them to the reader. Failure needs no separate channel: an unopened
 * file gives empty text, and empty text gives zeros.
 */
#include "platform/MemoryStatus.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace memstatus {
namespace {

// Both files are a few kilobytes; anything past this is not theirs.
constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string_view trimmedLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// The value of "Name:   1234 kB" in bytes, or 0 when the line is absent or
// not in that form. Values without a unit are bytes already.
quint64 fieldBytes(std::string_view text, std::string_view name)
{
    // The text moves past the line before it is judged, so a skipped line cannot be met again.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        // The length test keeps the index in range, and the colon must follow directly, so a
        // longer field name with the same beginning does not match.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
            continue;
        std::string_view rest = trimmedLeft(line.substr(name.size() + 1));
        quint64 value = 0;
        const auto [numberEnd, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (error != std::errc{})
            return 0;
        rest = trimmedLeft(rest.substr(static_cast<std::size_t>(numberEnd - rest.data())));
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
            rest.remove_suffix(1);
        if (rest.empty())
            return value;
        if (rest != "kB")
            return 0;
        // Tests before multiplying, since the product would wrap round to a small, plausible
        // figure. "2048 kB" gives 2097152.
        if (value > ~quint64{0} / 1024)
            return 0;
        return value * 1024;
    }
    return 0;
}

std::string readSmallFile(const char *path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    // The limit is tested before each read, so the text may pass it by less than one buffer.
    while (text.size() < kMaxFileBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // An interrupted read is tried again; end of file or another error keeps what has arrived.
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fd);
    return text;
}

} // namespace

SystemMemory parseMeminfo(std::string_view text)
{
    return {fieldBytes(text, "MemAvailable"), fieldBytes(text, "MemTotal")};
}

ProcessMemory parseProcessStatus(std::string_view text)
{
    return {fieldBytes(text, "VmRSS"), fieldBytes(text, "VmHWM")};
}

SystemMemory systemMemory()
{
    return parseMeminfo(readSmallFile("/proc/meminfo"));
}

ProcessMemory processMemory()
{
    return parseProcessStatus(readSmallFile("/proc/self/status"));
}

bool fitsInAvailable(quint64 bytes, const SystemMemory &memory)
{
    return memory.availableBytes == 0 || bytes <= memory.availableBytes;
}

bool fitsInAvailable(quint64 bytes)
{
    return fitsInAvailable(bytes, systemMemory());
}

} // namespace memstatus
