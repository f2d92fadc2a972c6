#pragma once
// Geometry of the overlapping square tiles that the noise-removal and Super
// Scale networks run on, and the mirror that fills a tile beyond the picture.

#include <vector>

namespace aitools {

// Mirrors j into [0, n) between pixels (the edge pixel repeats).
int reflect(int j, int n);

// Tiles along one side: count and the input origin of each (the first one
// m before the picture, the last pulled back to end on the last pixel).
struct TileAxis {
    int count = 0;
    std::vector<int> origins;
};

// Step between origins must be positive; the caller refuses other settings.
TileAxis tileAxis(int n, int tile, int margin, int count);

// Tile counts: the noise-removal networks' (linear and Bayer) so that the
// tiles reach the far edge, and Super Scale's.
int linearTileCount(int n, int margin, int step);
int superScaleTileCount(int n, int step);

// The edge ramp over an output tile side of `side` samples at scale s:
// clamp((distance to the nearer edge in input pixels - m/4) / (3m/4), floor, 1).
std::vector<float> edgeRamp(int side, int scale, int margin, float floor);

} // namespace aitools
