#include "engine/lens/Tiff.h"

#include <cstring>
#include <filesystem>

namespace lens {

FileSource::FileSource(const std::string &utf8Path)
    : m_stream(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), std::ios::binary)
{
}

bool FileSource::read(uint64_t offset, void *buffer, uint64_t length)
{
    if (!m_stream.is_open())
        return false;
    if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX))
        return false;
    m_stream.clear();
    m_stream.seekg(std::streamoff(offset), std::ios::beg);
    if (!m_stream)
        return false;
    m_stream.read(static_cast<char *>(buffer), std::streamsize(length));
    return bool(m_stream) && uint64_t(m_stream.gcount()) == length;
}

bool MemorySource::read(uint64_t offset, void *buffer, uint64_t length)
{
    if (offset > m_size || length > m_size - offset)
        return false;
    if (length > 0)
        std::memcpy(buffer, m_data + offset, length);
    return true;
}

int tiffTypeSize(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

Tiff::Tiff(Source &s, uint64_t b, bool little) : littleEndian(little), source(&s), base(b) {}

Tiff::Tiff(Source &s, uint64_t b) : source(&s), base(b)
{
    uint8_t header[8];
    if (!source->read(base, header, 8))
        return;
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M'))
        return;
    littleEndian = header[0] == 'I';
    walk(u32(header + 4), 0);
}

uint16_t Tiff::u16(const uint8_t *p) const
{
    return littleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t Tiff::u32(const uint8_t *p) const
{
    return littleEndian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                        : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void Tiff::walk(uint32_t offset, int depth)
{
    for (int pass = 0; offset != 0 && pass < kMaxChain && depth <= kMaxDepth; ++pass) {
        if (m_directories >= kDirectoryBudget || !visited.insert(offset).second)
            return;
        uint8_t countBytes[2];
        if (!source->read(base + offset, countBytes, 2))
            return;
        const int n = u16(countBytes);
        if (n < 1 || n > kMaxEntries)
            return;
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
            const uint64_t size = uint64_t(entry.count) * uint64_t(tiffTypeSize(entry.type));
            if (entry.type <= 13 && size >= 1 && size <= kMaxEntryBytes) {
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

double Tiff::number(const Entry &entry, uint32_t index) const
{
    const int size = tiffTypeSize(entry.type);
    if (size == 0 || entry.type == 2 || index >= entry.count ||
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
    case 11: {
        const uint32_t bits = u32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case 12: {
        const uint64_t bits = littleEndian ? uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32
                                           : uint64_t(u32(p)) << 32 | uint64_t(u32(p + 4));
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    default:
        return 0.0;
    }
}

const Tiff::Entry *Tiff::find(const Ifd &ifd, uint16_t tag)
{
    const auto it = ifd.find(tag);
    return it == ifd.end() ? nullptr : &it->second;
}

const Tiff::Entry *Tiff::firstWith(uint16_t tag) const
{
    for (const Ifd &ifd : ifds)
        if (const Entry *e = find(ifd, tag); e && !e->bytes.empty())
            return e;
    return nullptr;
}

} // namespace lens
