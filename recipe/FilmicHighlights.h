#pragma once
// Settings of the filmic highlight rebuild of the RAW decode.

namespace filmichl {

struct Settings {
    double threshold = 0; // stops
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
