#pragma once
// The perspective corrections of a frame geometry as a projective transform:
// the picture is turned in space as a view camera would have taken it, and an
// optional crop keeps the corrected frame free of empty corners.

#include "platform/Matrix3.h"
#include "recipe/FrameGeometry.h"

#include <array>

namespace geometry {

// What the perspective warp depends on: the key that tells whether a warped
// copy of a picture is still valid. Neutral whenever both corrections are 0.
struct PerspectiveSettings {
    double vertical = 0;
    double horizontal = 0;
    bool constrain = true;
    int quarterTurns = 0;
    bool mirrored = false;
    double focal35 = 0;

    bool operator==(const PerspectiveSettings &) const = default;
};

// Maps output pixel coordinates to the source point they show, homogeneously.
// Inactive: no warp is needed (the matrix is the identity).
struct Homography {
    bool active = false;
    Matrix3Of<double> matrix = identityMatrix<double>();
};

// The corners of the corrected frame, in order, and their winding (+1 or -1).
struct Quad {
    std::array<double, 8> xy{}; // x0, y0, x1, y1, ...
    double orientation = 1;
};

PerspectiveSettings perspectiveSettingsOf(const FrameGeometry &geometry, double focal35);

// The focal length in pixels for a picture of this diagonal: from the
// 35 mm-equivalent focal length, or a 28 mm lens when it is unknown (1 or less,
// or not a number).
double focalPixels(double diagonal, double focal35);

// The tilt K Rx(tv) Ry(th) K^-1 (K = diag(a, a, 1)) for corrections on the
// -100..100 scale (100 is a 35 degree turn), mapping centred coordinates of the
// oriented picture to corrected ones.
Matrix3Of<double> tiltHomography(double vertical, double horizontal, double focalPixels);

// The largest scale from 0 to 1 at which the rectangle of half-size (s hw, s hh)
// centred on (px, py) lies inside the quad.
double rectangleFitScale(const Quad &quad, double px, double py, double hw, double hh);

Homography perspectiveTransform(const FrameGeometry &geometry, int width, int height, double focal35);

} // namespace geometry
