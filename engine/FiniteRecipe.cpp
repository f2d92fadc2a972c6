/*
 * Replaces the non-finite numbers of a recipe with defaults, in a copy that withFiniteValues
 * returns. One fix overload handles a single double; the others walk arrays, tables of members or
 * triples and call it. Finite values pass unchanged however large, since nothing here clamps.
 */
#include "engine/FiniteRecipe.h"

#include "recipe/RecipeFields.h"
#include "recipe/RecordNumbers.h"

#include <cmath>
#include <variant>

namespace {

using namespace recordnumbers;

void fix(double &value, double fallback)
{
    if (!std::isfinite(value))
        value = fallback;
}

template <std::size_t N> void fix(std::array<double, N> &values, const std::array<double, N> &fallback)
{
    for (std::size_t i = 0; i < N; ++i)
        fix(values[i], fallback[i]);
}

template <class Record, std::size_t N> void fix(Record &record, const Number<Record> (&numbers)[N])
{
    // Made once per Record type; a bad number takes the value a newly built Record holds.
    static const Record defaults{};
    for (const Number<Record> &number : numbers)
        fix(record.*number.value, defaults.*number.value);
}

template <class Triple, std::size_t N> void fix(Triple &triple, double Triple::*const (&values)[N])
{
    for (const auto value : values)
        fix(triple.*value, 0);
}

} // namespace

Recipe withFiniteValues(const Recipe &recipe)
{
    const Recipe &d = recipefields::defaults();
    Recipe r = recipe;
    // Only members that are plain doubles are handled here, so the nested records, arrays and
    // masks need the lines below.
    for (const recipefields::Field &field : recipefields::fields())
        if (const auto number = std::get_if<double Recipe::*>(&field.member))
            fix(r.**number, d.**number);
    fix(r.negativeExposureOffset, d.negativeExposureOffset); // the engine's own, never stored
    fix(r.digital, basicTone);
    fix(r.filmBasic, basicTone);
    for (RgbTriple *t : {&r.gradeTrim, &r.toeTrim, &r.shoulderTrim, &r.snapTrim})
        fix(*t, dyeLayers);
    fix(r.shadowCMY, filterColours);
    fix(r.highlightCMY, filterColours);
    fix(r.channelMixer, d.channelMixer);
    fix(r.colorMix.hue, d.colorMix.hue);
    fix(r.colorMix.saturation, d.colorMix.saturation);
    fix(r.colorMix.luminance, d.colorMix.luminance);
    fix(r.skinTone, skinTone);
    fix(r.dynamicRange, dynamicRange);
    fix(r.sharpening, sharpening);
    fix(r.flashMask, lightMask);
    fix(r.recoveryMask, lightMask);
    fix(r.defringe, fringes);
    fix(r.defringe, fringeEdges);
    fix(r.localContrast, localContrast);
    fix(r.hdrTone.values, hdrValues);
    for (LocalMask &m : r.masks) {
        fix(m.stops, 0);
        fix(m.grade, 0);
        // Feather falls back to a new mask's value, not to 0 as its neighbours do.
        fix(m.feather, LocalMask{}.feather);
        fix(m.recovery, 0);
    }
    for (ExposureGradient &g : r.exposureGradients)
        fix(g.exposureEV, ExposureGradient{}.exposureEV);
    FrameGeometry &g = r.frameGeometry;
    fix(g, recordnumbers::geometry);
    // One bad number drops the whole crop: a default for a single side would frame an arbitrary
    // rectangle.
    if (g.crop && !(std::isfinite(g.crop->x) && std::isfinite(g.crop->y) && std::isfinite(g.crop->w) &&
                    std::isfinite(g.crop->h)))
        g.crop.reset();
    return r;
}
