#include "recipe/RecipeClamps.h"

#include "recipe/ControlSpecs.h"
#include "recipe/RecipeRanges.h"

#include <algorithm>
#include <cmath>

// std::clamp leaves a value inside the range untouched, bit for bit (-0.0
// included), so a file the editor wrote reads back as saved. An infinity
// goes to the nearer end; a NaN (no file holds one, but a record built from
// other JSON may) takes the field's default.

namespace {

using namespace ranges;

void clampTo(double &value, Range range, double fallback)
{
    value = std::clamp(std::isnan(value) ? fallback : value, range.min, range.max);
}

// A number of a record and the range it is kept in.
template <class Record> struct Field {
    double Record::*value;
    Range range;
};

template <class Record, std::size_t N> void clampFields(Record &record, const Field<Record> (&fields)[N])
{
    static const Record defaults{};
    for (const Field<Record> &field : fields)
        clampTo(record.*field.value, field.range, defaults.*field.value);
}

template <std::size_t N>
void clampEach(std::array<double, N> &values, Range range, const std::array<double, N> &defaults = {})
{
    for (std::size_t i = 0; i < N; ++i)
        clampTo(values[i], range, defaults[i]);
}

template <class Triple, std::size_t N>
void clampTriple(Triple &triple, Range range, double Triple::*const (&components)[N])
{
    for (const auto component : components)
        clampTo(triple.*component, range, 0);
}

constexpr double RgbTriple::*dyeLayers[] = {&RgbTriple::red, &RgbTriple::green, &RgbTriple::blue};
constexpr double CmyTriple::*filterColours[] = {&CmyTriple::cyan, &CmyTriple::magenta, &CmyTriple::yellow};

// The stored range of a print control: its shown ends through its mapping (a
// negative scale turns them round).
struct PrintField {
    double Recipe::*value;
    const ControlSpec *spec;
};

const PrintField printFields[] = {
    {&Recipe::brightness, &controls::brightness},
    {&Recipe::density, &controls::density},
    {&Recipe::shadowGrade, &controls::shadowGrade},
    {&Recipe::highlightGrade, &controls::highlightGrade},
    {&Recipe::shadows, &controls::shadows},
    {&Recipe::highlights, &controls::highlights},
    {&Recipe::toe, &controls::toe},
    {&Recipe::shoulder, &controls::shoulder},
    {&Recipe::toeWidth, &controls::toeWidth},
    {&Recipe::shoulderWidth, &controls::shoulderWidth},
    {&Recipe::snap, &controls::snap},
    {&Recipe::filterShiftY, &controls::yellowFilter},
    {&Recipe::filterShiftM, &controls::magentaFilter},
    {&Recipe::preflashExposure, &controls::preflash},
    // The pre-flash light's filtration, as the printing light's
    {&Recipe::preflashY, &controls::yellowFilter},
    {&Recipe::preflashM, &controls::magentaFilter},
};

void clampPrintControls(Recipe &r)
{
    static const Recipe defaults;
    for (const PrintField &field : printFields) {
        const ControlSpec &spec = *field.spec;
        const double a = spec.fromShown(spec.min), b = spec.fromShown(spec.max);
        clampTo(r.*field.value, {std::min(a, b), std::max(a, b)}, defaults.*field.value);
    }
    clampTriple(r.gradeTrim, gradeTrim, dyeLayers);
    clampTriple(r.toeTrim, toeTrim, dyeLayers);
    clampTriple(r.shoulderTrim, shoulderTrim, dyeLayers);
    clampTriple(r.snapTrim, snapTrim, dyeLayers);
    clampTriple(r.shadowCMY, shadowHighlightColour, filterColours);
    clampTriple(r.highlightCMY, shadowHighlightColour, filterColours);
}

// The recipe's own numbers: exposure, the film, presence, lens and noise.
constexpr Field<Recipe> recipeFields[] = {
    {&Recipe::exposureEV, exposure},
    {&Recipe::exposureCharacter, exposureCharacter},
    {&Recipe::polarizer, polarizer},
    {&Recipe::polarizerHalo, polarizer},
    {&Recipe::couplersAmount, couplersAmount},
    {&Recipe::couplersDiffusion, couplersDiffusion},
    {&Recipe::halationAmount, halationAmount},
    {&Recipe::halationSaturation, halationSaturation},
    {&Recipe::halationHue, halationHue},
    {&Recipe::halationScale, halationScale},
    {&Recipe::scatterAmount, scatterAmount},
    {&Recipe::grainAmount, grainAmount},
    {&Recipe::grainScale, grainScale},
    {&Recipe::grainTone, signedHundred},
    {&Recipe::glareAmount, glareAmount},
    {&Recipe::densityCurveGamma, densityCurveGamma},
    {&Recipe::intensity, intensity},
    {&Recipe::vignette, signedHundred},
    {&Recipe::highlightRecovery, signedHundred},
    {&Recipe::dehaze, signedHundred},
    {&Recipe::clarity, signedHundred},
    {&Recipe::vibrance, signedHundred},
    {&Recipe::saturation, signedHundred},
    {&Recipe::colorContrast, signedHundred},
    {&Recipe::filmRecover, signedHundred},
    {&Recipe::vignetteMidpoint, percent},
    {&Recipe::vignetteFeather, percent},
    {&Recipe::filmRecoverRange, percent},
    {&Recipe::colorNoise, percent},
    {&Recipe::luminanceNoise, percent},
    {&Recipe::punch, punch},
    {&Recipe::lensVignetting, lensVignetting},
    {&Recipe::grade, paperGrade},
    {&Recipe::scatterScale, scatterScale},
    {&Recipe::slideFade, slideFade},
    {&Recipe::aiDenoise, aiDenoise},
};

constexpr Field<Recipe::Dust> dustFields[] = {
    {&Recipe::Dust::amount, dust},
    {&Recipe::Dust::hair, dust},
};

constexpr Field<Recipe::DynamicRange> dynamicRangeFields[] = {
    {&Recipe::DynamicRange::amount, percent},
    {&Recipe::DynamicRange::highlights, signedHundred},
    {&Recipe::DynamicRange::shadows, signedHundred},
    {&Recipe::DynamicRange::smartContrast, signedHundred},
};

constexpr Field<Recipe::SkinTone> skinToneFields[] = {
    {&Recipe::SkinTone::range, skinToneRange},
    {&Recipe::SkinTone::hueUniformity, percent},
    {&Recipe::SkinTone::saturationUniformity, percent},
    {&Recipe::SkinTone::lightnessUniformity, percent},
    {&Recipe::SkinTone::lightnessEven, percent},
    {&Recipe::SkinTone::hue, skinHue},
    {&Recipe::SkinTone::chroma, skinChroma},
    {&Recipe::SkinTone::lightness, skinLightness},
};

constexpr Field<Recipe::FlashMask> flashMaskFields[] = {
    {&Recipe::FlashMask::range, percent},
    {&Recipe::FlashMask::feather, percent},
    {&Recipe::FlashMask::smoothness, percent},
};

constexpr Field<Recipe::Sharpening> sharpeningFields[] = {
    {&Recipe::Sharpening::amount, sharpenAmount},
    {&Recipe::Sharpening::radius, sharpenRadius},
    {&Recipe::Sharpening::masking, percent},
    {&Recipe::Sharpening::highPass, percent},
    {&Recipe::Sharpening::highPassRadius, highPassRadius},
};

constexpr Field<filmichl::Settings> filmicFields[] = {
    {&filmichl::Settings::threshold, filmicThreshold},
    {&filmichl::Settings::transition, filmicTransition},
    {&filmichl::Settings::bloomReconstruct, signedHundred},
    {&filmichl::Settings::grayColorful, signedHundred},
    {&filmichl::Settings::structureTexture, signedHundred},
    {&filmichl::Settings::fillHue, hue},
    {&filmichl::Settings::fillAmount, percent},
    {&filmichl::Settings::noise, filmicNoise},
};

constexpr Field<LocalContrast> localContrastFields[] = {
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

constexpr Field<BasicTone> basicToneFields[] = {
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

constexpr Field<GradeWheel> gradeWheelFields[] = {
    {&GradeWheel::hue, hue},
    {&GradeWheel::saturation, percent},
    {&GradeWheel::luminance, signedHundred},
};

constexpr Field<ColorGrade> colorGradeFields[] = {
    {&ColorGrade::balance, signedHundred},
    {&ColorGrade::blending, percent},
};

constexpr Field<Calibration> calibrationFields[] = {
    {&Calibration::redHue, signedHundred},      {&Calibration::redSaturation, signedHundred},
    {&Calibration::greenHue, signedHundred},    {&Calibration::greenSaturation, signedHundred},
    {&Calibration::blueHue, signedHundred},     {&Calibration::blueSaturation, signedHundred},
    {&Calibration::shadowsTint, signedHundred},
};

// The fringe edges are a mask's too; the amounts and hues the picture's only.
constexpr Field<Defringe> edgeFields[] = {
    {&Defringe::edgeHalo, percent},
    {&Defringe::edgeColor, percent},
    {&Defringe::edgeWidth, percent},
};

constexpr Field<Defringe> fringeFields[] = {
    {&Defringe::purpleAmount, percent},
    {&Defringe::greenAmount, percent},
    {&Defringe::purpleHue, fringeHue},
    {&Defringe::greenHue, fringeHue},
};

constexpr Field<GlowLook::Bloom> bloomFields[] = {
    {&GlowLook::Bloom::amount, bloomAmount}, {&GlowLook::Bloom::size, percent},
    {&GlowLook::Bloom::threshold, percent},  {&GlowLook::Bloom::softness, percent},
    {&GlowLook::Bloom::haze, percent},
};

constexpr Field<GlowLook::Glow> glowFields[] = {
    {&GlowLook::Glow::amount, percent},
    {&GlowLook::Glow::size, percent},
    {&GlowLook::Glow::threshold, percent},
};

constexpr Field<GlowLook::Halation> halationFields[] = {
    {&GlowLook::Halation::amount, percent},
    {&GlowLook::Halation::size, percent},
    {&GlowLook::Halation::threshold, percent},
};

constexpr Field<GlowLook::Tint> tintFields[] = {
    {&GlowLook::Tint::r, glowColour},
    {&GlowLook::Tint::g, glowColour},
    {&GlowLook::Tint::b, glowColour},
};

constexpr Field<HdrTone> hdrMergeFields[] = {
    {&HdrTone::darkBlend, percent},
    {&HdrTone::edges, percent},
    {&HdrTone::shadowNoise, hdrShadowNoise},
};

constexpr Field<HdrTone::Values> hdrFields[] = {
    {&HdrTone::Values::exposure, hdrExposure},     {&HdrTone::Values::contrast, signedHundred},
    {&HdrTone::Values::highlights, signedHundred}, {&HdrTone::Values::shadows, signedHundred},
    {&HdrTone::Values::whites, signedHundred},     {&HdrTone::Values::midHighlights, signedHundred},
    {&HdrTone::Values::blacks, signedHundred},     {&HdrTone::Values::highlightsRange, percent},
};

constexpr Field<ParametricCurve> parametricFields[] = {
    {&ParametricCurve::highlights, signedHundred},
    {&ParametricCurve::lights, signedHundred},
    {&ParametricCurve::darks, signedHundred},
    {&ParametricCurve::shadows, signedHundred},
    {&ParametricCurve::split1, split1},
    {&ParametricCurve::split2, split2},
    {&ParametricCurve::split3, split3},
};

constexpr Field<FrameGeometry> geometryFields[] = {
    {&FrameGeometry::straighten, straighten},
    {&FrameGeometry::perspectiveVertical, signedHundred},
    {&FrameGeometry::perspectiveHorizontal, signedHundred},
    {&FrameGeometry::customWidth, customRatio},
    {&FrameGeometry::customHeight, customRatio},
};

constexpr Field<LocalMask> maskFields[] = {
    {&LocalMask::stops, maskStops},           {&LocalMask::feather, maskFeather},
    {&LocalMask::grade, maskGrade},           {&LocalMask::recovery, signedHundred},
    {&LocalMask::refineSmooth, percent},      {&LocalMask::refineContrast, percent},
    {&LocalMask::refineShift, signedHundred},
};

constexpr Field<MaskRange> maskRangeFields[] = {
    {&MaskRange::low, percent},    {&MaskRange::high, percent}, {&MaskRange::smoothness, percent},
    {&MaskRange::l, labLightness}, {&MaskRange::a, labAb},      {&MaskRange::b, labAb},
    {&MaskRange::amount, percent},
};

constexpr Field<BrushStroke> strokeFields[] = {
    {&BrushStroke::flow, brushFlow},
    {&BrushStroke::density, brushFlow},
};

constexpr Field<MaskLook> maskLookFields[] = {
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
    for (PointCurve *curve : {&curves->rgb, &curves->red, &curves->green, &curves->blue, &curves->luma})
        for (PointD &p : *curve) {
            clampTo(p.x, curvePoint, 0);
            clampTo(p.y, curvePoint, 0);
        }
}

// The looks a picture and a mask share.
void clampLook(ColorMix &mix, ColorGrade &grade, Calibration &calibration, std::optional<GlowLook> &effects,
               BasicTone &basic, Defringe &edges)
{
    clampColorMix(mix);
    clampColorGrade(grade);
    clampFields(calibration, calibrationFields);
    clampGlow(effects);
    clampFields(basic, basicToneFields);
    clampFields(edges, edgeFields);
}

void clampMask(LocalMask &m)
{
    clampFields(m, maskFields);
    clampFields(m.range, maskRangeFields);
    for (BrushStroke &s : m.strokes)
        clampFields(s, strokeFields);
    MaskLook &look = m.look;
    clampFields(look, maskLookFields);
    clampLook(look.colorMix, look.colorGrade, look.calibration, look.effects, look.basic, look.edges);
    clampCurves(look.curves);
}

void clampLocalEdits(Recipe &r)
{
    for (ExposureGradient &g : r.exposureGradients) {
        clampTo(g.exposureEV, gradientExposure, ExposureGradient{}.exposureEV);
        if (g.feather && std::isnan(*g.feather))
            g.feather.reset();
        if (g.feather)
            clampTo(*g.feather, gradientFeather, 0);
    }
    for (Spot &s : r.spots)
        clampTo(s.feather, spotFeather, Spot{}.feather);
    for (LocalMask &m : r.masks)
        clampMask(m);
}

// Inside the picture with some of each side; a crop that is not a number
// anywhere is dropped.
void clampCrop(std::optional<NormalizedRect> &crop)
{
    if (!crop)
        return;
    NormalizedRect &c = *crop;
    if (!(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.w) && std::isfinite(c.h))) {
        crop.reset();
        return;
    }
    c.x = std::clamp(c.x, 0.0, 1 - minCropSide);
    c.y = std::clamp(c.y, 0.0, 1 - minCropSide);
    c.w = std::clamp(c.w, minCropSide, std::max(minCropSide, 1 - c.x));
    c.h = std::clamp(c.h, minCropSide, std::max(minCropSide, 1 - c.y));
}

void clampOptional(std::optional<double> &value, Range range)
{
    if (value && std::isnan(*value))
        value.reset();
    else if (value)
        *value = std::clamp(*value, range.min, range.max);
}

} // namespace

void clampToControlRanges(Recipe &r)
{
    clampPrintControls(r);
    clampFields(r, recipeFields);
    clampEach(r.channelMixer, channelMixer, Recipe{}.channelMixer);
    clampFields(r.dust, dustFields);
    clampOptional(r.processingTemperature, processingTemperature);
    clampFields(r.dynamicRange, dynamicRangeFields);
    clampFields(r.skinTone, skinToneFields);
    clampFields(r.flashMask, flashMaskFields);
    clampFields(r.recoveryMask, flashMaskFields);
    clampFields(r.sharpening, sharpeningFields);
    clampFields(r.filmicHighlights, filmicFields);
    r.filmicHighlights.iterations = std::clamp(r.filmicHighlights.iterations, 0, filmicMaxIterations);
    clampFields(r.localContrast, localContrastFields);
    clampFields(r.hdrTone.values, hdrFields);
    clampFields(r.hdrTone.autoValues, hdrFields);
    clampFields(r.hdrTone, hdrMergeFields);
    r.hdrTone.deghost = std::clamp(r.hdrTone.deghost, 0, hdrMaxDeghost);
    clampFields(r.defringe, fringeFields);
    clampLook(r.colorMix, r.colorGrade, r.calibration, r.effects, r.digital, r.defringe);
    clampFields(r.filmBasic, basicToneFields);
    clampCurves(r.curves);
    clampCurves(r.rawCurves);
    clampFields(r.parametricCurve, parametricFields);
    clampFields(r.frameGeometry, geometryFields);
    clampCrop(r.frameGeometry.crop);
    clampLocalEdits(r);
}
