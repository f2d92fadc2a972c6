#pragma once
// Small synthetic colour filter mosaics with a known colour at every photosite.

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace synth {

// A 6x6 pattern table holding a 2x2 Bayer order, e.g. "RGGB".
struct Pattern {
    int cells[6][6] = {};
};

inline Pattern bayer(const char *order)
{
    Pattern p;
    auto code = [](char ch) { return ch == 'R' ? 0 : ch == 'G' ? 1 : 2; };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            p.cells[y][x] = code(order[(y % 2) * 2 + (x % 2)]);
    return p;
}

using Scene = std::function<std::array<float, 3>(int y, int x)>;

// Each photosite takes its own colour's value of the scene.
inline std::vector<float> sample(const Scene &scene, const Pattern &p, int width, int height)
{
    std::vector<float> mosaic(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mosaic[std::size_t(y) * width + x] = scene(y, x)[std::size_t(p.cells[y % 2][x % 2])];
    return mosaic;
}

} // namespace synth
