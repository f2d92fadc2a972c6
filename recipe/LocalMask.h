#pragma once
// One local adjustment: a region (polygon, oval, gradient, brush strokes or
// an AI mask), narrowed by a range, with its own exposure, grade and look.
// Positions are normalised to the picture before its frame geometry; feather
// and brush radius are fractions of the picture's shorter side.

#include "recipe/BasicTone.h"
#include "recipe/ColorRecords.h"
#include "recipe/Curves.h"
#include "recipe/DetailRecords.h"
#include "recipe/GlowLook.h"
#include "recipe/PointD.h"

#include <optional>
#include <string>
#include <vector>

struct MaskRange {
    std::string kind; // empty (none), "brightness" or "color"
    double low = 50;
    double high = 100;
    double smoothness = 50;
    double l = 50;
    double a = 0;
    double b = 0;
    double amount = 40;
    bool picked = false;

    bool operator==(const MaskRange &) const = default;
};

struct BrushStroke {
    std::vector<PointD> points; // the path, in the order painted
    double radius = 0.04;
    bool erase = false;
    double flow = 1;
    double density = 1;

    bool operator==(const BrushStroke &) const = default;
};

// The mask's own values of a set of picture-wide controls. Of `edges` only
// edgeHalo, edgeColor and edgeWidth belong to a mask.
struct MaskLook {
    double clarity = 0;
    double punch = 0;
    double vibrance = 0;
    double saturation = 0;
    ColorMix colorMix;
    ColorGrade colorGrade;
    Calibration calibration;
    std::optional<GlowLook> effects;
    BasicTone basic;
    std::optional<PrintCurves> curves;
    Defringe edges;

    bool operator==(const MaskLook &) const = default;
};

struct LocalMask {
    enum Shape : int { Polygon = 0, Oval = 1, Gradient = 2, Brush = 3, Ai = 4 };

    std::string id;
    std::string name = "Mask";
    int shape = Polygon;
    std::vector<PointD> points;
    std::vector<BrushStroke> strokes;
    double stops = 0;
    double feather = 0.04;
    double grade = 0;
    bool inverted = false;
    bool enabled = true;
    std::string effect; // "highlights" for a highlight-recovery layer
    double recovery = 0;
    std::string role;   // "vignette" for the smart vignette
    std::string aiKind; // "sky", "subject", "people" or "object"
    std::vector<int> labels;
    double refineSmooth = 0;
    double refineContrast = 0;
    double refineShift = 0;
    MaskRange range;
    MaskLook look;

    bool isHighlightLayer() const { return effect == "highlights"; }
    bool operator==(const LocalMask &) const = default;
};
