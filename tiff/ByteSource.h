#pragma once
// Bytes by offset, for the readers of outside files: a borrowed buffer in
// memory, or an open file read piece by piece so that a reader takes only the
// bytes it asks for and never loads a whole RAW file.

#include <cstdint>
#include <string>
#include <vector>

namespace tiff {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Copies exactly `length` bytes at `offset` into `buffer`; false when they
    // are not all there (the buffer's contents are then unspecified).
    virtual bool read(uint64_t offset, void *buffer, uint64_t length) const = 0;
    // The bytes themselves when they are in memory, else null.
    virtual const uint8_t *data() const { return nullptr; }
};

// A borrowed byte array (it must outlive the source).
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t *data, uint64_t size) : m_data(data), m_size(size) {}
    explicit MemorySource(const std::vector<uint8_t> &bytes) : MemorySource(bytes.data(), bytes.size()) {}

    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void *buffer, uint64_t length) const override;
    const uint8_t *data() const override { return m_data; }

private:
    const uint8_t *m_data;
    uint64_t m_size;
};

// A regular file, open for reading until the source goes. Anything else (a
// missing file, a folder, a pipe) has size 0 and fails every read.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string &utf8Path);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void *buffer, uint64_t length) const override;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

} // namespace tiff
