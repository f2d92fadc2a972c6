/*
 * Estimates the bytes a whole print takes, compares them with the memory free and settles whether
 * to tile. planFor picks one of the two estimates by road and takes the free figure as given, in
 * the form freeMemoryFor returns. Box and tile sizes are worked out even when the plan is to print
 * whole.
 */
#include "engine/render/ExportPlan.h"

#include "engine/render/Composition.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace exportplan {

std::int64_t needFor(const Recipe &recipe, int w, int h, int W, int H)
{
    const std::int64_t P = std::int64_t(w) * h, Q = std::int64_t(W) * H;
    // The picture's pixels alone choose the rate, for the print's terms below as well.
    const bool large = P > 12'000'000;
    std::int64_t need = P * (large ? 124 : 212);
    const GeometryMap map(recipe.frameGeometry, w, h, false);
    if (!map.identity)
        need += Q * (large ? 60 : 100);
    if (composition::effectsActive(recipe.effects))
        need += Q * (large ? 64 : 112);
    return need;
}

std::int64_t cpuNeedFor(int w, int h, int W, int H)
{
    // 16 bytes a pixel for the uploaded picture and about 8 for the bands of
    // the half-float working pictures; 16 for the print read back.
    return std::int64_t(w) * h * 24 + std::int64_t(W) * H * 16;
}

std::int64_t freeMemoryFor(bool cpuRoad, std::int64_t deviceFree, const memstatus::SystemMemory &memory)
{
    if (!cpuRoad || deviceFree >= 0)
        return deviceFree;
    if (memory.availableBytes == 0)
        return kCpuBudgetCap;
    return std::min(std::int64_t(memory.availableBytes / 4), kCpuBudgetCap);
}

Plan planFor(const Recipe &recipe, int w, int h, int W, int H, std::int64_t free, int maxTexture,
             bool cpuRoad)
{
    Plan plan;
    plan.need = cpuRoad ? cpuNeedFor(w, h, W, H) : needFor(recipe, w, h, W, H);
    plan.free = free;
    const bool tooWide = maxTexture > 0 && std::max({w, h, W, H}) > maxTexture;
    // An unknown free figure (-1) never forces tiles by itself, while 0 does for any need above
    // zero.
    plan.tiles = qEnvironmentVariableIsSet("HALVEX_EXPORT_TILES") || tooWide ||
                 (free >= 0 && plan.need > free * 8 / 10);
    // With 2 GiB free the root gives 2072, so boxes stop at 2072 and tiles come out at 1024.
    plan.boxLimit = free < 0 ? 4096 : std::clamp(int(std::sqrt(double(free) * 0.5 / 250)), 1024, 4096);
    if (maxTexture > 0)
        plan.boxLimit = std::min(plan.boxLimit, std::max(512, maxTexture));
    // Whole steps of 256 keep a tile's side within half the box limit, leaving room around it.
    plan.tileSide = std::max(256, 256 * (plan.boxLimit / 512));
    return plan;
}

} // namespace exportplan
