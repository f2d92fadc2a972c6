#pragma once
// Stand-ins for the lens corrections that the RAW decode calls: the lens
// database's vignetting, the distortion sources and correction, and the
// measurement and removal of lateral chromatic aberration. Each is the least
// that lets a decode run (they measure and change nothing); each is replaced
// by its real code, never grown here. A decode that asks for one of these
// steps records its name below in DecodedPicture::skippedSteps; the names go
// with the stand-ins.

#include "raw/Float3.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace skipped {
inline constexpr const char *lensCorrection = "lens correction";
inline constexpr const char *chromaticAberration = "chromatic aberration";
} // namespace skipped

struct Distortion {
    int32_t model = 0;
    float k[4] = {};
    float radius = 1;
    float scale = 1;
    std::vector<float> profile;
    float profileStep = 1;
    std::vector<std::array<double, 6>> planes;
    double centre[2] = {};
    std::string source;
    std::string description;
};

struct VignettingCalibration {
    int32_t kind = 0;
    float k[3] = {};
    float scale = 1.0f;
    std::string description;
};

struct LateralCa {
    double coefficients[4] = {}; // red, then blue
    int32_t edges[2] = {};
    bool measured = false;
};

struct LensQuery {
    std::string make, model, lensMake, lens;
    float focalLength = 0.0f;
    float cropFactor = 0.0f;
    int cropLeft = 0, cropTop = 0;
    float aperture = 0.0f;
    std::string lensProfile;
};

namespace LensDatabase {
VignettingCalibration vignettingFor(const LensQuery &query, const std::string &lensDatabase);
}
Distortion lensDistortionFor(const std::string &path, const LensQuery &query, int width, int height,
                             const std::string &lensDatabase, bool makerData);
LateralCa measureLateralCa(const std::vector<float> &mosaic, int width, int height, const int pattern[2][2],
                           float3 gains);
void correctLateralCa(std::vector<float> &mosaic, int width, int height, const int pattern[2][2],
                      const LateralCa &ca);
void correctDistortion(float *pixels, int width, int height, int stride, const Distortion &distortion);

