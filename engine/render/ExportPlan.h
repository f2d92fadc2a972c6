#pragma once
// Whether an export prints its picture whole or in tiles, from the GPU memory
// a whole print needs, the memory free and the largest texture side.

#include "recipe/GeometryMap.h"
#include "recipe/Recipe.h"

#include <cstdint>

namespace exportplan {

struct Plan {
    bool tiles = false;
    int boxLimit = 4096; // longest box side of a tile's print
    int tileSide = 2048;
    std::int64_t need = 0; // bytes of a whole print
    std::int64_t free = -1;
};

// Bytes of GPU memory a whole print of a w x h picture into W x H needs.
std::int64_t needFor(const Recipe &recipe, int w, int h, int W, int H);
// free: bytes, -1 unknown; maxTexture: the largest texture side, 0 for no limit.
// Tiles when HALVEX_EXPORT_TILES is set, when the need passes 80 % of the
// free memory, or when the picture or print is wider or taller than a texture may be.
Plan planFor(const Recipe &recipe, int w, int h, int W, int H, std::int64_t free, int maxTexture);

} // namespace exportplan
