#pragma once
// Crop and orientation of a picture: quarter turns, mirror, straighten angle,
// an optional crop, the crop aspect and the perspective corrections.

#include <optional>

enum class CropAspect : int {
    Original = 0,
    Ratio3x2 = 1,
    Ratio4x3 = 2,
    Ratio5x4 = 3,
    Ratio65x24 = 4,
    Custom = 5,
    Free = 6,
    Square = 7,
};

// A crop normalised to the turned picture: top-left corner and size, 0..1.
// Compared exactly (QRectF's fuzzy comparison would hide real changes).
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    bool operator==(const NormalizedRect &) const = default;
};

struct FrameGeometry {
    int quarterTurns = 0; // clockwise, 0..3
    bool mirrored = false;
    double straighten = 0; // degrees
    std::optional<NormalizedRect> crop;
    CropAspect aspect = CropAspect::Original;
    std::optional<bool> portrait; // unset: follows the picture's shape
    double customWidth = 1;
    double customHeight = 1;
    double perspectiveVertical = 0;
    double perspectiveHorizontal = 0;
    bool constrainPerspective = true;

    bool operator==(const FrameGeometry &) const = default;

    // True when every member holds its default (no change of framing).
    bool isDefault() const { return *this == FrameGeometry{}; }
};
