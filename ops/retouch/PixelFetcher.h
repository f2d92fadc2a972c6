#pragma once
// How the retouch tools read RGBA float pixels: through a fetcher given by the
// caller, so one routine serves a picture in memory and a window of a picture
// rendered in pieces.

#include <functional>
#include <vector>

namespace retouch {

// Copies `count` pixels of row y from column x on to `out` (four floats each);
// only runs inside the picture are asked for.
using PixelFetcher = std::function<void(int x, int y, int count, float *out)>;

// A rectangle of picture pixels copied into memory; its top-left may lie
// outside the picture.
struct PixelRegion {
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    std::vector<float> pixels; // width x height x 4
};

// Copies the rectangle, pixels outside the picture taken from the nearest
// edge pixel; one fetcher call per region row.
PixelRegion fetchRegion(int x0, int y0, int width, int height, int W, int H, const PixelFetcher &fetch);

// A fetcher over W-wide RGBA rows held in memory (the array must outlive it).
PixelFetcher arrayFetcher(const float *pixels, int W);

// Three horizontal-then-vertical running means of radius r over a plane, in
// place; at a border the mean counts only samples inside. r < 1 does nothing.
void boxBlur3(std::vector<float> &plane, int width, int height, int radius);

// ln(max(0.00001, Y)) with the BT.2020 weights, in single precision.
float logLuminance(const float *rgba);

} // namespace retouch
