#pragma once
// RGBA float pictures for the retouch tests, made by the tests with fixed
// seeds: textured grounds, smooth grounds with specks, hairs and patches.

#include <cmath>
#include <cstdint>
#include <vector>

namespace retouchfixtures {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> v; // RGBA

    float *at(int x, int y) { return v.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    const float *at(int x, int y) const
    {
        return v.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
};

inline float draw(std::uint32_t &s)
{
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / 16777216.0f;
}

// Texture everywhere, with an alpha that varies so that a write to it shows.
inline Picture textured(int w, int h, std::uint32_t seed = 3)
{
    Picture p{w, h, std::vector<float>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *px = p.at(x, y);
            const float base = 0.2f + 0.1f * std::sin(0.21f * float(x)) + 0.08f * std::cos(0.17f * float(y));
            px[0] = base + 0.05f * draw(seed);
            px[1] = base * 0.9f + 0.05f * draw(seed);
            px[2] = base * 0.7f + 0.05f * draw(seed);
            px[3] = 0.25f + 0.5f * draw(seed);
        }
    return p;
}

// A smooth, gently lit ground with faint seeded noise.
inline Picture smooth(int w, int h, std::uint32_t seed = 5)
{
    Picture p{w, h, std::vector<float>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *px = p.at(x, y);
            const float base = 0.3f + 0.1f * float(x) / float(w) + 0.05f * float(y) / float(h);
            const float n = 0.004f * (draw(seed) - 0.5f);
            px[0] = base + n;
            px[1] = base + n;
            px[2] = base + n;
            px[3] = 1;
        }
    return p;
}

// Multiplies the RGB of the pixels in [x0, x0 + w) x [y0, y0 + h) by factor.
inline void darken(Picture &p, int x0, int y0, int w, int h, float factor)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c)
                p.at(x, y)[c] *= factor;
}

} // namespace retouchfixtures
