#pragma once
// Lateral chromatic aberration, measured on a Bayer mosaic against green and
// moved back into register before demosaicing.

#include <span>
#include <vector>

namespace lens {

struct RadialShift {
    double a = 0.0, b = 0.0; // displacement R (a r + b r^3) at normalised radius r
};

struct LateralCa {
    RadialShift red, blue;
    int redEdges = 0, blueEdges = 0;
    bool measured = false; // the mosaic was fit for measuring

    // The displacement in pixels at the corners of a width x height picture.
    double redCornerShift(int width, int height) const;
    double blueCornerShift(int width, int height) const;
};

// One edge measurement.
struct CaSample {
    double radius, shift, weight;
};

// `pattern` is [row][column] of the 2 x 2 block (0 red, 1 green, 2 blue); the
// clip levels are the largest trustworthy red, green and blue values.
LateralCa measureLateralCa(std::span<const float> mosaic, int width, int height, const int pattern[2][2],
                           const float clip[3]);
void correctLateralCa(std::span<float> mosaic, int width, int height, const int pattern[2][2],
                      const LateralCa &ca);

// The robust radial fit of one channel's samples; false when it fails.
bool fitRadialShift(std::vector<CaSample> samples, double R, RadialShift &shift, int &edges);

} // namespace lens
