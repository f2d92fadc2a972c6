/*
 * Defines in one source the noise, detail, lens and AI functions that its three sibling sources
 * define separately. A program links either this source or those three, since both together would
 * define the functions twice. Estimates come back as defaults, and picture buffers stay as they
 * were.
 */
#include "raw/standins/NeighbourStandIns.h"

void estimateNoise(const float *, int, int, int, Noise &fine, Noise &coarse)
{
    fine = {};
    coarse = {};
}

void repairOvershoot(float *, int, int, int, const Noise &) {}
void suppressFalseColour(float *, int, int, int) {}
void reduceColourNoise(float *, int, int, int, const Noise &, float, int) {}
void reduceColourNoiseAdaptive(float *, int, int, int, const Noise &, const Noise &, float) {}
void sharpenCapture(float *, int, int, int, const Noise &, float, int) {}

VignettingCalibration LensDatabase::vignettingFor(const LensQuery &, const std::string &)
{
    return {};
}

Distortion lensDistortionFor(const std::string &, const LensQuery &, int, int, const std::string &, bool)
{
    // Not all zeros: radius, scale and profileStep default to 1, while model is 0.
    return {};
}

LateralCa measureLateralCa(const std::vector<float> &, int, int, const int[2][2], float3)
{
    return {};
}
void correctLateralCa(std::vector<float> &, int, int, const int[2][2], const LateralCa &) {}
void correctDistortion(float *, int, int, int, const Distortion &) {}

bool aitools::denoiseBayer(const std::vector<float> &, int, int, std::vector<float> &,
                           const std::function<void(double)> &, const bool *, std::string &error)
{
    error = "AI noise removal is not available";
    // The caller's result vector has not been written at this point.
    return false;
}
