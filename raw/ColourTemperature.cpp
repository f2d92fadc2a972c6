/*
 * Converts temperature and tint to x, y chromaticity and back over one table of isotemperature
 * lines. Each way picks two neighbouring rows, blends their points and line directions by one
 * weight, and measures tint along the blended direction. Beyond 1666.7 to 100000 K the forward way
 * goes on, while the inverse stops at those ends.
 */
#include "raw/ColourTemperature.h"

#include <cmath>

namespace {

// Rows must stay in rising mired (1e6 / kelvin) order: both searches stop at the first row past
// the point.
struct Isotherm {
    double mired, u, v, slope;
};

// Robertson (1968): black-body points in CIE 1960 (u, v) and the slopes of
// their isotemperature lines.
constexpr std::array<Isotherm, 31> kIsotherms{{
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
}};

// Negative because the table's directions run towards larger u and smaller v; a tint of 30 moves
// the point 0.01 the opposite way.
constexpr double kTintScale = -3000.0;

struct Direction {
    double u, v;
};

Direction unitDirection(double slope)
{
    const double len = std::sqrt(1.0 + slope * slope);
    return {1.0 / len, slope / len};
}

} // namespace

Chromaticity xyFromTemperature(double kelvin, double tint)
{
    const double r = 1.0e6 / kelvin;
    int i = 1;
    // 6500 K is 153.8 mired, which stops at the 175 row with f = 0.85; past 600 mired the last
    // pair stays and f turns negative.
    while (i < 30 && !(kIsotherms[i].mired > r))
        ++i;
    const Isotherm &a = kIsotherms[i - 1];
    const Isotherm &b = kIsotherms[i];
    const double f = (b.mired - r) / (b.mired - a.mired); // weight of row i - 1, unclamped
    double u = f * a.u + (1.0 - f) * b.u;
    double v = f * a.v + (1.0 - f) * b.v;
    const Direction da = unitDirection(a.slope), db = unitDirection(b.slope);
    double du = f * da.u + (1.0 - f) * db.u;
    double dv = f * da.v + (1.0 - f) * db.v;
    // A blend of two unit vectors is shorter than one, which would shrink the tint between rows.
    const double len = std::sqrt(du * du + dv * dv);
    du /= len;
    dv /= len;
    u += du * tint / kTintScale;
    v += dv * tint / kTintScale;
    const double denom = u - 4.0 * v + 2.0;
    return {float(1.5 * u / denom), float(v / denom)};
}

void temperatureFromXy(Chromaticity xy, double *kelvin, double *tint)
{
    const double x = xy[0], y = xy[1];
    const double denom = 1.5 - x + 6.0 * y;
    const double u = 2.0 * x / denom, v = 3.0 * y / denom;

    double lastDt = 0.0;
    Direction last{0.0, 0.0};
    int i = 1;
    double dt = 0.0;
    Direction d{};
    for (;; ++i) {
        d = unitDirection(kIsotherms[i].slope);
        // Signed distance from line i, positive while the point lies on its cooler side.
        dt = -(u - kIsotherms[i].u) * d.v + (v - kIsotherms[i].v) * d.u;
        if (dt <= 0.0 || i == 30)
            break;
        lastDt = dt;
        last = d;
    }
    if (dt > 0.0)
        dt = 0.0;
    dt = -dt; // its magnitude
    // Distances of 0.003 and then 0.001 give row i - 1 a weight of 0.25. At i == 1 no earlier
    // distance exists, so row 1 counts alone.
    const double f = i == 1 ? 0.0 : dt / (lastDt + dt);

    *kelvin = 1.0e6 / (kIsotherms[i - 1].mired * f + kIsotherms[i].mired * (1.0 - f));

    double bu = d.u * (1.0 - f) + last.u * f;
    double bv = d.v * (1.0 - f) + last.v * f;
    const double len = std::sqrt(bu * bu + bv * bv);
    bu /= len;
    bv /= len;
    const double pu = kIsotherms[i - 1].u * f + kIsotherms[i].u * (1.0 - f);
    const double pv = kIsotherms[i - 1].v * f + kIsotherms[i].v * (1.0 - f);
    *tint = ((u - pu) * bu + (v - pv) * bv) * kTintScale;
}
