#pragma once
// TIFF field types and byte-order reads, shared by every reader of TIFF
// structures (DNG containers, maker notes, camera profiles). Each reader keeps
// its own bounds checks: these functions read exactly the bytes they are given.

#include <cstdint>
#include <cstring>

namespace tiff {

// The types of TIFF 6 (1 to 12) and its extension's IFD (13).
constexpr bool knownType(uint16_t type)
{
    return type >= 1 && type <= 13;
}

// The bytes of one element. An unknown type counts one byte, never zero: a
// reader bounds an entry's bytes by count x size, and a size of 0 would pass
// that check for any count, so a reader that then took `count` bytes (a text
// tag of a damaged type) or divided by the size would read past the end or
// fault. Readers that must refuse unknown types test knownType.
constexpr int typeSize(uint16_t type)
{
    switch (type) {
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
        return 1;
    }
}

inline uint16_t u16(const uint8_t *p, bool littleEndian)
{
    return littleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

inline uint32_t u32(const uint8_t *p, bool littleEndian)
{
    return littleEndian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                        : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline float f32(const uint8_t *p, bool littleEndian)
{
    const uint32_t bits = u32(p, littleEndian);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double f64(const uint8_t *p, bool littleEndian)
{
    const uint64_t bits = littleEndian ? uint64_t(u32(p, true)) | uint64_t(u32(p + 4, true)) << 32
                                       : uint64_t(u32(p, false)) << 32 | uint64_t(u32(p + 4, false));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace tiff
