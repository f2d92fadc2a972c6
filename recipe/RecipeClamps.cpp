/*
 * Brings a recipe's numbers back within their ranges, in place, and puts a fallback where a NaN
 * stands. clampToControlRanges walks the field table: a row with its own clamp calls one of the
 * functions in namespace clamps, and a plain number takes the range stored with its row. The
 * record functions pass tables of member pointers and ranges to clampFields, which ends in
 * clamps::number, as the array and triple helpers do. Optional parts that are unset stay unset.
 */
#include "recipe/RecipeClamps.h"

#include "recipe/RecipeFields.h"
#include "recipe/RecordNumbers.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace ranges;
using namespace recordnumbers;

void clampTo(double &value, Range range, double fallback)
{
    clamps::number(value, range, fallback);
}

// Each row pairs a member pointer with its range, so a number added to a record is clamped only
// once it has a row in that record's table; without one it passes through as read.
template <class Record, std::size_t N> void clampFields(Record &record, const Number<Record> (&fields)[N])
{
    // A NaN takes the value its member has in a newly made record, so a NaN split1 in a
    // ParametricCurve becomes that curve's own starting split.
    static const Record defaults{};
    for (const Number<Record> &field : fields)
        clampTo(record.*field.value, field.range, defaults.*field.value);
}

// Left out, `defaults` is all zeros: a NaN in one colour band becomes 0, or the nearer end if the
// range leaves 0 out, and the other bands keep their values.
template <std::size_t N>
void clampEach(std::array<double, N> &values, Range range, const std::array<double, N> &defaults = {})
{
    for (std::size_t i = 0; i < N; ++i)
        clampTo(values[i], range, defaults[i]);
}

// A triple names its parts instead of numbering them, so the caller lists the members to visit.
// They share one range, and a NaN in one of them falls back to 0.
template <class Triple, std::size_t N>
void clampTriple(Triple &triple, Range range, double Triple::*const (&components)[N])
{
    for (const auto component : components)
        clampTo(triple.*component, range, 0);
}

constexpr Number<Recipe::Dust> dustFields[] = {
    {&Recipe::Dust::amount, dust},
    {&Recipe::Dust::hair, dust},
};

constexpr Number<GradeWheel> gradeWheelFields[] = {
    {&GradeWheel::hue, hue},
    {&GradeWheel::saturation, percent},
    {&GradeWheel::luminance, signedHundred},
};

constexpr Number<ColorGrade> colorGradeFields[] = {
    {&ColorGrade::balance, signedHundred},
    {&ColorGrade::blending, percent},
};

constexpr Number<GlowLook::Bloom> bloomFields[] = {
    {&GlowLook::Bloom::amount, bloomAmount}, {&GlowLook::Bloom::size, percent},
    {&GlowLook::Bloom::threshold, percent},  {&GlowLook::Bloom::softness, percent},
    {&GlowLook::Bloom::haze, percent},
};

constexpr Number<GlowLook::Glow> glowFields[] = {
    {&GlowLook::Glow::amount, percent},
    {&GlowLook::Glow::size, percent},
    {&GlowLook::Glow::threshold, percent},
};

constexpr Number<GlowLook::Halation> halationFields[] = {
    {&GlowLook::Halation::amount, percent},
    {&GlowLook::Halation::size, percent},
    {&GlowLook::Halation::threshold, percent},
};

constexpr Number<GlowLook::Tint> tintFields[] = {
    {&GlowLook::Tint::r, glowColour},
    {&GlowLook::Tint::g, glowColour},
    {&GlowLook::Tint::b, glowColour},
};

constexpr Number<HdrTone> hdrMergeFields[] = {
    {&HdrTone::darkBlend, percent},
    {&HdrTone::edges, percent},
    {&HdrTone::shadowNoise, hdrShadowNoise},
};

constexpr Number<ParametricCurve> parametricFields[] = {
    {&ParametricCurve::highlights, signedHundred},
    {&ParametricCurve::lights, signedHundred},
    {&ParametricCurve::darks, signedHundred},
    {&ParametricCurve::shadows, signedHundred},
    {&ParametricCurve::split1, split1},
    {&ParametricCurve::split2, split2},
    {&ParametricCurve::split3, split3},
};

constexpr Number<LocalMask> maskFields[] = {
    {&LocalMask::stops, maskStops},           {&LocalMask::feather, maskFeather},
    {&LocalMask::grade, maskGrade},           {&LocalMask::recovery, signedHundred},
    {&LocalMask::refineSmooth, percent},      {&LocalMask::refineContrast, percent},
    {&LocalMask::refineShift, signedHundred},
};

constexpr Number<MaskRange> maskRangeFields[] = {
    {&MaskRange::low, percent},    {&MaskRange::high, percent}, {&MaskRange::smoothness, percent},
    {&MaskRange::l, labLightness}, {&MaskRange::a, labAb},      {&MaskRange::b, labAb},
    {&MaskRange::amount, percent},
};

constexpr Number<BrushStroke> strokeFields[] = {
    {&BrushStroke::flow, brushFlow},
    {&BrushStroke::density, brushFlow},
};

constexpr Number<MaskLook> maskLookFields[] = {
    {&MaskLook::clarity, signedHundred},
    {&MaskLook::punch, punch},
    {&MaskLook::vibrance, signedHundred},
    {&MaskLook::saturation, signedHundred},
};

void clampColorMix(ColorMix &m)
{
    clampEach(m.hue, signedHundred);
    clampEach(m.saturation, signedHundred);
    clampEach(m.luminance, signedHundred);
}

void clampColorGrade(ColorGrade &g)
{
    // Pointers, so that the loop changes the wheels in the grade itself and not copies of them.
    for (GradeWheel *wheel : {&g.shadows, &g.midtones, &g.highlights})
        clampFields(*wheel, gradeWheelFields);
    clampFields(g, colorGradeFields);
}

void clampGlow(std::optional<GlowLook> &look)
{
    if (!look)
        return;
    clampFields(look->bloom, bloomFields);
    clampFields(look->glow, glowFields);
    clampFields(look->halation, halationFields);
    clampFields(look->halation.tint, tintFields);
}

void clampCurves(std::optional<PrintCurves> &curves)
{
    if (!curves)
        return;
    // Each coordinate is clamped by itself. Points are neither sorted nor dropped here, so a curve
    // keeps its number of points and their order.
    for (PointCurve *curve : {&curves->rgb, &curves->red, &curves->green, &curves->blue, &curves->luma})
        for (PointD &p : *curve) {
            clampTo(p.x, curvePoint, 0);
            clampTo(p.y, curvePoint, 0);
        }
}

// A mask's own look, whose records are the picture's (its fringe edges only).
void clampLook(ColorMix &mix, ColorGrade &grade, Calibration &calibration, std::optional<GlowLook> &effects,
               BasicTone &basic, Defringe &edges)
{
    clampColorMix(mix);
    clampColorGrade(grade);
    clampFields(calibration, recordnumbers::calibration);
    clampGlow(effects);
    clampFields(basic, recordnumbers::basicTone);
    clampFields(edges, fringeEdges);
}

void clampMask(LocalMask &m)
{
    clampFields(m, maskFields);
    clampFields(m.range, maskRangeFields);
    // Of a stroke, flow and density are clamped here; its other members stay as read.
    for (BrushStroke &s : m.strokes)
        clampFields(s, strokeFields);
    MaskLook &look = m.look;
    clampFields(look, maskLookFields);
    clampLook(look.colorMix, look.colorGrade, look.calibration, look.effects, look.basic, look.edges);
    clampCurves(look.curves);
}

// Inside the picture with some of each side; a crop that is not a number
// anywhere is dropped.
void clampCrop(std::optional<NormalizedRect> &crop)
{
    if (!crop)
        return;
    NormalizedRect &c = *crop;
    // One bad member drops the whole crop, infinities included, where a plain number would go to
    // the nearer end: the sides depend on one another, so there is no telling which rectangle was
    // meant.
    if (!(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.w) && std::isfinite(c.h))) {
        crop.reset();
        return;
    }
    // The corner goes first because the limits of the sides use it. With x still at -0.5, 1 - x
    // would let w reach 1.5, wider than the picture.
    c.x = std::clamp(c.x, 0.0, 1 - minCropSide);
    c.y = std::clamp(c.y, 0.0, 1 - minCropSide);
    // With x = 0.75 and w = 0.5, w comes down to 0.25, given a smaller minCropSide. With x at its
    // upper limit, 1 - c.x can round to just under minCropSide; std::max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow.
    c.w = std::clamp(c.w, minCropSide, std::max(minCropSide, 1 - c.x));
    c.h = std::clamp(c.h, minCropSide, std::max(minCropSide, 1 - c.y));
}

} // namespace

void clampToControlRanges(Recipe &r)
{
    for (const recipefields::Field &field : recipefields::fields()) {
        // A record's own clamp comes first, as its row has neither a range nor a plain member for
        // the code below to use.
        if (field.record.clamp) {
            field.record.clamp(r);
            continue;
        }
        const std::optional<Range> range = recipefields::storedRange(field);
        // Flags, texts and the records without a clamp end here and stay as read.
        if (!range)
            continue;
        // Ranges act on double and optional double members alone; a range given to a row of
        // another type would have no effect here.
        if (const auto number = std::get_if<double Recipe::*>(&field.member))
            clamps::number(r.**number, *range, recipefields::defaults().**number);
        else if (const auto optional = std::get_if<std::optional<double> Recipe::*>(&field.member))
            clamps::optionalNumber(r.**optional, *range);
    }
}

namespace clamps {

void number(double &value, Range range, double fallback)
{
    // std::clamp compares, and each comparison with a NaN is false, so a NaN would come through
    // unchanged; it is replaced first. The fallback is clamped too, so the result is in range even
    // if the fallback is not.
    value = std::clamp(std::isnan(value) ? fallback : value, range.min, range.max);
}

void optionalNumber(std::optional<double> &value, Range range)
{
    // Tested before the clamp for the same reason as in number(), but unset is the fallback here,
    // so no made-up value appears.
    if (value && std::isnan(*value))
        value.reset();
    else if (value)
        *value = std::clamp(*value, range.min, range.max);
}

void gradeTrim(RgbTriple &trim)
{
    // The prefix is needed: inside this namespace the plain name finds the function, which hides
    // the range of the same name. The functions below qualify their ranges and tables likewise.
    clampTriple(trim, ranges::gradeTrim, dyeLayers);
}

void toeTrim(RgbTriple &trim)
{
    clampTriple(trim, ranges::toeTrim, dyeLayers);
}

void shoulderTrim(RgbTriple &trim)
{
    clampTriple(trim, ranges::shoulderTrim, dyeLayers);
}

void snapTrim(RgbTriple &trim)
{
    clampTriple(trim, ranges::snapTrim, dyeLayers);
}

void shadowHighlightColour(CmyTriple &colour)
{
    clampTriple(colour, ranges::shadowHighlightColour, filterColours);
}

void basicTone(BasicTone &tone)
{
    clampFields(tone, recordnumbers::basicTone);
}

void channelMixer(MatrixRows<double> &mixer)
{
    // A NaN takes the entry at the same place in a new recipe's mixer; the zeros clampEach would
    // otherwise use could drop a channel's share.
    clampEach(mixer, ranges::channelMixer, Recipe{}.channelMixer);
}

void dust(Recipe::Dust &dust)
{
    clampFields(dust, dustFields);
}

void dynamicRange(Recipe::DynamicRange &range)
{
    clampFields(range, recordnumbers::dynamicRange);
}

void skinTone(Recipe::SkinTone &skin)
{
    clampFields(skin, recordnumbers::skinTone);
}

void lightMask(Recipe::FlashMask &mask)
{
    clampFields(mask, recordnumbers::lightMask);
}

void sharpening(Recipe::Sharpening &sharpening)
{
    clampFields(sharpening, recordnumbers::sharpening);
}

void filmicHighlights(filmichl::Settings &settings)
{
    clampFields(settings, recordnumbers::filmicHighlights);
    // The field tables hold double members, so the whole-number count is clamped by itself; it
    // needs no NaN test.
    settings.iterations = std::clamp(settings.iterations, 0, filmicMaxIterations);
}

void localContrast(LocalContrast &contrast)
{
    clampFields(contrast, recordnumbers::localContrast);
}

void hdrTone(HdrTone &tone)
{
    // The set values and the automatic ones share one table, so both keep to the same ranges.
    clampFields(tone.values, hdrValues);
    clampFields(tone.autoValues, hdrValues);
    clampFields(tone, hdrMergeFields);
    tone.deghost = std::clamp(tone.deghost, 0, hdrMaxDeghost);
}

void defringe(Defringe &defringe)
{
    clampFields(defringe, fringes);
    clampFields(defringe, fringeEdges);
}

void colorMix(ColorMix &mix)
{
    clampColorMix(mix);
}

void colorGrade(ColorGrade &grade)
{
    clampColorGrade(grade);
}

void calibration(Calibration &calibration)
{
    clampFields(calibration, recordnumbers::calibration);
}

void effects(std::optional<GlowLook> &effects)
{
    clampGlow(effects);
}

void curves(std::optional<PrintCurves> &curves)
{
    clampCurves(curves);
}

void parametricCurve(ParametricCurve &curve)
{
    clampFields(curve, parametricFields);
}

void geometry(FrameGeometry &geometry)
{
    clampFields(geometry, recordnumbers::geometry);
    clampCrop(geometry.crop);
}

void gradients(std::vector<ExposureGradient> &gradients)
{
    for (ExposureGradient &g : gradients) {
        clampTo(g.exposureEV, gradientExposure, ExposureGradient{}.exposureEV);
        // A NaN unsets the feather before the clamp, so the 0 passed below is never used as a
        // fallback.
        if (g.feather && std::isnan(*g.feather))
            g.feather.reset();
        if (g.feather)
            clampTo(*g.feather, gradientFeather, 0);
    }
}

void spots(std::vector<Spot> &spots)
{
    for (Spot &s : spots)
        clampTo(s.feather, spotFeather, Spot{}.feather);
}

void masks(std::vector<LocalMask> &masks)
{
    for (LocalMask &m : masks)
        clampMask(m);
}

} // namespace clamps
