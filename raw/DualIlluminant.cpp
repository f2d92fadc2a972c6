#include "raw/DualIlluminant.h"

#include <algorithm>
#include <cmath>

namespace {

// Settled when a step moves the white by less than this many mired (a
// quarter of a kelvin at 5000 K).
constexpr double kSettledMired = 0.01;
constexpr int kMostSteps = 100;

// The white of a neutral through one matrix.
CameraWhite whiteThrough(const Matrix3 &m, float3 neutral)
{
    CameraWhite w;
    if (!isInvertible(m))
        return w;
    const float3 xyz = inverse(m) * neutral;
    const float sum = xyz.r + xyz.g + xyz.b;
    if (!(sum > 0.0f))
        return w;
    w.xy = {xyz.r / sum, xyz.g / sum};
    temperatureFromXy(w.xy, &w.temperature, &w.tint);
    w.matrix = m;
    w.found = w.temperature > 0.0;
    return w;
}

} // namespace

Matrix3 cameraMatrixAt(const DualIlluminant &dual, const Matrix3 &single, double kelvin)
{
    if (!dual.present())
        return single;
    const double r = kelvin > 0.0 ? 1.0 / kelvin : 0.0;
    const double r1 = 1.0 / dual.temperature[0], r2 = 1.0 / dual.temperature[1];
    const float g = float(std::clamp((r - r2) / (r1 - r2), 0.0, 1.0));
    Matrix3 m;
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = g * dual.matrix[0][i] + (1.0f - g) * dual.matrix[1][i];
    // Two invertible matrices can still blend into one that is not: the
    // nearer light's then serves.
    return isInvertible(m) ? m : dual.matrix[g >= 0.5f ? 0 : 1];
}

CameraWhite whiteOfNeutral(const DualIlluminant &dual, const Matrix3 &single, float3 neutral)
{
    if (!dual.present())
        return whiteThrough(single, neutral);
    // The answer is a white (in mired) that the neutral reads as through its
    // own matrix. Each step reads the neutral through the matrix of the
    // current guess and takes that reading as the next guess, unless it
    // leaves the bracket known to hold the answer: the readings stay within
    // 10 to 600 mired, so the answer lies between 0 and 700. Readings that
    // swing across the answer fall back to halving the bracket.
    double low = 0.0, high = 700.0;
    double mired = 0.5e6 * (1.0 / dual.temperature[0] + 1.0 / dual.temperature[1]);
    CameraWhite w;
    for (int step = 0; step < kMostSteps; ++step) {
        w = whiteThrough(cameraMatrixAt(dual, single, 1e6 / mired), neutral);
        if (!w.found)
            return w;
        const double read = 1e6 / w.temperature;
        if (std::fabs(read - mired) < kSettledMired)
            break;
        (read > mired ? low : high) = mired;
        mired = read > low && read < high ? read : 0.5 * (low + high);
    }
    return w;
}
