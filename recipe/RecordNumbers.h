#pragma once
// The numbers of the recipe's records and the ranges they are kept in, for
// the clamps of what the reader takes and the engine's finite-value pass.

#include "recipe/Recipe.h"
#include "recipe/RecipeRanges.h"

namespace recordnumbers {

// A number of a record and the range it is kept in.
template <class Record> struct Number {
    double Record::*value;
    ranges::Range range;
};

using namespace ranges;

inline constexpr Number<BasicTone> basicTone[] = {
    {&BasicTone::contrast, signedHundred},     {&BasicTone::highlights, signedHundred},
    {&BasicTone::shadows, signedHundred},      {&BasicTone::whites, signedHundred},
    {&BasicTone::blacks, signedHundred},       {&BasicTone::vibrance, signedHundred},
    {&BasicTone::saturation, signedHundred},   {&BasicTone::midHighlights, signedHundred},
    {&BasicTone::lightness, signedHundred},    {&BasicTone::deepness, signedHundred},
    {&BasicTone::broadWhite, signedHundred},   {&BasicTone::deepenHighlights, signedHundred},
    {&BasicTone::whitesRange, percent},        {&BasicTone::midHighlightsRange, percent},
    {&BasicTone::blacksRange, percent},        {&BasicTone::highlightsIntensity, percent},
    {&BasicTone::highlightsStrength, percent}, {&BasicTone::highlightsRange, percent},
    {&BasicTone::shadowsRange, percent},       {&BasicTone::wideExposure, wideExposure},
};

// The three values of a triple, whose range is the field's own.
inline constexpr double RgbTriple::*dyeLayers[] = {&RgbTriple::red, &RgbTriple::green, &RgbTriple::blue};
inline constexpr double CmyTriple::*filterColours[] = {&CmyTriple::cyan, &CmyTriple::magenta,
                                                       &CmyTriple::yellow};

inline constexpr Number<Recipe::DynamicRange> dynamicRange[] = {
    {&Recipe::DynamicRange::amount, percent},
    {&Recipe::DynamicRange::highlights, signedHundred},
    {&Recipe::DynamicRange::shadows, signedHundred},
    {&Recipe::DynamicRange::smartContrast, signedHundred},
};

inline constexpr Number<Recipe::SkinTone> skinTone[] = {
    {&Recipe::SkinTone::range, skinToneRange},
    {&Recipe::SkinTone::hueUniformity, percent},
    {&Recipe::SkinTone::saturationUniformity, percent},
    {&Recipe::SkinTone::lightnessUniformity, percent},
    {&Recipe::SkinTone::lightnessEven, percent},
    {&Recipe::SkinTone::hue, skinHue},
    {&Recipe::SkinTone::chroma, skinChroma},
    {&Recipe::SkinTone::lightness, skinLightness},
};

inline constexpr Number<Recipe::FlashMask> lightMask[] = {
    {&Recipe::FlashMask::range, percent},
    {&Recipe::FlashMask::feather, percent},
    {&Recipe::FlashMask::smoothness, percent},
};

inline constexpr Number<Recipe::Sharpening> sharpening[] = {
    {&Recipe::Sharpening::amount, sharpenAmount},
    {&Recipe::Sharpening::radius, sharpenRadius},
    {&Recipe::Sharpening::masking, percent},
    {&Recipe::Sharpening::highPass, percent},
    {&Recipe::Sharpening::highPassRadius, highPassRadius},
};

inline constexpr Number<LocalContrast> localContrast[] = {
    {&LocalContrast::shadows, signedHundred},
    {&LocalContrast::midtones, signedHundred},
    {&LocalContrast::highlights, signedHundred},
    {&LocalContrast::fine, signedHundred},
    {&LocalContrast::clarityRadius, localContrastRadius},
    {&LocalContrast::punchRadius, localContrastRadius},
    {&LocalContrast::shadowsRadius, localContrastRadius},
    {&LocalContrast::midtonesRadius, localContrastRadius},
    {&LocalContrast::highlightsRadius, localContrastRadius},
};

inline constexpr Number<HdrTone::Values> hdrValues[] = {
    {&HdrTone::Values::exposure, hdrExposure},     {&HdrTone::Values::contrast, signedHundred},
    {&HdrTone::Values::highlights, signedHundred}, {&HdrTone::Values::shadows, signedHundred},
    {&HdrTone::Values::whites, signedHundred},     {&HdrTone::Values::midHighlights, signedHundred},
    {&HdrTone::Values::blacks, signedHundred},     {&HdrTone::Values::highlightsRange, percent},
};

// The fringe edges are a mask's too; the amounts and hues the picture's only.
inline constexpr Number<Defringe> fringeEdges[] = {
    {&Defringe::edgeHalo, percent},
    {&Defringe::edgeColor, percent},
    {&Defringe::edgeWidth, percent},
};

inline constexpr Number<Defringe> fringes[] = {
    {&Defringe::purpleAmount, percent},
    {&Defringe::greenAmount, percent},
    {&Defringe::purpleHue, fringeHue},
    {&Defringe::greenHue, fringeHue},
};

inline constexpr Number<FrameGeometry> geometry[] = {
    {&FrameGeometry::straighten, straighten},
    {&FrameGeometry::perspectiveVertical, signedHundred},
    {&FrameGeometry::perspectiveHorizontal, signedHundred},
    {&FrameGeometry::customWidth, customRatio},
    {&FrameGeometry::customHeight, customRatio},
};

} // namespace recordnumbers
