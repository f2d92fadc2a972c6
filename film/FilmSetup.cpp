/*
 * Computes how much film one pixel covers, and a hash that serves as a seed.
 */
#include "film/FilmSetup.h"

#include <algorithm>

float pixelPitchUm(int width, int height, double longMm, double shortMm)
{
    const int lo = std::min(width, height);
    const int hi = std::max(width, height);
    if (lo < 1)
        return 10.0f;
    // A 4000 x 4000 picture on 84 x 56 mm gives min(14, 21) = 14.
    return std::min(float(shortMm) * 1000.0f / float(lo), float(longMm) * 1000.0f / float(hi));
}

uint32_t fnv1a32(const QByteArray &bytes)
{
    uint32_t hash = 0x811C9DC5u;
    for (const char c : bytes) {
        // The uint8_t cast keeps bytes above 127 from being sign-extended.
        hash ^= uint32_t(uint8_t(c));
        hash *= 0x01000193u;
    }
    return hash;
}
