#pragma once
// The pieces the dust map is made of: its random numbers, how many marks an
// amount gives, and the painters that multiply marks into a plane that starts
// at 1.0.

#include "picture/FloatImage.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace dustpaint {

// SplitMix64 steps by the golden gamma; a generator state advances by whole
// multiples of it.
inline constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;

// The double in [0, 1) of SplitMix64's output for the counter s + k x gamma.
double uniformAt(std::uint64_t s, int k);
// A normal draw; advances s by two steps.
double gaussian(std::uint64_t &s);

// A 0..100 slider as 0..1 (above 100 counts as 100, below 0 as 0).
double sliderFraction(double slider);
int speckCount(double amount);
int fibreCount(double amount);
int hairCount(double hair);

using Points = std::vector<std::pair<double, double>>;

// A soft ellipse of the given darkness.
void paintSpeck(FloatPlane &map, double cx, double cy, double rx, double ry, double angle, double darkness);
// A wandering curve of points from (x, y), its bend drawn from state t.
Points traceFibre(std::uint64_t &t, double x, double y, double direction, double length, double step,
                  double curvature, double jitter);
// A stroke of discs along the points; each pixel is darkened once, by its
// strongest disc. Tapered strokes are thin at both ends.
void strokeFibre(FloatPlane &map, const Points &points, double width, double darkness, bool tapered);

} // namespace dustpaint
