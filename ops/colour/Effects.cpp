/*
 * Turns slider amounts into passes of the shared local contrast filter. Clarity is one pass, punch
 * is two, and local contrast runs up to three tonal bands and a fine pass; chained passes work on
 * the previous one's output with one common key. Radii scale with the long side passed in, and the
 * margin functions derive from the same radii how many extra pixels to allow for. A change to a
 * divisor or minimum must therefore be made in both places.
 */
#include "ops/colour/Effects.h"

#include "ops/colour/Finite.h"
#include "ops/colour/LocalContrast.h"

#include <algorithm>
#include <cmath>

namespace {

float gainOf(double amount)
{
    return float(clampedOrZero(amount, -100, 100) / 100);
}

double keyOf(const double *key, const float *rgba, int width, int height)
{
    // A key from the caller lets separate pieces of a picture agree on one tonal reference;
    // without it the median of the pixels at hand is used.
    return key ? *key : medianLogLuminance(rgba, width, height);
}

LocalContrastPass passOf(int radius, float epsilon, float innerEv, float outerEv, float limitEv,
                         float centerEv, bool fine = false)
{
    return {std::max(radius, 1), epsilon, innerEv, outerEv, limitEv, centerEv, fine};
}

int margin(int radius)
{
    // Doubled in 64 bits and capped, so that a huge radius cannot overflow int.
    return int(std::min<long long>(2LL * radius + 5, 1 << 30));
}

} // namespace

int effectRadius(int longSide, int divisor, int minimum, double radiusSetting)
{
    // The minimum applies before the setting scales the radius, so a low setting can still go
    // below it, down to 1.
    const long base = std::max(std::lround(double(longSide) / divisor), long(minimum));
    const double q = std::isnan(radiusSetting) ? 50.0 : radiusSetting;
    // Setting 50 leaves the radius alone, 0 quarters it and 100 quadruples it. With long side 4400
    // and divisor 220 the base is 20, and setting 75 gives e = 1 and radius 40. NaN counts as 50.
    const double e = q > 100 ? 2.0 : (std::max(q, 0.0) - 50) / 25;
    const float s = float(std::exp2(e));
    return int(std::clamp(std::lroundf(float(base) * s), 1L, long(1 << 28)));
}

namespace {

LocalContrastPass clarityPass(int longSide, double radiusSetting)
{
    // Shared by the three clarity functions, so that planes stored by one call are asked for with
    // the same parameters by the next.
    return passOf(effectRadius(longSide, 220, 2, radiusSetting), 0.1f, 2.5f, 6, 1, 0);
}

float clarityGain(float g)
{
    // Softening is held to three quarters of the strength of sharpening.
    return g > 0 ? g : g * 0.75f;
}

} // namespace

void applyClarity(double amount, float *rgba, int width, int height, int longSide, const double *key,
                  double radiusSetting)
{
    const float g = gainOf(amount);
    if (!rgba || width <= 0 || height <= 0 || g == 0)
        return;
    const double k = keyOf(key, rgba, width, height);
    localContrastCore(clarityPass(longSide, radiusSetting), clarityGain(g), rgba, width, height, k);
}

void applyClarity(double amount, float *rgba, int width, int height, int longSide, const double *key,
                  double radiusSetting, ClarityGuide &guide)
{
    const float g = gainOf(amount);
    if (!rgba || width <= 0 || height <= 0 || g == 0)
        return;
    const LocalContrastPass pass = clarityPass(longSide, radiusSetting);
    // Tries the stored planes first, with the guide's own key if the caller gave none. On false
    // the code below measures the key again, filters afresh and refills the guide for later calls.
    if (localContrastFromGuide(guide.planes, pass, clarityGain(g), rgba, rgba, width, height,
                               key ? *key : guide.key))
        return;
    guide.key = keyOf(key, rgba, width, height);
    localContrastCore(pass, clarityGain(g), rgba, width, height, guide.key, &guide.planes);
}

bool applyClarityFromGuide(double amount, const float *from, float *to, int width, int height, int longSide,
                           double radiusSetting, const ClarityGuide &guide)
{
    // There is no fallback here: the result of the guide lookup is handed back, and on false the
    // caller has to run the full filter itself.
    return localContrastFromGuide(guide.planes, clarityPass(longSide, radiusSetting),
                                  clarityGain(gainOf(amount)), from, to, width, height, guide.key);
}

void applyPunch(double amount, float *rgba, int width, int height, int longSide, const double *key,
                double radiusSetting)
{
    // Punch works in one direction; the negated test turns away negative amounts and NaN together.
    if (!rgba || width <= 0 || height <= 0 || !(amount > 0))
        return;
    const float g = float(std::min(amount, 100.0) / 100);
    // Measured once before the first pass, because that pass changes the pixels and the second
    // must use the same reference.
    const double k = keyOf(key, rgba, width, height);
    localContrastCore(passOf(effectRadius(longSide, 220, 2, radiusSetting), 0.35f, 3.5f, 7, 1.2f, 0),
                      1.5f * g, rgba, width, height, k);
    // The broader pass: with long side 4400 and setting 50 its radius is 98, against 20 for the
    // first.
    localContrastCore(passOf(effectRadius(longSide, 45, 6, radiusSetting), 0.5f, 3.5f, 7, 1, 0), 1.1f * g,
                      rgba, width, height, k);
}

void applyLocalContrast(double shadows, double midtones, double highlights, double fine, float *rgba,
                        int width, int height, int longSide, const double *key, double shadowsRadius,
                        double midtonesRadius, double highlightsRadius)
{
    const float gs = gainOf(shadows), gm = gainOf(midtones), gh = gainOf(highlights), gf = gainOf(fine);
    if (!rgba || width <= 0 || height <= 0 || (gs == 0 && gm == 0 && gh == 0 && gf == 0))
        return;
    const double k = keyOf(key, rgba, width, height);
    // Positive gains are doubled and negative ones slightly reduced: 0.5 becomes 1, and -0.5
    // becomes -0.45.
    const auto tonal = [](float g) { return g > 0 ? g * 2 : g * 0.9f; };
    const struct {
        float gain;
        double setting;
        float inner, centre;
    } bands[3] = {
        {gs, shadowsRadius, 1.3f, -2.2f}, {gm, midtonesRadius, 1.2f, 0}, {gh, highlightsRadius, 1.3f, 1.8f}};
    // Bands run in order from shadows to highlights, and a band at 0 costs nothing.
    for (const auto &band : bands)
        if (band.gain != 0)
            localContrastCore(
                passOf(effectRadius(longSide, 120, 3, band.setting), 0.15f, band.inner, 3, 1, band.centre),
                tonal(band.gain), rgba, width, height, k);
    // Fine detail runs last and has no radius setting; a long side of 6000 gives radius 4.
    if (gf != 0) {
        const int radius = int(std::clamp(std::lround(double(longSide) / 1500), 1L, long(1 << 28)));
        localContrastCore(passOf(radius, 50, 4, 8, 0.6f, 0, true), 2 * tonal(gf), rgba, width, height, k);
    }
}

int clarityMargin(int longSide, double radiusSetting)
{
    return margin(effectRadius(longSide, 220, 2, radiusSetting));
}

int punchMargin(int longSide, double radiusSetting)
{
    return margin(effectRadius(longSide, 45, 6, radiusSetting));
}

int localContrastMargin(int longSide, double radiusSetting)
{
    return margin(effectRadius(longSide, 120, 3, radiusSetting));
}

int colorContrastMargin(int longSide)
{
    // Three box passes reach three radii: for 6000 that is 3 * 40 + 2 = 122 pixels.
    return int(3 * std::max(2L, std::lround(double(longSide) * 0.02 / 3)) + 2);
}
