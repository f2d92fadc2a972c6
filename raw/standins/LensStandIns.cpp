/*
 * Answers each lens query with default values and leaves the mosaic and pixels untouched.
 */
#include "raw/standins/LensStandIns.h"

VignettingCalibration LensDatabase::vignettingFor(const LensQuery &, const std::string &)
{
    return {};
}

Distortion lensDistortionFor(const std::string &, const LensQuery &, int, int, const std::string &, bool)
{
    return {};
}

LateralCa measureLateralCa(const std::vector<float> &, int, int, const int[2][2], float3)
{
    // measured stays false here, so the zero coefficients do not count as a result.
    return {};
}
void correctLateralCa(std::vector<float> &, int, int, const int[2][2], const LateralCa &) {}
void correctDistortion(float *, int, int, int, const Distortion &) {}

