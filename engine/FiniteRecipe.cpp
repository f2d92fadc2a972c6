#include "engine/FiniteRecipe.h"

#include <cmath>

namespace {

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

void fix(BasicTone &t, const BasicTone &d)
{
    for (auto m : {&BasicTone::contrast,
                   &BasicTone::highlights,
                   &BasicTone::shadows,
                   &BasicTone::whites,
                   &BasicTone::blacks,
                   &BasicTone::vibrance,
                   &BasicTone::saturation,
                   &BasicTone::whitesRange,
                   &BasicTone::midHighlights,
                   &BasicTone::midHighlightsRange,
                   &BasicTone::lightness,
                   &BasicTone::blacksRange,
                   &BasicTone::deepness,
                   &BasicTone::highlightsIntensity,
                   &BasicTone::highlightsStrength,
                   &BasicTone::highlightsRange,
                   &BasicTone::shadowsRange,
                   &BasicTone::wideExposure,
                   &BasicTone::broadWhite,
                   &BasicTone::deepenHighlights})
        fix(t.*m, d.*m);
}

void fix(RgbTriple &t)
{
    fix(t.red, 0);
    fix(t.green, 0);
    fix(t.blue, 0);
}

void fix(CmyTriple &t)
{
    fix(t.cyan, 0);
    fix(t.magenta, 0);
    fix(t.yellow, 0);
}

void fix(Recipe::FlashMask &m, const Recipe::FlashMask &d)
{
    fix(m.range, d.range);
    fix(m.feather, d.feather);
    fix(m.smoothness, d.smoothness);
}

} // namespace

Recipe withFiniteValues(const Recipe &recipe)
{
    static const Recipe d;
    Recipe r = recipe;
    for (auto m : {&Recipe::exposureEV,
                   &Recipe::polarizer,
                   &Recipe::polarizerHalo,
                   &Recipe::brightness,
                   &Recipe::density,
                   &Recipe::grade,
                   &Recipe::exposureCharacter,
                   &Recipe::negativeExposureOffset,
                   &Recipe::shadowGrade,
                   &Recipe::highlightGrade,
                   &Recipe::shadows,
                   &Recipe::highlights,
                   &Recipe::toe,
                   &Recipe::shoulder,
                   &Recipe::toeWidth,
                   &Recipe::shoulderWidth,
                   &Recipe::snap,
                   &Recipe::filterShiftY,
                   &Recipe::filterShiftM,
                   &Recipe::preflashExposure,
                   &Recipe::preflashY,
                   &Recipe::preflashM,
                   &Recipe::densityCurveGamma,
                   &Recipe::couplersAmount,
                   &Recipe::couplersDiffusion,
                   &Recipe::halationAmount,
                   &Recipe::halationScale,
                   &Recipe::scatterAmount,
                   &Recipe::scatterScale,
                   &Recipe::halationSaturation,
                   &Recipe::halationHue,
                   &Recipe::grainAmount,
                   &Recipe::grainScale,
                   &Recipe::grainTone,
                   &Recipe::glareAmount,
                   &Recipe::aiDenoise,
                   &Recipe::slideFade,
                   &Recipe::intensity,
                   &Recipe::vignette,
                   &Recipe::vignetteMidpoint,
                   &Recipe::vignetteFeather,
                   &Recipe::highlightRecovery,
                   &Recipe::dehaze,
                   &Recipe::clarity,
                   &Recipe::vibrance,
                   &Recipe::saturation,
                   &Recipe::punch,
                   &Recipe::colorContrast,
                   &Recipe::filmRecover,
                   &Recipe::filmRecoverRange,
                   &Recipe::lensVignetting,
                   &Recipe::colorNoise,
                   &Recipe::luminanceNoise})
        fix(r.*m, d.*m);
    fix(r.digital, d.digital);
    fix(r.filmBasic, d.filmBasic);
    for (RgbTriple *t : {&r.gradeTrim, &r.toeTrim, &r.shoulderTrim, &r.snapTrim})
        fix(*t);
    fix(r.shadowCMY);
    fix(r.highlightCMY);
    fix(r.channelMixer, d.channelMixer);
    fix(r.colorMix.hue, d.colorMix.hue);
    fix(r.colorMix.saturation, d.colorMix.saturation);
    fix(r.colorMix.luminance, d.colorMix.luminance);
    for (auto m :
         {&Recipe::SkinTone::hue, &Recipe::SkinTone::chroma, &Recipe::SkinTone::lightness,
          &Recipe::SkinTone::range, &Recipe::SkinTone::hueUniformity, &Recipe::SkinTone::saturationUniformity,
          &Recipe::SkinTone::lightnessUniformity, &Recipe::SkinTone::lightnessEven})
        fix(r.skinTone.*m, d.skinTone.*m);
    for (auto m : {&Recipe::DynamicRange::amount, &Recipe::DynamicRange::highlights,
                   &Recipe::DynamicRange::shadows, &Recipe::DynamicRange::smartContrast})
        fix(r.dynamicRange.*m, d.dynamicRange.*m);
    for (auto m : {&Recipe::Sharpening::amount, &Recipe::Sharpening::radius, &Recipe::Sharpening::masking,
                   &Recipe::Sharpening::highPass, &Recipe::Sharpening::highPassRadius})
        fix(r.sharpening.*m, d.sharpening.*m);
    fix(r.flashMask, d.flashMask);
    fix(r.recoveryMask, d.recoveryMask);
    for (auto m : {&Defringe::purpleAmount, &Defringe::purpleHue, &Defringe::greenAmount, &Defringe::greenHue,
                   &Defringe::edgeHalo, &Defringe::edgeColor, &Defringe::edgeWidth})
        fix(r.defringe.*m, d.defringe.*m);
    for (auto m :
         {&LocalContrast::shadows, &LocalContrast::midtones, &LocalContrast::highlights, &LocalContrast::fine,
          &LocalContrast::clarityRadius, &LocalContrast::punchRadius, &LocalContrast::shadowsRadius,
          &LocalContrast::midtonesRadius, &LocalContrast::highlightsRadius})
        fix(r.localContrast.*m, d.localContrast.*m);
    for (auto m : {&HdrTone::Values::exposure, &HdrTone::Values::contrast, &HdrTone::Values::highlights,
                   &HdrTone::Values::highlightsRange, &HdrTone::Values::shadows, &HdrTone::Values::whites,
                   &HdrTone::Values::midHighlights, &HdrTone::Values::blacks})
        fix(r.hdrTone.values.*m, d.hdrTone.values.*m);
    for (LocalMask &m : r.masks) {
        fix(m.stops, 0);
        fix(m.grade, 0);
        fix(m.feather, LocalMask{}.feather);
        fix(m.recovery, 0);
    }
    for (ExposureGradient &g : r.exposureGradients)
        fix(g.exposureEV, ExposureGradient{}.exposureEV);
    FrameGeometry &g = r.frameGeometry;
    fix(g.straighten, 0);
    fix(g.customWidth, 1);
    fix(g.customHeight, 1);
    fix(g.perspectiveVertical, 0);
    fix(g.perspectiveHorizontal, 0);
    if (g.crop && !(std::isfinite(g.crop->x) && std::isfinite(g.crop->y) && std::isfinite(g.crop->w) &&
                    std::isfinite(g.crop->h)))
        g.crop.reset();
    return r;
}
