/*
 * Turns a TIFF held in memory into a list of tag maps, once, in the constructor, and answers later
 * lookups from those maps. The constructor checks the header and follows the chain of directories;
 * readDirectory notes where each tag's value bytes lie and whether they fit in the file, then
 * descends into nested directories. The value getters give an empty result for a tag that is
 * absent or flagged as outside, so the flag must be set before a value is fetched. Values stay in
 * the caller's buffer until asked for.
 */
#include "raw/tiff/TiffDirectory.h"

#include "platform/TiffValues.h"

#include <algorithm>
#include <cstring>

namespace {

// Limits two things: the steps along the main chain, and the directories stored in total, nested
// ones included.
constexpr int kMaxDirectories = 64;

} // namespace

TiffFile::TiffFile(const uint8_t *data, size_t size) : m_data(data), m_size(size)
{
    if (size < 8)
        return;
    if (data[0] == 'I' && data[1] == 'I')
        m_little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        m_little = false;
    else
        return;
    // Already read in the byte order chosen just above, as is every later number.
    if (u16(2) != 42)
        return;
    m_valid = true;
    uint64_t next = u32(4);
    // IFD0 and its chain; each also brings in its SubIFDs and Exif directory.
    for (int i = 0; next != 0 && i < kMaxDirectories; ++i) {
        // readDirectory returns nothing, so an unchanged list is the sign that it refused the
        // offset (out of range, seen before or over the limit). The chain then ends.
        const size_t before = m_directories.size();
        readDirectory(next, 0);
        if (m_directories.size() == before)
            break;
        const uint64_t count = u16(next);
        // The link follows the 2-byte count and the 12-byte entries: a directory at 8 with 3
        // entries has it at 8 + 2 + 36 = 46. If that lies past the end, u32 gives 0 and the loop
        // stops.
        next = u32(next + 2 + count * 12);
    }
}

uint16_t TiffFile::u16(uint64_t at) const
{
    if (at + 2 > m_size)
        return 0;
    return tiff::u16(m_data + at, m_little);
}

uint32_t TiffFile::u32(uint64_t at) const
{
    if (at + 4 > m_size)
        return 0;
    return tiff::u32(m_data + at, m_little);
}

void TiffFile::readDirectory(uint64_t offset, int depth)
{
    if (depth > 2 || m_directories.size() >= size_t(kMaxDirectories) || offset < 8 || offset + 2 > m_size)
        return;
    if (std::find(m_seen.begin(), m_seen.end(), offset) != m_seen.end())
        return; // a loop of directories
    m_seen.push_back(offset);
    const uint64_t count = u16(offset);
    Directory dir;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = offset + 2 + i * 12;
        // A table cut short keeps the entries read so far.
        if (at + 12 > m_size)
            break;
        Entry e;
        const uint16_t tag = u16(at);
        e.type = u16(at + 2);
        e.count = u32(at + 4);
        const uint64_t size = e.count * uint64_t(tiff::typeSize(e.type));
        // Values of up to four bytes sit in the entry itself, longer ones at the offset stored
        // there: two 16-bit numbers are inline, three (6 bytes) are not.
        e.position = size <= 4 ? at + 8 : u32(at + 8);
        // Compared by subtraction, after the position is known to be within the file, so the
        // difference cannot wrap.
        e.inside = e.position <= m_size && size <= m_size - e.position;
        dir[tag] = e;
    }
    // Stored before descending, so a parent precedes its children. The recursion grows this list,
    // hence the lookups below use the local copy.
    m_directories.push_back(dir);
    for (uint64_t sub : integers(dir, 330, 16))
        readDirectory(sub, depth + 1);
    for (uint64_t exif : integers(dir, 34665, 1))
        readDirectory(exif, depth + 1);
}

std::vector<uint64_t> TiffFile::integers(const Directory &d, uint16_t tag, size_t limit) const
{
    const auto found = d.find(tag);
    if (found == d.end() || !found->second.inside)
        return {};
    const Entry &e = found->second;
    const size_t n = size_t(std::min<uint64_t>(e.count, limit));
    std::vector<uint64_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        switch (e.type) {
        case 1:
        case 7:
            out.push_back(m_data[e.position + i]);
            break;
        case 3:
            out.push_back(u16(e.position + i * 2));
            break;
        case 4:
        case 13:
            out.push_back(u32(e.position + i * 4));
            break;
        default:
            // An unsupported type gives no values at all, not a partial list.
            return {};
        }
    }
    return out;
}

std::vector<double> TiffFile::reals(const Directory &d, uint16_t tag, size_t limit) const
{
    const auto found = d.find(tag);
    if (found == d.end() || !found->second.inside)
        return {};
    const Entry &e = found->second;
    const size_t n = size_t(std::min<uint64_t>(e.count, limit));
    std::vector<double> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t p = e.position + i * uint64_t(tiff::typeSize(e.type));
        switch (e.type) {
        case 1:
            out.push_back(m_data[p]);
            break;
        case 3:
            out.push_back(u16(p));
            break;
        case 4:
            out.push_back(u32(p));
            break;
        case 8:
            out.push_back(int16_t(u16(p)));
            break;
        case 9:
            out.push_back(int32_t(u32(p)));
            break;
        case 5: {
            const uint32_t den = u32(p + 4);
            out.push_back(den == 0 ? 0.0 : double(u32(p)) / den);
            break;
        }
        case 10: {
            const auto den = int32_t(u32(p + 4));
            out.push_back(den == 0 ? 0.0 : double(int32_t(u32(p))) / den);
            break;
        }
        case 11: {
            const uint32_t bits = u32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            out.push_back(f);
            break;
        }
        case 12: {
            // The first word in the file is the low half in little-endian order, the high half
            // otherwise.
            const uint64_t bits = m_little ? uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32
                                           : uint64_t(u32(p)) << 32 | uint64_t(u32(p + 4));
            double v;
            std::memcpy(&v, &bits, 8);
            out.push_back(v);
            break;
        }
        default:
            return {};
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
    std::string s(reinterpret_cast<const char *>(m_data + e.position), size_t(e.count));
    const size_t zero = s.find('\0');
    return zero == std::string::npos ? s : s.substr(0, zero);
}

uint64_t TiffFile::integer(const Directory &d, uint16_t tag, uint64_t fallback) const
{
    const std::vector<uint64_t> v = integers(d, tag, 1);
    // The fallback also covers a zero count, a value outside the file and an unsupported type.
    return v.empty() ? fallback : v.front();
}

const TiffFile::Directory *rawDirectory(const TiffFile &file)
{
    for (const TiffFile::Directory &d : file.directories()) {
        const uint64_t photometric = file.integer(d, 262, 0);
        // A missing subfile type counts as 0 and so qualifies. The pointer returned leads into the
        // file's own list and lives no longer than it.
        if (file.integer(d, 254, 0) == 0 && (photometric == 32803 || photometric == 34892))
            return &d;
    }
    return nullptr;
}
