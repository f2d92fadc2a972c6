#pragma once
// The TIFF directory trees the distortion readers search (RAW files, DNGs,
// maker notes that are small TIFF structures of their own), read through the
// bounded TIFF reader piece by piece without loading the file. Files come from
// outside: besides the reader's own checks, each tree has a byte and a
// directory budget, so a hostile file can neither loop nor make it allocate
// much. Unlike the RAW tags' tree, any magic number after "II" or "MM" is
// read (RW2, ORF) and chains are followed at every depth.

#include "tiff/ByteSource.h"
#include "tiff/TiffFile.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace lens {

class Tiff {
public:
    struct Entry {
        uint16_t type = 0;
        uint32_t count = 0;
        std::vector<uint8_t> bytes; // as stored, in the structure's byte order; empty when not loaded
    };
    using Ifd = std::map<uint16_t, Entry>;

    // Limits of one structure.
    static constexpr int kMaxEntries = 2000;
    static constexpr uint64_t kMaxEntryBytes = 8u << 20;
    static constexpr int kMaxSubIfds = 16;
    static constexpr int kMaxChain = 8;
    static constexpr int kMaxDepth = 5;
    static constexpr uint64_t kByteBudget = 64u << 20; // entry data loaded (or tried) in all
    static constexpr int kDirectoryBudget = 512;       // directories read in all

    bool littleEndian = true;
    std::vector<Ifd> ifds; // depth first: a directory, everything below it, then its chain

    // A structure that reads nothing (for readers that set the byte order
    // themselves and walk from a known offset), its offsets counted from `base`.
    Tiff(const tiff::ByteSource &source, uint64_t base, bool littleEndian);
    // Reads the header at `base` and the whole tree below it.
    Tiff(const tiff::ByteSource &source, uint64_t base);

    // One chain of directories from `offset`, with their sub-directories.
    void walk(uint32_t offset, int depth);

    // Element `index` of an entry as a number (0 where there is none).
    double number(const Entry &entry, uint32_t index) const;

    // The entry for a tag in a directory, or null.
    static const Entry *find(const Ifd &ifd, uint16_t tag);
    // The first directory whose entry for `tag` holds data, or null.
    const Entry *firstWith(uint16_t tag) const;

    uint16_t u16(const uint8_t *p) const;
    uint32_t u32(const uint8_t *p) const;

private:
    tiff::TiffFile m_file;
    std::set<uint32_t> m_visited;
    uint64_t m_bytesLoaded = 0;
    int m_directories = 0;
};

} // namespace lens
