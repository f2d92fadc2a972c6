/*
 * Turns the grading wheels into colour offsets and adds them to three tone curves, which the
 * caller changes in place. Each wheel becomes one offset per channel; gradeRamp then weighs the
 * three offsets by how dark or bright an entry is and clamps the sum to 0..1. The weights come
 * from the entry's current value and not its index, so curves that are already bent are graded by
 * their output.
 */
#include "ops/colour/GradingCurves.h"

#include "ops/colour/Finite.h"
#include "platform/ScalarMaths.h"

#include <cmath>
#include <cstddef>

std::vector<float> identityRamp(unsigned n)
{
    std::vector<float> ramp(std::size_t(n) * 3);
    const float last = float(n) - 1;
    for (std::size_t plane = 0; plane < 3; ++plane)
        for (unsigned i = 0; i < n; ++i)
            ramp[plane * n + i] = n > 1 ? float(i) / last : 0.0f;
    return ramp;
}

std::array<float, 3> gradeWheelOffset(const GradeWheel &wheel)
{
    // The second fmod brings negative hues into range: -30 becomes 330.
    const double h = std::fmod(std::fmod(finiteOrZero(wheel.hue), 360.0) + 360.0, 360.0);
    const double x = 1 - std::fabs(std::fmod(h / 60, 2.0) - 1);
    double c[3];
    switch (int(h / 60) % 6) {
    case 0:
        c[0] = 1, c[1] = x, c[2] = 0;
        break;
    case 1:
        c[0] = x, c[1] = 1, c[2] = 0;
        break;
    case 2:
        c[0] = 0, c[1] = 1, c[2] = x;
        break;
    case 3:
        c[0] = 0, c[1] = x, c[2] = 1;
        break;
    case 4:
        c[0] = x, c[1] = 0, c[2] = 1;
        break;
    default:
        c[0] = 1, c[1] = 0, c[2] = x;
        break;
    }
    // Taking out the mean makes the colour part add up to 0 over the channels. Hue 0 at saturation
    // 100 gives (0.12, -0.06, -0.06); luminance then moves all three alike.
    const double m = (c[0] + c[1] + c[2]) / 3;
    const double amplitude = 0.18 * clampedOrZero(wheel.saturation, 0, 100) / 100;
    const double lift = 0.15 * clampedOrZero(wheel.luminance, -100, 100) / 100;
    return {float((c[0] - m) * amplitude + lift), float((c[1] - m) * amplitude + lift),
            float((c[2] - m) * amplitude + lift)};
}

void gradeRamp(std::vector<float> &curves, int n, const ColorGrade &grade, double shadowsTint)
{
    if (n < 2 || curves.size() < std::size_t(n) * 3)
        return;
    std::array<float, 3> s = gradeWheelOffset(grade.shadows);
    const std::array<float, 3> m = gradeWheelOffset(grade.midtones);
    const std::array<float, 3> h = gradeWheelOffset(grade.highlights);
    const double t = 0.05 * clampedOrZero(shadowsTint, -100, 100) / 100;
    // Green moves against red and blue by amounts that add up to 0: a tint of 100 gives +0.025,
    // -0.05, +0.025.
    s = {float(s[0] + 0.5 * t), float(s[1] - t), float(s[2] + 0.5 * t)};

    // At balance 0 and blending 50, w is 0.17: shadows fade out over 0.08..0.42 and highlights
    // come in over 0.58..0.92. The 0.02 keeps the divisions by 2w away from 0.
    const double pivot = 0.5 + 0.25 * clampedOrZero(grade.balance, -100, 100) / 100;
    const double w = 0.02 + 0.3 * clampedOrZero(grade.blending, 0, 100) / 100;
    const auto smooth = [](double u) { return maths::smoothstep(u); };
    for (std::size_t c = 0; c < 3; ++c) {
        float *plane = curves.data() + c * std::size_t(n);
        for (int i = 0; i < n; ++i) {
            const double v = plane[i];
            const double s0 = smooth((v - (pivot - 0.25 - w)) / (2 * w));
            const double s1 = smooth((v - (pivot + 0.25 - w)) / (2 * w));
            const double ws = 1 - s0, wh = s1;
            const double wm = std::clamp(1 - ws - wh, 0.0, 1.0);
            plane[i] = float(std::clamp(v + ws * s[c] + wm * m[c] + wh * h[c], 0.0, 1.0));
        }
    }
}
