/*
 * Turns decode options into a light, given as chromaticity, temperature and tint, and builds the
 * matrices that carry colours from one white to another in the working space. In the other
 * direction, a picked neutral is taken back to camera values and read as a temperature and tint.
 * The fixed matrices and the table of lights are function-local statics, built once on first use
 * and shared by later calls.
 */
#include "raw/WhiteBalance.h"
#include "raw/DualIlluminant.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

Light lightAt(float kelvin)
{
    const Chromaticity xy = xyFromTemperature(kelvin, 0.0);
    return {xy[0], xy[1], kelvin, 0.0f};
}

const std::map<std::string, float> &temperatureLights()
{
    static const std::map<std::string, float> table{
        {"T", 2856.0f}, {"TH-KG3", 3400.0f}, {"TH-KG3-L", 3400.0f}, {"K75P", 5400.0f}};
    return table;
}

} // namespace

const Matrix3 &workingFromXyz()
{
    static const Matrix3 m = matrixFromRows({1.7166512, -0.3556708, -0.2533663, -0.6666844, 1.6164812,
                                             0.0157685, 0.0176399, -0.0427706, 0.9421031});
    return m;
}

const Matrix3 &xyzFromWorking()
{
    static const Matrix3 m = inverse(workingFromXyz());
    return m;
}

float3 d65White()
{
    return {0.9504285f, 1.0f, 1.0889004f};
}

float3 xyzOfChromaticity(float x, float y)
{
    // y must not be 0. The chromaticity 0.31271, 0.32902 gives about (0.9504, 1, 1.0889), in line
    // with d65White.
    return {x / y, 1.0f, (1.0f - x - y) / y};
}

Light namedLight(const std::string &name)
{
    if (name == "D50")
        return {0.34567f, 0.3585f, 5001.8f, 9.601f};
    if (name == "D55")
        return {0.33242f, 0.34743f, 5501.5f, 10.011f};
    if (name == "D65")
        return {0.31271f, 0.32902f, 6503.01f, 9.786f};
    if (name == "BB3200")
        return {0.42336f, 0.39895f, 3186.04f, -0.403f};
    const auto &table = temperatureLights();
    const auto found = table.find(name);
    // A name found in neither place falls back to 5503 K instead of failing.
    return lightAt(found != table.end() ? found->second : 5503.0f);
}

Light lightOfOptions(const DecodeOptions &options)
{
    const std::string &mode = options.whiteBalance;
    // The camera RGB flag is tested before the other modes, so it overrides them.
    if (options.cameraRgb || mode == "lab" || mode == "daylight-d55")
        return namedLight("D55");
    if (mode == "daylight")
        return namedLight("D65");
    if (mode == "tungsten")
        return lightAt(2850.0f);
    if (mode == "tungsten-3200")
        return namedLight("BB3200");
    if (mode == "custom") {
        const Chromaticity xy = xyFromTemperature(options.temperature, options.tint);
        return {xy[0], xy[1], options.temperature, options.tint};
    }
    return namedLight(options.filmLight);
}

// Scales the cone responses by the ratio of the two whites, so `from` lands on `to` apart from
// rounding. No cone response of `from` may be 0, as each is a divisor.
Matrix3 bradfordAdaptation(float3 from, float3 to)
{
    static const Matrix3 cone =
        matrixFromRows({0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296});
    static const Matrix3 coneInverse = inverse(cone);
    const float3 cFrom = cone * from;
    const float3 cTo = cone * to;
    const Matrix3 scale = diagonalMatrix(cTo.r / cFrom.r, cTo.g / cFrom.g, cTo.b / cFrom.b);
    return coneInverse * scale * cone;
}

// The product applies right to left: the white of toXy is carried to D65 and from there to the
// white of fromXy. Swapping the arguments gives the inverse shift.
Matrix3 whiteShiftMatrix(Chromaticity fromXy, Chromaticity toXy)
{
    const float3 from = xyzOfChromaticity(fromXy[0], fromXy[1]);
    const float3 to = xyzOfChromaticity(toXy[0], toXy[1]);
    const Matrix3 a1 = bradfordAdaptation(to, d65White());
    const Matrix3 a2 = bradfordAdaptation(d65White(), from);
    return workingFromXyz() * a2 * a1 * xyzFromWorking();
}

bool temperatureTintOfNeutral(float3 sample, const Matrix3 &cameraToWorking, float3 gains,
                              const CameraColour *cameraColour, const Matrix3 &xyzToCamera,
                              const DualIlluminant &dual, double *kelvin, double *tint)
{
    if (!(gains.r > 0.0f && gains.g > 0.0f && gains.b > 0.0f))
        return false;
    // Undoes the matrix first and the gains second, which leaves the neutral as the camera
    // recorded it.
    const float3 v = inverse(cameraToWorking) * sample;
    const float3 r{v.r / gains.r, v.g / gains.g, v.b / gains.b};
    const float largest = std::max({r.r, r.g, r.b});
    const float smallest = std::min({r.r, r.g, r.b});
    // Written as negated comparisons so that NaN is refused too. With a largest channel of 1, the
    // smallest must exceed 0.0001.
    if (!(largest > 0.0f) || !(smallest > 0.0001f * largest))
        return false;
    if (cameraColour) {
        const float neutral[3] = {r.r / largest, r.g / largest, r.b / largest};
        float k = 0.0f, t = 0.0f;
        cameraColour->temperatureOfNeutral(neutral, &k, &t);
        *kelvin = k;
        *tint = t;
        // On this path the outputs are written even when the result is false; the other failures
        // leave them untouched.
        return k > 0.0f;
    }
    const CameraWhite white = whiteOfNeutral(dual, xyzToCamera, r);
    if (!white.found || !(white.xy[1] > 0.0f))
        return false;
    *kelvin = white.temperature;
    *tint = white.tint;
    return true;
}
