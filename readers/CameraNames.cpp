#include "readers/CameraNames.h"

#include "tiff/ByteSource.h"
#include "tiff/TiffFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace cameranames {

namespace {

constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kOlympusMagic = 0x4F52; // "RO"
constexpr uint16_t kOlympusOldMagic = 0x5352;
constexpr uint16_t kPanasonicMagic = 0x55;
constexpr uint16_t kCiffMakeModel = 0x080a; // make, a zero, model, a zero
constexpr int kCiffDepth = 4;
constexpr uint32_t kCiffMaxEntries = 1024;
// The whole walk's budget: a real CRW holds a few heaps and a few hundred
// entries; nested heaps may fan out or point back at themselves.
constexpr uint32_t kCiffMaxHeaps = 64;
constexpr uint32_t kCiffMaxWalked = 8192;

QString latin1(const std::string &text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size())).trimmed();
}

// Tags 271 and 272 of IFD0; the magic number may be a maker's own.
bool fromTiff(const tiff::FileSource &source, Written &out)
{
    uint8_t header[4];
    if (!source.read(0, header, 4))
        return false;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return false;
    const uint16_t magic =
        little ? uint16_t(header[2] | header[3] << 8) : uint16_t(header[2] << 8 | header[3]);
    if (magic != kTiffMagic && magic != kOlympusMagic && magic != kOlympusOldMagic &&
        magic != kPanasonicMagic)
        return false;
    const tiff::TiffFile file(source, 0, little);
    const tiff::TiffFile::Directory first = file.directory(file.u32(4), 512);
    out.make = latin1(file.text(first, 271));
    out.model = latin1(file.text(first, 272));
    return true;
}

struct Ciff {
    const tiff::FileSource &source;
    bool little;
    std::set<std::pair<uint64_t, uint64_t>> visited{}; // heaps as (start, length)
    uint32_t walked = 0;                               // entries read, over all heaps

    uint32_t u32(uint64_t at) const
    {
        uint8_t p[4];
        if (!source.read(at, p, 4))
            return 0;
        return little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                      : uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
    uint16_t u16(uint64_t at) const
    {
        uint8_t p[2];
        if (!source.read(at, p, 2))
            return 0;
        return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }

    // A heap of `length` bytes at `start`: its table's offset is its last
    // four bytes; entries of the heap kinds hold heaps of their own.
    bool find(uint64_t start, uint64_t length, int depth, Written &out)
    {
        if (depth > kCiffDepth || length < 4 || start + length > source.size())
            return false;
        if (visited.size() >= kCiffMaxHeaps || !visited.emplace(start, length).second)
            return false;
        const uint64_t table = start + u32(start + length - 4);
        if (table + 2 > start + length)
            return false;
        const uint32_t count = std::min<uint32_t>(u16(table), kCiffMaxEntries);
        for (uint32_t i = 0; i < count; ++i) {
            if (++walked > kCiffMaxWalked)
                return false;
            const uint64_t entry = table + 2 + uint64_t(i) * 10;
            if (entry + 10 > start + length)
                return false;
            const uint16_t type = u16(entry);
            const uint64_t size = u32(entry + 2);
            const uint64_t offset = u32(entry + 6);
            if (offset + size > length)
                continue;
            const int kind = type >> 8;
            if ((kind == 0x28 || kind == 0x30) && find(start + offset, size, depth + 1, out))
                return true;
            if (type == kCiffMakeModel && size >= 2 && size <= 128) {
                char text[129] = {};
                if (!source.read(start + offset, text, size))
                    return false;
                const size_t makeLength = strnlen(text, size);
                out.make = latin1(std::string(text, makeLength));
                if (makeLength + 1 < size)
                    out.model = latin1(std::string(text + makeLength + 1,
                                                   strnlen(text + makeLength + 1, size - makeLength - 1)));
                return true;
            }
        }
        return false;
    }
};

// The older Canon RAW (CRW): byte order, header length, "HEAPCCDR", then
// the root heap to the end of the file.
bool fromCiff(const tiff::FileSource &source, Written &out)
{
    char header[14];
    if (!source.read(0, header, sizeof header) || std::memcmp(header + 6, "HEAPCCDR", 8) != 0)
        return false;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return false;
    Ciff ciff{source, little};
    const uint64_t start = ciff.u32(2);
    return start < source.size() && ciff.find(start, source.size() - start, 0, out);
}

} // namespace

Written asWritten(const QString &picture)
{
    Written out;
    const tiff::FileSource source(QFile::encodeName(picture).toStdString());
    if (source.isOpen() && !fromTiff(source, out))
        fromCiff(source, out);
    return out;
}

} // namespace cameranames
