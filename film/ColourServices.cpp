#include "film/ColourServices.h"

// The colour operations own calibrationMatrix and gradeRamp and replace these
// weak stand-ins when they are linked in. Until then a calibration counts as
// neutral and grading leaves a ramp as it is, so a film setup is complete and
// correct for recipes that use neither. A weak definition pulled from this
// archive can shadow a strong one the linker never loads, so this file goes
// once the colour operations define all three.

__attribute__((weak)) std::array<float, 9> calibrationMatrix(const Calibration &)
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

__attribute__((weak)) void gradeRamp(float *, int, const ColorGrade &, double) {}

__attribute__((weak)) std::vector<float> identityRamp(int n)
{
    std::vector<float> ramp;
    if (n <= 0)
        return ramp;
    ramp.reserve(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        const float v = n > 1 ? float(i) / float(n - 1) : 0.0f;
        ramp.insert(ramp.end(), {v, v, v});
    }
    return ramp;
}
