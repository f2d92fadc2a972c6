#pragma once
// The numbers of the recipe's records: the range each is kept in (the
// clamps of what the reader takes, the engine's finite-value pass) and, for
// a record whose JSON form is its numbers, each number's key and whether it
// is written always or only when it differs from the record's default.

#include "recipe/Recipe.h"
#include "recipe/RecipeRanges.h"

namespace recordnumbers {

// A number of a record and the range it is kept in.
template <class Record> struct Number {
    double Record::*value;
    ranges::Range range;
    const char *key = nullptr;
    bool writtenAlways = true;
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
    {&Recipe::DynamicRange::amount, percent, "amount"},
    {&Recipe::DynamicRange::highlights, signedHundred, "highlights"},
    {&Recipe::DynamicRange::shadows, signedHundred, "shadows"},
    {&Recipe::DynamicRange::smartContrast, signedHundred, "smartContrast", false},
};

inline constexpr Number<Recipe::SkinTone> skinTone[] = {
    {&Recipe::SkinTone::range, skinToneRange, "range"},
    {&Recipe::SkinTone::hueUniformity, percent, "hueUniformity"},
    {&Recipe::SkinTone::saturationUniformity, percent, "saturationUniformity"},
    {&Recipe::SkinTone::lightnessUniformity, percent, "lightnessUniformity"},
    {&Recipe::SkinTone::lightnessEven, percent, "lightnessEven"},
    {&Recipe::SkinTone::hue, skinHue, "hue"},
    {&Recipe::SkinTone::chroma, skinChroma, "chroma"},
    {&Recipe::SkinTone::lightness, skinLightness, "lightness"},
};

inline constexpr Number<Recipe::FlashMask> lightMask[] = {
    {&Recipe::FlashMask::range, percent, "range"},
    {&Recipe::FlashMask::feather, percent, "feather"},
    {&Recipe::FlashMask::smoothness, percent, "smoothness"},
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
    {&Defringe::edgeHalo, percent, "edgeHalo", false},
    {&Defringe::edgeColor, percent, "edgeColor", false},
    {&Defringe::edgeWidth, percent, "edgeWidth", false},
};

inline constexpr Number<Defringe> fringes[] = {
    {&Defringe::purpleAmount, percent, "purpleAmount"},
    {&Defringe::greenAmount, percent, "greenAmount"},
    {&Defringe::purpleHue, fringeHue, "purpleHue"},
    {&Defringe::greenHue, fringeHue, "greenHue"},
};

inline constexpr Number<FrameGeometry> geometry[] = {
    {&FrameGeometry::straighten, straighten},
    {&FrameGeometry::perspectiveVertical, signedHundred},
    {&FrameGeometry::perspectiveHorizontal, signedHundred},
    {&FrameGeometry::customWidth, customRatio},
    {&FrameGeometry::customHeight, customRatio},
};

inline constexpr Number<Calibration> calibration[] = {
    {&Calibration::redHue, signedHundred, "redHue"},
    {&Calibration::redSaturation, signedHundred, "redSaturation"},
    {&Calibration::greenHue, signedHundred, "greenHue"},
    {&Calibration::greenSaturation, signedHundred, "greenSaturation"},
    {&Calibration::blueHue, signedHundred, "blueHue"},
    {&Calibration::blueSaturation, signedHundred, "blueSaturation"},
    {&Calibration::shadowsTint, signedHundred, "shadowsTint"},
};

// The rebuild's pass count, an integer, is written and clamped on its own.
inline constexpr Number<filmichl::Settings> filmicHighlights[] = {
    {&filmichl::Settings::threshold, filmicThreshold, "threshold"},
    {&filmichl::Settings::transition, filmicTransition, "transition"},
    {&filmichl::Settings::bloomReconstruct, signedHundred, "bloomReconstruct"},
    {&filmichl::Settings::grayColorful, signedHundred, "grayColorful"},
    {&filmichl::Settings::structureTexture, signedHundred, "structureTexture"},
    {&filmichl::Settings::fillHue, hue, "fillHue"},
    {&filmichl::Settings::fillAmount, percent, "fillAmount"},
    {&filmichl::Settings::noise, filmicNoise, "noise"},
};

} // namespace recordnumbers
