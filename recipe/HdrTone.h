#pragma once
// The tone of a merged HDR picture and the settings it was merged with.

#include <string>
#include <vector>

struct HdrTone {
    struct Values {
        double exposure = 0; // EV
        double contrast = 0;
        double highlights = 0;
        double highlightsRange = 50;
        double shadows = 0;
        double whites = 0;
        double midHighlights = 0;
        double blacks = 0;

        bool operator==(const Values &) const = default;
    };

    bool active = false;
    bool automatic = false;
    Values values;     // in force
    Values autoValues; // the merge's Auto Settings (JSON "auto")
    // The merge settings (JSON "merge"), kept for merging again.
    std::vector<std::string> sources;
    double darkBlend = 30;
    double edges = 50;
    double shadowNoise = 0.65;
    int deghost = 2;
    bool align = true;
    bool baked = false;

    bool operator==(const HdrTone &) const = default;
};
