#pragma once
// Whether an export prints its picture whole or in tiles, from the GPU memory
// a whole print needs, the memory free and the largest texture side.

#include "platform/MemoryStatus.h"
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

// The largest memory an export on the CPU road plans with: with it a
// 24-megapixel picture prints whole (in row bands, several times faster than
// in tiles) and the whole export stays well within it.
constexpr std::int64_t kCpuBudgetCap = std::int64_t(2) << 30;

// The memory the plan takes as free. The GPU road's device answers for itself
// (-1 when it cannot). On the CPU road the film stages work in the machine's
// memory, so a device that cannot say gives a quarter of the available
// physical memory, at most kCpuBudgetCap (the cap when that is unknown too).
// HALVEX_GPU_BUDGET_MB reaches deviceFree on both roads.
std::int64_t freeMemoryFor(bool cpuRoad, std::int64_t deviceFree, const memstatus::SystemMemory &memory);

// Bytes of GPU memory a whole print of a w x h picture into W x H needs.
std::int64_t needFor(const Recipe &recipe, int w, int h, int W, int H);
// Bytes a whole print takes on the CPU road, whose executor holds the working
// pictures in row bands: the uploaded picture, its bands and the float print.
std::int64_t cpuNeedFor(int w, int h, int W, int H);
// free: bytes, -1 unknown; maxTexture: the largest texture side, 0 for no limit.
// Tiles when HALVEX_EXPORT_TILES is set, when the need (cpuNeedFor on the CPU
// road) passes 80 % of the free memory, or when the picture or print is wider
// or taller than a texture may be.
Plan planFor(const Recipe &recipe, int w, int h, int W, int H, std::int64_t free, int maxTexture,
             bool cpuRoad = false);

} // namespace exportplan
