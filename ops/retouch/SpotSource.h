#pragma once
// Automatic clone sources: candidate places around a spot or stroke are
// scored by how well their surroundings match (rings of log luminance) and by
// how smooth they are inside; the first of the lowest scores wins.

#include "ops/retouch/PixelFetcher.h"
#include "recipe/LocalEdits.h"
#include "recipe/PointD.h"

#include <vector>

namespace retouch {

// Ring of log luminances around (cx, cy) in pixels: 48 angles x (1.25 r,
// 1.7 r) for a spot, 16 x (1.3 r, 1.8 r) for a stroke.
std::vector<float> spotRingProfile(double cx, double cy, double r, int W, int H, const PixelFetcher &fetch);
std::vector<float> strokeRingProfile(double cx, double cy, double r, int W, int H, const PixelFetcher &fetch);

// The source position of a round spot at (x, y), as fractions; three radii to
// the right (clamped into the picture) when no candidate fits.
PointD findSpotSource(double x, double y, double radius, int W, int H, const PixelFetcher &fetch);

// The offset from a stroke (points as fractions) to its source, as fractions;
// (0, 0) without points, three radii to the right when no candidate fits.
PointD findStrokeSource(const std::vector<PointD> &points, double radius, int W, int H,
                        const PixelFetcher &fetch);

} // namespace retouch

namespace heal {

// Writes the spot's sx, sy from findSpotSource over W x H RGBA pixels, for a
// round spot at its x, y (a path is not looked at).
void sourceFor(Spot &spot, const float *pixels, int W, int H);

} // namespace heal
