/*
 * Flattens a TIFF directory tree into a list of tag maps and decodes the stored entry bytes into
 * numbers on request. The header constructor settles the byte order and walks from the offset
 * stored at byte 4, while the other constructor leaves the walking to its caller. Visited offsets,
 * the directory count and the loaded bytes are shared by all walks of one object, so the budgets
 * hold for the whole tree and not for a single chain.
 */
#include "ops/lens/Tiff.h"

#include "tiff/TiffValues.h"

#include <optional>

namespace lens {

namespace {

// The byte order of a header with any magic number; none without "II" or "MM".
std::optional<bool> headerOrder(const tiff::ByteSource &source, uint64_t base)
{
    uint8_t head[2];
    if (!source.read(base, head, 2) || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M'))
        return std::nullopt;
    return head[0] == 'I';
}

} // namespace

Tiff::Tiff(const tiff::ByteSource &source, uint64_t base, bool little)
    : littleEndian(little), m_file(source, base, little)
{
}

// Without "II" or "MM" the order falls back to little endian only so that the members can be
// built; the body then walks nothing and `ifds` stays empty.
Tiff::Tiff(const tiff::ByteSource &source, uint64_t base)
    : Tiff(source, base, headerOrder(source, base).value_or(true))
{
    uint8_t header[8];
    if (headerOrder(source, base) && source.read(base, header, 8))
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
        // The offset is recorded before its table is checked, so a broken directory is not tried
        // twice. Returning ends this chain only; the caller's remaining sub-directories are still
        // walked.
        if (m_directories >= kDirectoryBudget || !m_visited.insert(offset).second)
            return;
        const uint64_t at = m_file.base() + offset;
        const int n = m_file.u16(at);
        // The whole table and the next directory's offset must be there.
        if (n < 1 || n > kMaxEntries || at + 2 + uint64_t(n) * 12 + 4 > m_file.fileSize())
            return;
        ++m_directories;
        Ifd ifd;
        std::vector<uint32_t> subs;
        for (const auto &[tag, stored] : m_file.directory(offset, size_t(n))) {
            Entry entry;
            entry.type = stored.type;
            entry.count = uint32_t(stored.count);
            // Types outside 1 to 13 keep no data (their element size is not known).
            const uint64_t size = stored.count * uint64_t(tiff::typeSize(entry.type));
            if (tiff::knownType(entry.type) && size >= 1 && size <= kMaxEntryBytes) {
                // Values of up to four bytes lie in the directory entry itself and are not charged
                // to the byte budget.
                if (size <= 4) {
                    entry.bytes = m_file.bytes(stored.position, size);
                } else if (m_bytesLoaded + size <= kByteBudget) {
                    // Charged whether or not the read succeeds: failed reads cost too.
                    m_bytesLoaded += size;
                    entry.bytes = m_file.bytes(stored.position, size);
                }
            }
            // Type 13 and tags 34665 (Exif) and 330 (SubIFDs) hold directory offsets, four bytes
            // each: 12 loaded bytes give three, and data that was not loaded gives none.
            if (entry.type == 13 || tag == 34665 || tag == 330)
                for (size_t k = 0; k < size_t(kMaxSubIfds) && (k + 1) * 4 <= entry.bytes.size(); ++k)
                    subs.push_back(u32(entry.bytes.data() + k * 4));
            ifd.insert_or_assign(tag, std::move(entry));
        }
        // Stored before the recursion so that a parent precedes its sub-directories. The recursion
        // grows `ifds`, so no reference into it may be kept across these calls.
        ifds.push_back(std::move(ifd));
        for (uint32_t sub : subs)
            walk(sub, depth + 1);
        offset = m_file.u32(at + 2 + uint64_t(n) * 12);
    }
}

double Tiff::number(const Entry &entry, uint32_t index) const
{
    const int size = tiff::typeSize(entry.type);
    // Count and bytes are both checked because an entry whose data was not loaded keeps its count.
    // Index 2 of a type 3 entry, for example, needs 6 bytes.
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
        return int16_t(u16(p));
    case 4:
    case 13:
        return u32(p);
    case 9:
        return int32_t(u32(p));
    case 5: {
        // The numerator comes first, the denominator four bytes later: 28 and 10 give 2.8.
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

const Tiff::Entry *Tiff::firstWith(uint16_t tag) const
{
    for (const Ifd &ifd : ifds)
        if (const Entry *e = find(ifd, tag); e && !e->bytes.empty())
            return e;
    return nullptr;
}

} // namespace lens
