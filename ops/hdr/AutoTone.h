#pragma once
// Suggested HDR tone settings of a merged picture: its median brought 0.6 stop
// under 18 % grey, the bright end under white and the shadows up.

#include "recipe/HdrTone.h"

#include <vector>

namespace hdr {

// Nine values in this order; neutral: all 0, highlightsRange 50.
struct HdrAutoSettings {
    double exposure = 0;
    double highlights = 0;
    double shadows = 0;
    double whites = 0;
    double blacks = 0;
    double contrast = 0;
    double midHighlights = 0;
    double highlightsRange = 50;
    double edgeCleanup = 0;

    bool operator==(const HdrAutoSettings &) const = default;
};

// rgb: three floats per pixel, read only.
HdrAutoSettings hdrAutoTone(const std::vector<float> &rgb, int width, int height);

// The picture's HDR tone values from a suggestion, field by name
// (edgeCleanup is not carried).
HdrTone::Values hdrToneFromAuto(const HdrAutoSettings &settings);

} // namespace hdr
