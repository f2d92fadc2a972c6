/*
 * Reads a tree of TIFF directories through a Source into the flat list ifds, then answers lookups
 * from what was loaded. The header constructor finds the byte order and starts walk, which follows
 * a chain of directories and recurses into those that entries point to. The visited offsets, byte
 * total and directory count are shared by the whole recursion, so they bound the tree and not just
 * one chain. A failed read ends a chain or leaves one entry empty; what was read before stays.
 */
#include "engine/lens/Tiff.h"

#include "platform/TiffValues.h"

#include <cstring>
#include <filesystem>

namespace lens {

// Goes through std::u8string so that the path is taken as UTF-8 and not in the platform's narrow
// encoding.
FileSource::FileSource(const std::string &utf8Path)
    : m_stream(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), std::ios::binary)
{
}

bool FileSource::read(uint64_t offset, void *buffer, uint64_t length)
{
    if (!m_stream.is_open())
        return false;
    // Larger values would not fit the signed offsets of the stream.
    if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX))
        return false;
    // An earlier read past the end leaves failure flags that would make this one fail too.
    m_stream.clear();
    m_stream.seekg(std::streamoff(offset), std::ios::beg);
    if (!m_stream)
        return false;
    m_stream.read(static_cast<char *>(buffer), std::streamsize(length));
    return bool(m_stream) && uint64_t(m_stream.gcount()) == length;
}

bool MemorySource::read(uint64_t offset, void *buffer, uint64_t length)
{
    // Compared by subtraction, since offset + length could wrap around.
    if (offset > m_size || length > m_size - offset)
        return false;
    if (length > 0)
        std::memcpy(buffer, m_data + offset, length);
    return true;
}

Tiff::Tiff(Source &s, uint64_t b, bool little) : littleEndian(little), source(&s), base(b) {}

Tiff::Tiff(Source &s, uint64_t b) : source(&s), base(b)
{
    uint8_t header[8];
    if (!source->read(base, header, 8))
        return;
    // Two equal letters, II for little endian or MM for big; with anything else ifds stays empty.
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M'))
        return;
    littleEndian = header[0] == 'I';
    walk(u32(header + 4), 0);
}

uint16_t Tiff::u16(const uint8_t *p) const
{
    return tiff::u16(p, littleEndian);
}

uint32_t Tiff::u32(const uint8_t *p) const
{
    return tiff::u32(p, littleEndian);
}

void Tiff::walk(uint32_t offset, int depth)
{
    for (int pass = 0; offset != 0 && pass < kMaxChain && depth <= kMaxDepth; ++pass) {
        // An offset seen before ends the chain, which breaks loops.
        if (m_directories >= kDirectoryBudget || !visited.insert(offset).second)
            return;
        uint8_t countBytes[2];
        if (!source->read(base + offset, countBytes, 2))
            return;
        const int n = u16(countBytes);
        if (n < 1 || n > kMaxEntries)
            return;
        // Twelve bytes an entry (tag, type, count, value or offset), then the four-byte offset of
        // the next directory.
        std::vector<uint8_t> table(size_t(n) * 12 + 4);
        if (!source->read(base + offset + 2, table.data(), table.size()))
            return;
        ++m_directories;
        Ifd ifd;
        std::vector<uint32_t> subs;
        for (int i = 0; i < n; ++i) {
            const uint8_t *e = table.data() + size_t(i) * 12;
            const uint16_t tag = u16(e);
            Entry entry;
            entry.type = u16(e + 2);
            entry.count = u32(e + 4);
            // Types outside 1 to 13 keep no data (their element size is not known).
            const uint64_t size = uint64_t(entry.count) * uint64_t(tiff::typeSize(entry.type));
            if (tiff::knownType(entry.type) && size >= 1 && size <= kMaxEntryBytes) {
                // Up to four bytes sit in the entry itself: two 16-bit values do, while three take
                // 6 bytes and are read from an offset relative to base.
                if (size <= 4) {
                    entry.bytes.assign(e + 8, e + 8 + size);
                } else if (m_bytesLoaded + size <= kByteBudget) {
                    // Charged whether or not the read succeeds: failed reads cost too.
                    m_bytesLoaded += size;
                    entry.bytes.resize(size);
                    if (!source->read(base + u32(e + 8), entry.bytes.data(), size))
                        std::vector<uint8_t>().swap(entry.bytes);
                }
            }
            // Collected before the entry is moved away. A repeated tag replaces the earlier entry,
            // but the directories both point to are walked.
            if (entry.type == 13 || tag == 34665 || tag == 330)
                for (size_t k = 0; k < size_t(kMaxSubIfds) && (k + 1) * 4 <= entry.bytes.size(); ++k)
                    subs.push_back(u32(entry.bytes.data() + k * 4));
            ifd.insert_or_assign(tag, std::move(entry));
        }
        ifds.push_back(std::move(ifd));
        for (uint32_t sub : subs)
            walk(sub, depth + 1);
        offset = u32(table.data() + size_t(n) * 12);
    }
}

// Zero also stands for text, data that was not loaded and a zero denominator, so a caller cannot
// tell these from a stored 0. A rational 28/10 gives 2.8.
double Tiff::number(const Entry &entry, uint32_t index) const
{
    const int size = tiff::typeSize(entry.type);
    if (!tiff::knownType(entry.type) || entry.type == 2 || index >= entry.count ||
        entry.bytes.size() < (uint64_t(index) + 1) * uint64_t(size))
        return 0.0;
    const uint8_t *p = entry.bytes.data() + size_t(index) * size_t(size);
    switch (entry.type) {
    case 1:
    case 7:
        return p[0];
    case 6:
        return int8_t(p[0]);
    case 3:
        return u16(p);
    case 8:
        // The cast restores the sign: 0xFFFE becomes -2.
        return int16_t(u16(p));
    case 4:
    case 13:
        return u32(p);
    case 9:
        return int32_t(u32(p));
    case 5: {
        const uint32_t d = u32(p + 4);
        return d == 0 ? 0.0 : double(u32(p)) / double(d);
    }
    case 10: {
        const auto d = int32_t(u32(p + 4));
        return d == 0 ? 0.0 : double(int32_t(u32(p))) / double(d);
    }
    case 11:
        return tiff::f32(p, littleEndian);
    case 12:
        return tiff::f64(p, littleEndian);
    default:
        return 0.0;
    }
}

const Tiff::Entry *Tiff::find(const Ifd &ifd, uint16_t tag)
{
    const auto it = ifd.find(tag);
    return it == ifd.end() ? nullptr : &it->second;
}

// Passes over entries whose data was too large or failed to load, so a later directory can still
// supply the tag. The pointer leads into ifds and holds only while that list is unchanged.
const Tiff::Entry *Tiff::firstWith(uint16_t tag) const
{
    for (const Ifd &ifd : ifds)
        if (const Entry *e = find(ifd, tag); e && !e->bytes.empty())
            return e;
    return nullptr;
}

} // namespace lens
