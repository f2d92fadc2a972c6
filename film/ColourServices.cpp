#include "film/ColourServices.h"

// Stand-ins until the colour operations land with their own calibrationMatrix
// and gradeRamp: a calibration counts as neutral and grading leaves a ramp as
// it is, so a film setup is complete and correct for recipes that use neither.
// They are ordinary definitions on purpose: when the real ones arrive the
// linker reports the clash, and these two go.

std::array<float, 9> calibrationMatrix(const Calibration &)
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

void gradeRamp(float *, int, const ColorGrade &, double) {}

std::vector<float> identityRamp(int n)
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
