#pragma once
// A test-side builder of TIFF structures byte by byte, in either byte order,
// for the TIFF reader and the distortion data readers: directories with any
// entries, blobs, chains, loops, and the maker-note and RAF wrappers.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TiffBytes {
    struct Entry {
        uint16_t tag = 0, type = 0;
        uint32_t count = 0;
        std::vector<uint8_t> data; // up to 4 bytes inline; more as a blob
        int64_t offset = -1;       // when set, written as the value field instead of the data
    };

    bool little = true;
    size_t start = 0;  // where the header stands
    size_t origin = 0; // where offsets count from: the header, or the prefix's start (maker notes)
    std::vector<uint8_t> out;

    explicit TiffBytes(bool littleEndian = true, const std::string &prefix = {}, uint16_t magic = 42,
                       bool offsetsFromPrefix = false)
        : little(littleEndian), start(prefix.size()), origin(offsetsFromPrefix ? 0 : prefix.size()),
          out(prefix.begin(), prefix.end())
    {
        out.push_back(little ? 'I' : 'M');
        out.push_back(little ? 'I' : 'M');
        std::vector<uint8_t> m = u16(magic);
        out.insert(out.end(), m.begin(), m.end());
        out.insert(out.end(), 4, 0);
    }

    std::vector<uint8_t> u16(uint16_t v) const
    {
        return little ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}
                      : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
    }
    std::vector<uint8_t> u32(uint32_t v) const
    {
        std::vector<uint8_t> b(4);
        for (int i = 0; i < 4; ++i)
            b[size_t(i)] = uint8_t(v >> (little ? 8 * i : 24 - 8 * i));
        return b;
    }
    std::vector<uint8_t> f64(double d) const
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::vector<uint8_t> hi = u32(uint32_t(bits >> 32)), lo = u32(uint32_t(bits));
        std::vector<uint8_t> b = little ? lo : hi;
        const std::vector<uint8_t> &second = little ? hi : lo;
        b.insert(b.end(), second.begin(), second.end());
        return b;
    }

    uint32_t here() const { return uint32_t(out.size() - origin); }
    uint32_t blob(const std::vector<uint8_t> &data)
    {
        if (here() % 2)
            out.push_back(0);
        const uint32_t at = here();
        out.insert(out.end(), data.begin(), data.end());
        return at;
    }
    void put32At(uint32_t at, uint32_t v)
    {
        const std::vector<uint8_t> b = u32(v);
        std::memcpy(out.data() + origin + at, b.data(), 4);
    }
    void setFirst(uint32_t offset)
    {
        const std::vector<uint8_t> b = u32(offset);
        std::memcpy(out.data() + start + 4, b.data(), 4);
    }

    // A directory (entries in the order given); returns its offset.
    uint32_t ifd(const std::vector<Entry> &entries, uint32_t next = 0)
    {
        std::vector<uint32_t> values;
        for (const Entry &e : entries)
            values.push_back(e.offset >= 0 ? uint32_t(e.offset) : e.data.size() > 4 ? blob(e.data) : 0);
        if (here() % 2)
            out.push_back(0);
        const uint32_t at = here();
        append(u16(uint16_t(entries.size())));
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            append(u16(e.tag));
            append(u16(e.type));
            append(u32(e.count));
            if (e.offset >= 0 || e.data.size() > 4) {
                append(u32(values[i]));
            } else {
                std::vector<uint8_t> inl = e.data;
                inl.resize(4, 0);
                append(inl);
            }
        }
        append(u32(next));
        return at;
    }
    // The offset of the next-directory field of the directory at `at` with n entries.
    static uint32_t nextField(uint32_t at, int n) { return at + 2 + 12 * uint32_t(n); }

    Entry shorts(uint16_t tag, const std::vector<uint16_t> &v, uint16_t type = 3) const
    {
        Entry e{tag, type, uint32_t(v.size()), {}, -1};
        for (uint16_t x : v)
            add(e.data, u16(x));
        return e;
    }
    Entry longs(uint16_t tag, const std::vector<uint32_t> &v, uint16_t type = 4) const
    {
        Entry e{tag, type, uint32_t(v.size()), {}, -1};
        for (uint32_t x : v)
            add(e.data, u32(x));
        return e;
    }
    Entry rationals(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>> &v, bool isSigned) const
    {
        Entry e{tag, uint16_t(isSigned ? 10 : 5), uint32_t(v.size()), {}, -1};
        for (const auto &[n, d] : v) {
            add(e.data, u32(uint32_t(n)));
            add(e.data, u32(uint32_t(d)));
        }
        return e;
    }
    Entry doubles(uint16_t tag, const std::vector<double> &v) const
    {
        Entry e{tag, 12, uint32_t(v.size()), {}, -1};
        for (double x : v)
            add(e.data, f64(x));
        return e;
    }
    static Entry bytes(uint16_t tag, const std::vector<uint8_t> &v, uint16_t type = 7)
    {
        return {tag, type, uint32_t(v.size()), v, -1};
    }

private:
    void append(const std::vector<uint8_t> &b) { out.insert(out.end(), b.begin(), b.end()); }
    static void add(std::vector<uint8_t> &to, const std::vector<uint8_t> &b)
    {
        to.insert(to.end(), b.begin(), b.end());
    }
};

// Big-endian pieces of a DNG opcode list.
inline void putBig32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void putBigF64(std::vector<uint8_t> &b, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putBig32(b, uint32_t(bits >> 32));
    putBig32(b, uint32_t(bits));
}

// An OpcodeList3 holding one WarpRectilinear opcode (after any `before` opcodes).
inline std::vector<uint8_t>
warpOpcodeList(const std::vector<std::array<double, 6>> &planes, double cx, double cy,
               const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &before = {})
{
    std::vector<uint8_t> list;
    putBig32(list, uint32_t(before.size() + 1));
    for (const auto &[id, params] : before) {
        putBig32(list, id);
        putBig32(list, 0x01030000);
        putBig32(list, 0);
        putBig32(list, uint32_t(params.size()));
        list.insert(list.end(), params.begin(), params.end());
    }
    std::vector<uint8_t> params;
    putBig32(params, uint32_t(planes.size()));
    for (const auto &plane : planes)
        for (double k : plane)
            putBigF64(params, k);
    putBigF64(params, cx);
    putBigF64(params, cy);
    putBig32(list, 1);
    putBig32(list, 0x01030000);
    putBig32(list, 0);
    putBig32(list, uint32_t(params.size()));
    list.insert(list.end(), params.begin(), params.end());
    return list;
}
