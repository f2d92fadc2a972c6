#pragma once
// The camera-matched colour of a picture: the fitted curve, the hue
// corrections of "rtmatched3" and the colourfulness of the camera's JPEG.

#include <array>
#include <string>
#include <vector>

// The engine's own form of the matched records (the curve as the 20 floats
// the look carries). The colour operations have records of the same names in
// another form; these live in their own namespace so the two never meet in
// one program as one name (the seam converts between them).
namespace enginematch {
struct MatchedCurve {
    std::array<float, 20> curve{};
    bool valid = false;
};

struct MatchedColor {
    bool valid = false;
    std::array<float, 64 * 3> bins{};
    int gridWidth = 0;
    int gridHeight = 0;
    std::vector<float> pictureLab;
    std::vector<float> cameraLab;
    std::vector<float> weights;
};
} // namespace enginematch
using enginematch::MatchedColor;
using enginematch::MatchedCurve;

struct MatchedChroma {
    double target = 0;
    float impliedSaturation = 0;
    float unused = 0;
};

// The key of the matched-colour caches: the absolute path, followed by "|"
// and the tone mapper for "rtmatched2" and "rtmatched3".
std::string matchedColorKey(const std::string &path, const std::string &toneMapper);
