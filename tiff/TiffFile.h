#pragma once
// The bounded reader of TIFF directories, for every TIFF structure the
// program reads from outside files: the tags of RAW files and DNGs, the
// cameras' previews, the EXIF block of a picture's head and the TIFF
// structures inside maker notes. Every count and offset is checked against
// the source's size, so a damaged file gives missing values, never a read
// past the end or an allocation sized by the file.
//
// Offsets inside the structure count from `base` (the header's place in the
// source: 0 for a TIFF file, after "Exif\0\0" for a JPEG's Exif segment);
// the positions this reader hands out count from the start of the source.

#include "tiff/ByteSource.h"
#include "tiff/TiffValues.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tiff {

class TiffFile {
public:
    struct Entry {
        uint16_t type = 0;
        uint64_t count = 0;
        uint64_t position = 0; // of the value bytes
        uint64_t field = 0;    // of the entry's four-byte value field
        bool inside = false;   // all value bytes lie inside the source
    };
    using Directory = std::map<uint16_t, Entry>;

    // What the constructor reads besides the header.
    enum class Walk {
        Tree,      // IFD0 and its chain, each with its SubIFDs and Exif directory
        HeaderOnly // nothing: the caller reads the directories it wants
    };

    // The file's bytes in memory (kept by reference: they must outlive this
    // object), with the whole tree read.
    explicit TiffFile(const std::vector<uint8_t> &bytes) : TiffFile(bytes.data(), bytes.size()) {}
    TiffFile(const uint8_t *data, size_t size);
    // Any source (kept by reference), its header at `base`.
    explicit TiffFile(const ByteSource &source, Walk walk = Walk::Tree, uint64_t base = 0);
    // A structure without a header of its own (a maker note): the caller
    // knows its byte order and reads directories from known offsets.
    TiffFile(const ByteSource &source, uint64_t base, bool littleEndian);

    bool valid() const { return m_valid; }
    bool littleEndian() const { return m_little; }
    const std::vector<Directory> &directories() const { return m_directories; }
    uint64_t fileSize() const { return m_source->size(); }
    // Where the structure's offsets count from.
    uint64_t base() const { return m_base; }
    // The source's bytes when they are in memory, else null.
    const uint8_t *data() const { return m_source->data(); }
    // The offset of IFD0 as the header gives it.
    uint64_t firstDirectory() const { return m_valid ? u32(m_base + 4) : 0; }

    // One directory at `offset` (from base), at most `maxEntries` of its
    // entries, those whose 12 bytes lie inside the source; empty when its
    // count lies outside. Nothing is followed from it.
    Directory directory(uint64_t offset, size_t maxEntries = 65535) const;

    // Values of a tag as integers / doubles; empty when absent or outside the file.
    // At most `limit` values are read.
    std::vector<uint64_t> integers(const Directory &d, uint16_t tag, size_t limit = 1u << 20) const;
    std::vector<double> reals(const Directory &d, uint16_t tag, size_t limit = 1u << 20) const;
    // An ASCII value up to its first zero.
    std::string text(const Directory &d, uint16_t tag) const;
    uint64_t integer(const Directory &d, uint16_t tag, uint64_t fallback) const;
    // `length` bytes at a position of the source; empty unless all lie inside.
    std::vector<uint8_t> bytes(uint64_t position, uint64_t length) const;

    // Numbers at a position of the source in the structure's byte order
    // (0 outside it).
    uint16_t u16(uint64_t at) const;
    uint32_t u32(uint64_t at) const;
    static uint16_t u16be(const uint8_t *p) { return tiff::u16(p, false); }

private:
    void readHeader();
    void readTree();
    void walkDirectory(uint64_t offset, int depth);
    // The value bytes of an entry, `length` of them from its position: in
    // place for a source in memory, else read into `buffer`.
    const uint8_t *valueBytes(const Entry &e, uint64_t length, std::vector<uint8_t> &buffer) const;

    std::unique_ptr<ByteSource> m_owned;
    const ByteSource *m_source;
    uint64_t m_base = 0;
    bool m_little = true;
    bool m_valid = false;
    std::vector<Directory> m_directories;
    std::vector<uint64_t> m_seen;
};

// The directory that holds the RAW image: NewSubFileType 0 with a colour filter
// or linear-raw photometric interpretation; null when there is none.
const TiffFile::Directory *rawDirectory(const TiffFile &file);

} // namespace tiff
