#include "ai/Tiling.h"

#include <algorithm>

namespace aitools {

int reflect(int j, int n)
{
    if (n <= 1)
        return 0;
    // One reflection period is 2n: fold far coordinates in first so that a
    // tile much larger than the picture costs no loop.
    const int period = 2 * n;
    j %= period;
    if (j < 0)
        j += period;
    return j < n ? j : period - 1 - j;
}

TileAxis tileAxis(int n, int tile, int margin, int count)
{
    TileAxis axis;
    axis.count = count;
    const int step = tile - 2 * margin;
    const int last = std::max(0, n + margin - tile);
    for (int t = 0; t < count; ++t)
        axis.origins.push_back(std::min(t * step, last) - margin);
    return axis;
}

int linearTileCount(int n, int margin, int step)
{
    // Enough tiles that the last one is pulled back to end on the last pixel:
    // counting only n - 2 margin left up to a margin of pixels at the far edge
    // outside every tile (a 1920-pixel side, or 2999 Bayer planes).
    return std::max(1, (n - margin - 1 + step) / step);
}

int superScaleTileCount(int n, int step)
{
    return (n + step - 1) / step;
}

std::vector<float> edgeRamp(int side, int scale, int margin, float floor)
{
    std::vector<float> ramp(static_cast<size_t>(side));
    for (int i = 0; i < side; ++i) {
        const float distance = std::min(i + 0.5f, side - i - 0.5f) / float(scale);
        ramp[size_t(i)] = std::clamp((distance - margin / 4.0f) / (3.0f * margin / 4.0f), floor, 1.0f);
    }
    return ramp;
}

} // namespace aitools
