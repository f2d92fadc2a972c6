#pragma once
// A bounded reader of TIFF directories (the container of DNG files): IFD0 and
// its chain, SubIFDs and the Exif directory. Every count and offset is checked
// against the file's size, so a damaged file gives missing values, never a read
// past the end or an allocation sized by the file.

#include "platform/TiffValues.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiffFile {
public:
    struct Entry {
        uint16_t type = 0;
        uint64_t count = 0;
        uint64_t position = 0; // of the value bytes
        bool inside = false;   // all value bytes lie inside the file
    };
    using Directory = std::map<uint16_t, Entry>;

    // Reads the header and directories from the file's bytes (kept by reference:
    // they must outlive this object).
    explicit TiffFile(const std::vector<uint8_t> &bytes) : TiffFile(bytes.data(), bytes.size()) {}
    TiffFile(const uint8_t *data, size_t size);

    bool valid() const { return m_valid; }
    bool littleEndian() const { return m_little; }
    const std::vector<Directory> &directories() const { return m_directories; }
    uint64_t fileSize() const { return m_size; }
    const uint8_t *data() const { return m_data; }

    // Values of a tag as integers / doubles; empty when absent or outside the file.
    // At most `limit` values are read.
    std::vector<uint64_t> integers(const Directory &d, uint16_t tag, size_t limit = 1u << 20) const;
    std::vector<double> reals(const Directory &d, uint16_t tag, size_t limit = 1u << 20) const;
    std::string text(const Directory &d, uint16_t tag) const;
    uint64_t integer(const Directory &d, uint16_t tag, uint64_t fallback) const;

    uint16_t u16(uint64_t at) const;
    uint32_t u32(uint64_t at) const;
    static uint16_t u16be(const uint8_t *p) { return tiff::u16(p, false); }

private:
    void readDirectory(uint64_t offset, int depth);

    const uint8_t *m_data;
    size_t m_size;
    bool m_little = true;
    bool m_valid = false;
    std::vector<Directory> m_directories;
    std::vector<uint64_t> m_seen;
};

// The directory that holds the RAW image: NewSubFileType 0 with a colour filter
// or linear-raw photometric interpretation; null when there is none.
const TiffFile::Directory *rawDirectory(const TiffFile &file);
