#include "tiff/TiffFile.h"

#include <algorithm>
#include <cstring>

namespace tiff {

namespace {

// Directories read in one tree: cameras write a handful.
constexpr int kMaxDirectories = 64;

} // namespace

TiffFile::TiffFile(const uint8_t *data, size_t size)
    : m_owned(std::make_unique<MemorySource>(data, size)), m_source(m_owned.get())
{
    readHeader();
    readTree();
}

TiffFile::TiffFile(const ByteSource &source, Walk walk, uint64_t base) : m_source(&source), m_base(base)
{
    readHeader();
    if (walk == Walk::Tree)
        readTree();
}

TiffFile::TiffFile(const ByteSource &source, uint64_t base, bool littleEndian)
    : m_source(&source), m_base(base), m_little(littleEndian), m_valid(true)
{
}

void TiffFile::readHeader()
{
    uint8_t header[4];
    if (m_base > fileSize() || fileSize() - m_base < 8 || !m_source->read(m_base, header, 4))
        return;
    if (header[0] == 'I' && header[1] == 'I')
        m_little = true;
    else if (header[0] == 'M' && header[1] == 'M')
        m_little = false;
    else
        return;
    m_valid = tiff::u16(header + 2, m_little) == 42;
}

void TiffFile::readTree()
{
    if (!m_valid)
        return;
    uint64_t next = firstDirectory();
    // IFD0 and its chain; each also brings in its SubIFDs and Exif directory.
    for (int i = 0; next != 0 && i < kMaxDirectories; ++i) {
        const size_t before = m_directories.size();
        walkDirectory(next, 0);
        if (m_directories.size() == before)
            break;
        const uint64_t count = u16(m_base + next);
        next = u32(m_base + next + 2 + count * 12);
    }
}

uint16_t TiffFile::u16(uint64_t at) const
{
    uint8_t p[2];
    if (at > fileSize() || fileSize() - at < 2 || !m_source->read(at, p, 2))
        return 0;
    return tiff::u16(p, m_little);
}

uint32_t TiffFile::u32(uint64_t at) const
{
    uint8_t p[4];
    if (at > fileSize() || fileSize() - at < 4 || !m_source->read(at, p, 4))
        return 0;
    return tiff::u32(p, m_little);
}

std::vector<uint8_t> TiffFile::bytes(uint64_t position, uint64_t length) const
{
    if (position > fileSize() || length > fileSize() - position)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(length));
    if (!m_source->read(position, out.data(), length))
        return {};
    return out;
}

TiffFile::Directory TiffFile::directory(uint64_t offset, size_t maxEntries) const
{
    Directory dir;
    const uint64_t size = fileSize();
    const uint64_t at = m_base + offset;
    if (at < m_base || at > size || size - at < 2)
        return dir;
    // The entries whose 12 bytes lie inside, read as one piece.
    const uint64_t whole = (size - at - 2) / 12;
    const uint64_t count = std::min<uint64_t>({u16(at), maxEntries, whole});
    std::vector<uint8_t> buffer;
    const uint8_t *table = nullptr;
    if (const uint8_t *memory = data()) {
        table = memory + at + 2;
    } else {
        buffer.resize(size_t(count) * 12);
        if (!m_source->read(at + 2, buffer.data(), buffer.size()))
            return dir;
        table = buffer.data();
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *p = table + i * 12;
        Entry e;
        const uint16_t tag = tiff::u16(p, m_little);
        e.type = tiff::u16(p + 2, m_little);
        e.count = tiff::u32(p + 4, m_little);
        e.field = at + 2 + i * 12 + 8;
        const uint64_t bytes = e.count * uint64_t(tiff::typeSize(e.type));
        e.position = bytes <= 4 ? e.field : m_base + tiff::u32(p + 8, m_little);
        e.inside = e.position <= size && bytes <= size - e.position;
        dir[tag] = e;
    }
    return dir;
}

void TiffFile::walkDirectory(uint64_t offset, int depth)
{
    if (depth > 2 || m_directories.size() >= size_t(kMaxDirectories) || offset < 8 ||
        m_base + offset > fileSize() || fileSize() - m_base - offset < 2)
        return;
    if (std::find(m_seen.begin(), m_seen.end(), offset) != m_seen.end())
        return; // a loop of directories
    m_seen.push_back(offset);
    m_directories.push_back(directory(offset));
    // A copy: the walk below grows the list the new directory sits in.
    const Directory dir = m_directories.back();
    for (uint64_t sub : integers(dir, 330, 16))
        walkDirectory(sub, depth + 1);
    for (uint64_t exif : integers(dir, 34665, 1))
        walkDirectory(exif, depth + 1);
}

const uint8_t *TiffFile::valueBytes(const Entry &e, uint64_t length, std::vector<uint8_t> &buffer) const
{
    if (const uint8_t *memory = data())
        return memory + e.position;
    buffer.resize(size_t(length));
    return m_source->read(e.position, buffer.data(), length) ? buffer.data() : nullptr;
}

std::vector<uint64_t> TiffFile::integers(const Directory &d, uint16_t tag, size_t limit) const
{
    const auto found = d.find(tag);
    if (found == d.end() || !found->second.inside)
        return {};
    const Entry &e = found->second;
    if (e.type != 1 && e.type != 7 && e.type != 3 && e.type != 4 && e.type != 13)
        return {};
    const size_t n = size_t(std::min<uint64_t>(e.count, limit));
    const int unit = tiff::typeSize(e.type);
    std::vector<uint8_t> buffer;
    const uint8_t *p = valueBytes(e, uint64_t(n) * unit, buffer);
    if (!p)
        return {};
    std::vector<uint64_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *v = p + i * unit;
        out.push_back(unit == 1 ? v[0] : unit == 2 ? tiff::u16(v, m_little) : tiff::u32(v, m_little));
    }
    return out;
}

std::vector<double> TiffFile::reals(const Directory &d, uint16_t tag, size_t limit) const
{
    const auto found = d.find(tag);
    if (found == d.end() || !found->second.inside)
        return {};
    const Entry &e = found->second;
    if (e.type != 1 && (e.type < 3 || e.type > 5) && (e.type < 8 || e.type > 12))
        return {};
    const size_t n = size_t(std::min<uint64_t>(e.count, limit));
    const int unit = tiff::typeSize(e.type);
    std::vector<uint8_t> buffer;
    const uint8_t *values = valueBytes(e, uint64_t(n) * unit, buffer);
    if (!values)
        return {};
    std::vector<double> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *p = values + i * unit;
        switch (e.type) {
        case 1:
            out.push_back(p[0]);
            break;
        case 3:
            out.push_back(tiff::u16(p, m_little));
            break;
        case 4:
            out.push_back(tiff::u32(p, m_little));
            break;
        case 8:
            out.push_back(int16_t(tiff::u16(p, m_little)));
            break;
        case 9:
            out.push_back(int32_t(tiff::u32(p, m_little)));
            break;
        case 5: {
            const uint32_t den = tiff::u32(p + 4, m_little);
            out.push_back(den == 0 ? 0.0 : double(tiff::u32(p, m_little)) / den);
            break;
        }
        case 10: {
            const auto den = int32_t(tiff::u32(p + 4, m_little));
            out.push_back(den == 0 ? 0.0 : double(int32_t(tiff::u32(p, m_little))) / den);
            break;
        }
        case 11:
            out.push_back(tiff::f32(p, m_little));
            break;
        default: // 12
            out.push_back(tiff::f64(p, m_little));
            break;
        }
    }
    return out;
}

std::string TiffFile::text(const Directory &d, uint16_t tag) const
{
    const auto found = d.find(tag);
    if (found == d.end() || !found->second.inside)
        return {};
    const Entry &e = found->second;
    std::vector<uint8_t> buffer;
    const uint8_t *p = valueBytes(e, e.count, buffer);
    if (!p)
        return {};
    const std::string s(reinterpret_cast<const char *>(p), size_t(e.count));
    const size_t zero = s.find('\0');
    return zero == std::string::npos ? s : s.substr(0, zero);
}

uint64_t TiffFile::integer(const Directory &d, uint16_t tag, uint64_t fallback) const
{
    const std::vector<uint64_t> v = integers(d, tag, 1);
    return v.empty() ? fallback : v.front();
}

const TiffFile::Directory *rawDirectory(const TiffFile &file)
{
    for (const TiffFile::Directory &d : file.directories()) {
        const uint64_t photometric = file.integer(d, 262, 0);
        if (file.integer(d, 254, 0) == 0 && (photometric == 32803 || photometric == 34892))
            return &d;
    }
    return nullptr;
}

} // namespace tiff
