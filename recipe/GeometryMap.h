#pragma once
// The affine map between a source picture and the output a frame geometry
// makes of it: mirror, quarter turns, straighten rotation and crop.
// Pixel (i, j) covers [i, i + 1) x [j, j + 1); perspective is not part of it.

#include "platform/UnsetBuffer.h"
#include "recipe/FrameGeometry.h"
#include "recipe/PointD.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

// An affine transform stored as columns (a, b), (c, d) and offset (e, f):
// (x, y) goes to (a x + c y + e, b x + d y + f).
struct Affine2D {
    std::array<double, 4> matrix{1, 0, 0, 1};
    std::array<double, 2> offset{0, 0};

    PointD apply(PointD p) const;
    // this after first
    Affine2D after(const Affine2D &first) const;
    Affine2D inverted() const;
};

struct GeometryMap {
    // With uncropped true the output is the whole straightened turned picture.
    GeometryMap(const FrameGeometry &geometry, int width, int height, bool uncropped);

    // p normalised to the source; the result in output pixels.
    PointD toOutput(PointD p) const;
    // q in output pixels; the result normalised to the source.
    PointD toSource(PointD q) const;

    double sourceWidth = 0;
    double sourceHeight = 0;
    double turnedWidth = 0;
    double turnedHeight = 0;
    double cropX = 0; // output origin in the straightened turned picture
    double cropY = 0;
    double outputWidth = 1;
    double outputHeight = 1;
    Affine2D forward; // source pixels to output pixels
    Affine2D inverse; // output pixels to source pixels
    bool identity = true;
};

// The output picture of a map from an RGBA float source of the map's source
// size, scaled down so its long side is at most maxLongSide. Throws
// std::runtime_error when the source holds fewer pixels than the map expects.
unset::Buffer<float> resampleThroughGeometry(const GeometryMap &map, std::span<const float> rgba,
                                             int maxLongSide, int &outWidth, int &outHeight);

// Scales a size down to a long side of 1024 when it is longer; at least 1 x 1.
std::pair<int, int> fitWithin1024(int width, int height);
