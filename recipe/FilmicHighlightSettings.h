#pragma once
// Settings of the filmic highlight rebuild (the Recipe's "filmicHighlights").
// Stand-in record: only the members and defaults that decode keys carry.

namespace filmichl {

struct Settings {
    double threshold = 0;
    double transition = 3;
    double bloomReconstruct = 100;
    double grayColorful = 100;
    double structureTexture = 0;
    double noise = 0.2;
    int iterations = 1;
    double fillHue = 210;
    double fillAmount = 0;

    bool operator==(const Settings &) const = default;
};

} // namespace filmichl
