#pragma once
// The tone values of a Basic panel. A recipe holds one for RAW Edit
// ("digital") and one for Film Edit ("filmBasic"); every mask look one more.

struct BasicTone {
    double contrast = 0;
    double highlights = 0;
    double shadows = 0;
    double whites = 0;
    double blacks = 0;
    double vibrance = 0;   // of the earlier Basic panel, kept for old pictures
    double saturation = 0; // likewise
    double whitesRange = 50;
    double midHighlights = 0;
    double midHighlightsRange = 50;
    double lightness = 0;
    double blacksRange = 50;
    double deepness = 0;
    double highlightsIntensity = 0;
    double highlightsStrength = 0;
    double highlightsRange = 50;
    double shadowsRange = 50;
    double wideExposure = 0;
    double broadWhite = 0;
    double deepenHighlights = 0;

    bool operator==(const BasicTone &) const = default;
};
