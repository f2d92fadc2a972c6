/*
 * Fills the digital uniform block from a recipe: the colour matrix, the sliders brought to small
 * ranges, and the constants of the chosen tone curve. fillDigitalUniforms does the work and
 * toneModelOf picks the curve. Model 1 gets its constants in closed form, while model 2 gets two
 * quartics, whose conditions are built row by row and solved by solve5x5. The local map switch in
 * the setup is read as well as the print block, so it too must be set beforehand.
 */
#include "film/DigitalRoad.h"

#include "ops/colour/Calibration.h"
#include "platform/Matrix3.h"
#include "shaders/blocks/MatrixColumn.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// For signed sliders: -50 gives -0.5, and 150 is held at 1.
float clampN(double v)
{
    return float(std::clamp(v / 100.0, -1.0, 1.0));
}

// For one-sided sliders: negative input becomes 0.
float clampP(double v)
{
    return float(std::clamp(v / 100.0, 0.0, 1.0));
}

// Solves the five conditions of a quartic; coefficients from the fourth
// power down to the constant.
std::array<double, 5> quartic(std::array<double, 25> rows, std::array<double, 5> values)
{
    solve5x5(rows, values);
    return values;
}

// Multiplied by the coefficients, this row gives the curve's value at x; the next two helpers give
// its first and second derivatives.
std::array<double, 5> valueRow(double x)
{
    return {x * x * x * x, x * x * x, x * x, x, 1};
}

// At x = 0 only the linear coefficient remains, so a zero condition there makes the curve start
// flat.
std::array<double, 5> slopeRow(double x)
{
    return {4 * x * x * x, 3 * x * x, 2 * x, 1, 0};
}

std::array<double, 5> curvatureRow(double x)
{
    return {12 * x * x, 6 * x, 2, 0, 0};
}

// Rows are laid end to end with no bounds check, so pass no more than five.
std::array<double, 25> stack(std::initializer_list<std::array<double, 5>> rows)
{
    std::array<double, 25> out{};
    size_t i = 0;
    for (const auto &row : rows)
        for (double v : row)
            out[i++] = v;
    return out;
}

} // namespace

void solve5x5(std::array<double, 25> a, std::array<double, 5> &b)
{
    constexpr int n = 5;
    const auto at = [&](int r, int c) -> double & { return a[size_t(r * n + c)]; };
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs(at(r, col)) > std::abs(at(pivot, col)))
                pivot = r;
        // The right-hand side must move with its row, or the equations would no longer match their
        // values.
        if (pivot != col) {
            for (int c = 0; c < n; ++c)
                std::swap(at(col, c), at(pivot, c));
            std::swap(b[size_t(col)], b[size_t(pivot)]);
        }
        // No usable pivot remains in this column; back substitution sets that unknown to 0.
        if (std::abs(at(col, col)) < 1e-15)
            continue;
        for (int r = col + 1; r < n; ++r) {
            const double f = at(r, col) / at(col, col);
            for (int c = col; c < n; ++c)
                at(r, c) -= f * at(col, c);
            b[size_t(r)] -= f * b[size_t(col)];
        }
    }
    // Runs upwards because each row needs the unknowns after it, which b already holds.
    for (int r = n - 1; r >= 0; --r) {
        if (std::abs(at(r, r)) < 1e-15) {
            b[size_t(r)] = 0;
            continue;
        }
        double s = b[size_t(r)];
        for (int c = r + 1; c < n; ++c)
            s -= at(r, c) * b[size_t(c)];
        b[size_t(r)] = s / at(r, r);
    }
}

// Matching is exact, and an unknown name gives 0. The two pure modes share model 5; the last slot
// of tone4 tells them apart.
int toneModelOf(const std::string &m)
{
    if (m == "sigmoid")
        return 1;
    if (m == "filmic")
        return 2;
    if (m == "filmlike" || m == "rtmatched" || m == "rtmatched2" || m == "rtmatched3")
        return 3;
    if (m == "pure" || m == "pure2")
        return 5;
    return 0;
}

void fillDigitalUniforms(FilmSetup &setup, const Recipe &r, const FilmPack &pack, float exposureEv)
{
    const BasicTone &t = r.digital;
    DigitalUniforms &u = setup.digitalUniforms;
    setup.digital = true;
    setup.halationOn = setup.couplersOn = setup.grainOn = false;

    const auto d = pack.xyzToRgb(QStringLiteral("D65"), QString::fromStdString(r.outputColorSpace));
    const auto rec2020 = matrixFromRows(
        {0.636958f, 0.1446169f, 0.168881f, 0.2627002f, 0.6779981f, 0.0593017f, 0.0f, 0.0280727f, 1.0609851f});
    // The rightmost factor acts first: calibration, then the step to XYZ, then d into the output
    // space.
    const auto out = d * (rec2020 * calibrationMatrix(r.calibration));
    u.workingToOutput0 = matrixColumn(out, 0);
    u.workingToOutput1 = matrixColumn(out, 1);
    u.workingToOutput2 = matrixColumn(out, 2);

    const double c = clampN(t.contrast);
    // Contrast becomes an exponent of two, steeper upwards: c = 1 gives 1.6 and e of about 3.03, c
    // = -1 gives -0.7 and about 0.62. Both branches meet at 0.
    const double g = c >= 0 ? 0.4 * c * c + 1.2 * c : 0.7 * c;
    const double e = std::exp2(g);
    u.tone = {float(1.35 * e), 0.45f * clampN(t.highlights), clampP(t.whitesRange), clampN(t.whites)};
    u.tone2 = {clampN(t.blacks), clampN(t.saturation) / 0.6f, clampN(t.vibrance) / 0.6f, 0.0125f};
    u.gamut = setup.print.gamut;
    u.gamutRGBToLMS0 = setup.print.gamutRGBToLMS0;
    u.gamutRGBToLMS1 = setup.print.gamutRGBToLMS1;
    u.gamutRGBToLMS2 = setup.print.gamutRGBToLMS2;
    u.gamutLMSToRGB0 = setup.print.gamutLMSToRGB0;
    u.gamutLMSToRGB1 = setup.print.gamutLMSToRGB1;
    u.gamutLMSToRGB2 = setup.print.gamutLMSToRGB2;

    const int model = toneModelOf(r.toneMapper);
    u.flags = {setup.localMapOn ? 1 : 0, r.gamutCompress ? 1 : 0, model, model == 5 ? 1 : 0};
    u.balance0 = {1, 0, 0, 0};
    u.balance1 = {0, 1, 0, 0};
    u.balance2 = {0, 0, 1, 0};

    const bool pure = r.toneMapper == "pure" || r.toneMapper == "pure2";
    // Full deepness gives about 0.133, and half that in the pure modes.
    u.tone3 = {float(std::clamp(t.lightness, -100.0, 100.0)), clampP(t.blacksRange),
               clampN(t.deepness) * (pure ? 0.04f : 0.08f) / 0.6f, clampP(t.highlightsIntensity)};

    const double m = std::clamp(t.midHighlightsRange, 0.0, 100.0);
    // The shape exponent halves every 50 slider steps: 6 at 0, 3 at 50, 1.5 at 100.
    const double s = 3.0 * std::exp2(1.0 - m / 50.0);
    const double a = clampN(t.midHighlights) / 0.6;
    // The maximum of x^s * (1 - x), reached at x = s / (s + 1). At s = 3 it is 0.75^3 / 4 =
    // 0.10546875, so the ratio below is 1 and a passes unscaled.
    const double peak = std::pow(s / (s + 1.0), s) / (s + 1.0);
    u.tone4 = {float(std::clamp(a * std::sqrt(0.10546875 / peak), -1.8, 1.8)), float(s),
               float(std::exp2(std::min(0.0f, exposureEv))), r.toneMapper == "pure2" ? 1.0f : 0.0f};
    u.tone5 = {float(std::clamp(t.wideExposure, -2.0, 2.0)), clampN(t.broadWhite), clampN(t.deepenHighlights),
               clampP(t.highlightsStrength)};

    // Cleared first, so the models without a branch below leave zeros and no values from an
    // earlier fill.
    u.mapper = {};
    u.spline0 = u.spline1 = u.spline2 = u.spline3 = {};
    if (model == 1) {
        const double k = 1.5 * e;
        const auto f = [&](double v) {
            // At v = 0.1845 this gives 1 / 5.4200544, again about 0.1845, whatever k is, so
            // contrast turns about that point.
            return std::pow(v, k) / (4.4200544 * std::pow(0.1845, k) + std::pow(v, k));
        };
        // A central difference, 0.000002 wide, measures the slope of f at 0.1845.
        const double p = (f(0.184501) - f(0.184499)) / 0.000002 / 0.8195639;
        const double q = 1.0 / p;
        const double cc = 0.1845 * std::pow(4.4200544, q) / (std::pow(6577.948, q) - std::pow(4.4200544, q));
        // Needs cc first. Scaling by (0.1845 + cc)^p keeps the ratio of dd to that power at
        // 4.4200544 for every contrast.
        const double dd = 4.4200544 * std::pow(0.1845 + cc, p);
        u.mapper = {float(p), 1.0f, float(cc), float(dd)};
    } else if (model == 2) {
        const double slope = std::clamp(1.5 * e / 1.1535809, 1.01, 100.0);
        // Makes the straight part pass through (2/3, 2/3) at any slope: slope 2 gives -2/3, and
        // 4/3 - 2/3 = 2/3.
        const double intercept = 2.0 / 3.0 * (1.0 - slope);
        const double u0 = (0.13008189 - intercept) / slope, u1 = (0.99121296 - intercept) / slope;
        // The joins lie close on either side of 2/3: at slope 2, u0 is about 0.398 and x0 about
        // 0.664, u1 about 0.829 and x1 about 0.668.
        const double x0 = std::max(u0, 0.66 + 0.01 * u0);
        const double x1 = std::min(u1, 0.66 + 0.01 * u1);
        // The toe starts flat at 0 and meets the line at x0 with equal value and slope and zero
        // curvature, so the join shows no kink.
        const auto toe =
            quartic(stack({valueRow(0), slopeRow(0), valueRow(x0), slopeRow(x0), curvatureRow(x0)}),
                    {0.12129483, 0, intercept + slope * x0, slope, 0});
        // The same conditions from the other end: flat at 1 with value 1, joined to the line at
        // x1.
        const auto shoulder =
            quartic(stack({valueRow(1), slopeRow(1), valueRow(x1), slopeRow(x1), curvatureRow(x1)}),
                    {1, 0, intercept + slope * x1, slope, 0});
        // Solutions run from the fourth power down: p0 is the constant.
        const auto coef = [](const std::array<double, 5> &v, int power) {
            return float(v[size_t(4 - power)]);
        };
        u.mapper = {0.1845f, -8.0f, 12.0f, 4.168314f};
        u.spline0 = {coef(toe, 0), coef(toe, 1), coef(toe, 2), coef(toe, 3)};
        // Five coefficients overflow a four-slot vector, so the toe's fourth power opens this one
        // and the shoulder runs on into spline2.
        u.spline1 = {coef(toe, 4), coef(shoulder, 0), coef(shoulder, 1), coef(shoulder, 2)};
        u.spline2 = {coef(shoulder, 3), coef(shoulder, 4), float(intercept), float(slope)};
        u.spline3 = {float(x0), float(x1), 0.12129483f, 1.0f};
    }
}
