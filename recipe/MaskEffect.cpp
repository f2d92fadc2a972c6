/*
 * Decides whether a mask would change the picture and whether its region depends on the picture's
 * content. isEffective tests the mask's switch and direct amounts first and falls back on
 * isNeutral, which goes through the look group by group and stops at the first active one.
 * readsPicture is a separate question and ignores whether the mask is enabled.
 */
#include "recipe/MaskEffect.h"

#include "recipe/CurveMath.h"

#include <algorithm>

namespace {

bool allZero(const std::array<double, 8> &values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return v == 0; });
}

bool effectsActive(const GlowLook &effects)
{
    // Haze alone is enough to make bloom active, even with amount 0.
    const bool bloom = effects.bloom.enabled && (effects.bloom.amount > 0 || effects.bloom.haze > 0);
    const bool glow = effects.glow.enabled && effects.glow.amount > 0;
    const bool halation = effects.halation.enabled && effects.halation.amount > 0;
    return bloom || glow || halation;
}

// A wheel's hue tints nothing while its saturation is 0, and balance and
// blending only shape wheels that do something.
bool gradeNeutral(const ColorGrade &grade)
{
    for (const GradeWheel *wheel : {&grade.shadows, &grade.midtones, &grade.highlights})
        if (wheel->saturation != 0 || wheel->luminance != 0)
            return false;
    return true;
}

} // namespace

bool isNeutral(const MaskLook &look)
{
    if (look.clarity != 0 || look.punch != 0 || look.vibrance != 0 || look.saturation != 0)
        return false;
    if (!allZero(look.colorMix.hue) || !allZero(look.colorMix.saturation) ||
        !allZero(look.colorMix.luminance))
        return false;
    if (!gradeNeutral(look.colorGrade) || !(look.calibration == Calibration{}))
        return false;
    if (look.effects && effectsActive(*look.effects))
        return false;
    if (!(look.basic == BasicTone{}))
        return false;
    if (look.curves && !curves::isStraight(*look.curves))
        return false;
    // edgeWidth is left out, since a width with both amounts at 0 still counts as neutral.
    return !(look.edges.edgeHalo > 0) && !(look.edges.edgeColor > 0);
}

namespace masks {

bool isEffective(const LocalMask &mask)
{
    // A highlight layer is judged by recovery alone: with stops 1 and recovery 0 it is not
    // effective.
    if (mask.isHighlightLayer())
        return mask.enabled && mask.recovery != 0;
    if (!mask.enabled)
        return false;
    if (mask.stops != 0 || mask.grade != 0)
        return true;
    return !isNeutral(mask.look);
}

bool rangeReadsPicture(const MaskRange &range)
{
    // A color range counts only once picked is set.
    return range.kind == "brightness" || (range.kind == "color" && range.picked);
}

bool readsPicture(const LocalMask &mask)
{
    return mask.shape == LocalMask::Ai || rangeReadsPicture(mask.range);
}

} // namespace masks
