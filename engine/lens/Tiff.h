#pragma once
// A bounded reader of TIFF directory trees (RAW files, DNGs, maker notes that
// are small TIFF structures of their own), read piece by piece from a byte
// source without loading the file. Files come from outside: every count,
// offset and size is bounded, and each structure has a byte and a directory
// budget, so a hostile file can neither loop nor make it allocate much.

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lens {

// Bytes by offset.
class Source {
public:
    virtual ~Source() = default;
    // Copies exactly `length` bytes at `offset` into `buffer`; false when they
    // are not all there (the buffer's contents are then unspecified).
    virtual bool read(uint64_t offset, void *buffer, uint64_t length) = 0;
};

// A file opened in binary mode; a file that cannot be opened fails every read.
class FileSource : public Source {
public:
    explicit FileSource(const std::string &utf8Path);
    bool read(uint64_t offset, void *buffer, uint64_t length) override;

private:
    std::ifstream m_stream;
};

// A borrowed byte array (it must outlive the source).
class MemorySource : public Source {
public:
    MemorySource(const uint8_t *data, uint64_t size) : m_data(data), m_size(size) {}
    explicit MemorySource(const std::vector<uint8_t> &bytes) : MemorySource(bytes.data(), bytes.size()) {}
    bool read(uint64_t offset, void *buffer, uint64_t length) override;

private:
    const uint8_t *m_data;
    uint64_t m_size;
};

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
    Source *source = nullptr;
    uint64_t base = 0;
    std::set<uint32_t> visited;

    // A structure that reads nothing (for readers that set the byte order
    // themselves and walk from a known offset).
    Tiff(Source &source, uint64_t base, bool littleEndian);
    // Reads the header at `base` and the whole tree below it.
    Tiff(Source &source, uint64_t base);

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
    uint64_t m_bytesLoaded = 0;
    int m_directories = 0;
};

} // namespace lens
