#pragma once
// Finding the flagged places of a row of one-byte flags, eight flags a step
// over the unflagged stretches, which are most of a mask.

#include <cstdint>
#include <cstring>

namespace maskscan {

// The first flagged place of flags[from, to) counting up, or `to`: eight
// flags a step over the unflagged stretches, which are most of a picture.
inline int nextFlagged(const uint8_t *flags, int from, int to)
{
    while (from < to && (from & 7) != 0 && !flags[from])
        ++from;
    for (; from + 8 <= to; from += 8) {
        uint64_t word;
        std::memcpy(&word, flags + from, 8);
        if (word != 0)
            break;
    }
    while (from < to && !flags[from])
        ++from;
    return from;
}

} // namespace maskscan
