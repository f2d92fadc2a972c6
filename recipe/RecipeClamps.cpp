#include "recipe/RecipeClamps.h"

#include "recipe/ControlSpecs.h"
#include "recipe/RecipeRanges.h"

#include <algorithm>

// std::clamp leaves a NaN as it is and a value inside the range untouched,
// bit for bit (-0.0 included), so a file the editor wrote reads back as saved.

namespace {

using ranges::Range;

void clampTo(double &value, Range range)
{
    value = std::clamp(value, range.min, range.max);
}

// The stored range of a print control: its shown ends through its mapping (a
// negative scale turns them round).
void clampTo(double &value, const ControlSpec &spec)
{
    const double a = spec.fromShown(spec.min), b = spec.fromShown(spec.max);
    value = std::clamp(value, std::min(a, b), std::max(a, b));
}

template <std::size_t N> void clampEach(std::array<double, N> &values, Range range)
{
    for (double &v : values)
        clampTo(v, range);
}

void clampBasic(BasicTone &b)
{
    for (double *v :
         {&b.contrast, &b.highlights, &b.shadows, &b.whites, &b.blacks, &b.vibrance, &b.saturation,
          &b.midHighlights, &b.lightness, &b.deepness, &b.broadWhite, &b.deepenHighlights})
        clampTo(*v, ranges::signedHundred);
    for (double *v : {&b.whitesRange, &b.midHighlightsRange, &b.blacksRange, &b.highlightsIntensity,
                      &b.highlightsStrength, &b.highlightsRange, &b.shadowsRange})
        clampTo(*v, ranges::percent);
    clampTo(b.wideExposure, ranges::wideExposure);
}

void clampColorMix(ColorMix &m)
{
    clampEach(m.hue, ranges::signedHundred);
    clampEach(m.saturation, ranges::signedHundred);
    clampEach(m.luminance, ranges::signedHundred);
}

void clampWheel(GradeWheel &w)
{
    clampTo(w.hue, ranges::hue);
    clampTo(w.saturation, ranges::percent);
    clampTo(w.luminance, ranges::signedHundred);
}

void clampColorGrade(ColorGrade &g)
{
    clampWheel(g.shadows);
    clampWheel(g.midtones);
    clampWheel(g.highlights);
    clampTo(g.balance, ranges::signedHundred);
    clampTo(g.blending, ranges::percent);
}

void clampCalibration(Calibration &c)
{
    for (double *v : {&c.redHue, &c.redSaturation, &c.greenHue, &c.greenSaturation, &c.blueHue,
                      &c.blueSaturation, &c.shadowsTint})
        clampTo(*v, ranges::signedHundred);
}

void clampEdges(Defringe &d)
{
    clampTo(d.edgeHalo, ranges::percent);
    clampTo(d.edgeColor, ranges::percent);
    clampTo(d.edgeWidth, ranges::percent);
}

void clampDefringe(Defringe &d)
{
    clampTo(d.purpleAmount, ranges::percent);
    clampTo(d.greenAmount, ranges::percent);
    clampTo(d.purpleHue, ranges::fringeHue);
    clampTo(d.greenHue, ranges::fringeHue);
    clampEdges(d);
}

void clampGlow(std::optional<GlowLook> &look)
{
    if (!look)
        return;
    GlowLook &g = *look;
    clampTo(g.bloom.amount, ranges::bloomAmount);
    for (double *v : {&g.bloom.size, &g.bloom.threshold, &g.bloom.softness, &g.bloom.haze, &g.glow.amount,
                      &g.glow.size, &g.glow.threshold})
        clampTo(*v, ranges::percent);
}

void clampCurve(PointCurve &curve)
{
    for (PointD &p : curve) {
        clampTo(p.x, ranges::curvePoint);
        clampTo(p.y, ranges::curvePoint);
    }
}

void clampCurves(std::optional<PrintCurves> &curves)
{
    if (!curves)
        return;
    for (PointCurve *c : {&curves->rgb, &curves->red, &curves->green, &curves->blue, &curves->luma})
        clampCurve(*c);
}

void clampHdrValues(HdrTone::Values &v)
{
    clampTo(v.exposure, ranges::hdrExposure);
    for (double *x : {&v.contrast, &v.highlights, &v.shadows, &v.whites, &v.midHighlights, &v.blacks})
        clampTo(*x, ranges::signedHundred);
    clampTo(v.highlightsRange, ranges::percent);
}

void clampMask(LocalMask &m)
{
    clampTo(m.stops, ranges::maskStops);
    clampTo(m.feather, ranges::maskFeather);
    clampTo(m.grade, ranges::maskGrade);
    clampTo(m.recovery, ranges::signedHundred);
    clampTo(m.refineSmooth, ranges::percent);
    clampTo(m.refineContrast, ranges::percent);
    clampTo(m.refineShift, ranges::signedHundred);
    for (double *v : {&m.range.low, &m.range.high, &m.range.smoothness})
        clampTo(*v, ranges::percent);
    for (BrushStroke &s : m.strokes) {
        clampTo(s.flow, ranges::brushFlow);
        clampTo(s.density, ranges::brushFlow);
    }
    MaskLook &look = m.look;
    clampTo(look.clarity, ranges::signedHundred);
    clampTo(look.punch, ranges::punch);
    clampTo(look.vibrance, ranges::signedHundred);
    clampTo(look.saturation, ranges::signedHundred);
    clampColorMix(look.colorMix);
    clampColorGrade(look.colorGrade);
    clampCalibration(look.calibration);
    clampGlow(look.effects);
    clampBasic(look.basic);
    clampCurves(look.curves);
    clampEdges(look.edges);
}

void clampPrintControls(Recipe &r)
{
    clampTo(r.exposureEV, ranges::exposure);
    clampTo(r.exposureCharacter, ranges::exposureCharacter);
    clampTo(r.brightness, controls::brightness);
    clampTo(r.density, controls::density);
    clampTo(r.shadowGrade, controls::shadowGrade);
    clampTo(r.highlightGrade, controls::highlightGrade);
    clampTo(r.shadows, controls::shadows);
    clampTo(r.highlights, controls::highlights);
    clampTo(r.toe, controls::toe);
    clampTo(r.shoulder, controls::shoulder);
    clampTo(r.toeWidth, controls::toeWidth);
    clampTo(r.shoulderWidth, controls::shoulderWidth);
    clampTo(r.snap, controls::snap);
    clampTo(r.filterShiftY, controls::yellowFilter);
    clampTo(r.filterShiftM, controls::magentaFilter);
    clampTo(r.preflashExposure, controls::preflash);
}

void clampFilm(Recipe &r)
{
    clampTo(r.polarizer, ranges::polarizer);
    clampTo(r.polarizerHalo, ranges::polarizer);
    clampTo(r.couplersAmount, ranges::couplersAmount);
    clampTo(r.couplersDiffusion, ranges::couplersDiffusion);
    clampTo(r.halationAmount, ranges::halationAmount);
    clampTo(r.halationSaturation, ranges::halationSaturation);
    clampTo(r.halationHue, ranges::halationHue);
    clampTo(r.halationScale, ranges::halationScale);
    clampTo(r.scatterAmount, ranges::scatterAmount);
    clampTo(r.grainAmount, ranges::grainAmount);
    clampTo(r.grainScale, ranges::grainScale);
    clampTo(r.grainTone, ranges::signedHundred);
    clampTo(r.glareAmount, ranges::glareAmount);
    clampTo(r.densityCurveGamma, ranges::densityCurveGamma);
    clampTo(r.intensity, ranges::intensity);
}

void clampPictureWide(Recipe &r)
{
    for (double *v : {&r.vignette, &r.highlightRecovery, &r.dehaze, &r.clarity, &r.vibrance, &r.saturation,
                      &r.colorContrast, &r.filmRecover, &r.dynamicRange.highlights, &r.dynamicRange.shadows,
                      &r.dynamicRange.smartContrast})
        clampTo(*v, ranges::signedHundred);
    for (double *v : {&r.vignetteMidpoint, &r.vignetteFeather, &r.filmRecoverRange, &r.dynamicRange.amount,
                      &r.colorNoise, &r.luminanceNoise})
        clampTo(*v, ranges::percent);
    clampTo(r.punch, ranges::punch);
    clampTo(r.lensVignetting, ranges::lensVignetting);
    clampEach(r.channelMixer, ranges::channelMixer);

    clampTo(r.skinTone.range, ranges::skinToneRange);
    for (double *v : {&r.skinTone.hueUniformity, &r.skinTone.saturationUniformity,
                      &r.skinTone.lightnessUniformity, &r.skinTone.lightnessEven})
        clampTo(*v, ranges::percent);
    for (Recipe::FlashMask *m : {&r.flashMask, &r.recoveryMask})
        for (double *v : {&m->range, &m->feather, &m->smoothness})
            clampTo(*v, ranges::percent);

    Recipe::Sharpening &s = r.sharpening;
    clampTo(s.amount, ranges::sharpenAmount);
    clampTo(s.radius, ranges::sharpenRadius);
    clampTo(s.masking, ranges::percent);
    clampTo(s.highPass, ranges::percent);
    clampTo(s.highPassRadius, ranges::highPassRadius);

    filmichl::Settings &f = r.filmicHighlights;
    clampTo(f.threshold, ranges::filmicThreshold);
    clampTo(f.transition, ranges::filmicTransition);
    clampTo(f.bloomReconstruct, ranges::signedHundred);
    clampTo(f.grayColorful, ranges::signedHundred);
    clampTo(f.structureTexture, ranges::signedHundred);
    clampTo(f.fillHue, ranges::hue);
    clampTo(f.fillAmount, ranges::percent);

    LocalContrast &lc = r.localContrast;
    for (double *v : {&lc.shadows, &lc.midtones, &lc.highlights, &lc.fine})
        clampTo(*v, ranges::signedHundred);
    for (double *v :
         {&lc.clarityRadius, &lc.punchRadius, &lc.shadowsRadius, &lc.midtonesRadius, &lc.highlightsRadius})
        clampTo(*v, ranges::localContrastRadius);

    clampHdrValues(r.hdrTone.values);
    clampHdrValues(r.hdrTone.autoValues);
    clampDefringe(r.defringe);
    clampColorMix(r.colorMix);
    clampColorGrade(r.colorGrade);
    clampCalibration(r.calibration);
    clampBasic(r.digital);
    clampBasic(r.filmBasic);
    clampGlow(r.effects);
}

void clampCurvesAndGeometry(Recipe &r)
{
    clampCurves(r.curves);
    clampCurves(r.rawCurves);
    ParametricCurve &p = r.parametricCurve;
    for (double *v : {&p.highlights, &p.lights, &p.darks, &p.shadows})
        clampTo(*v, ranges::signedHundred);
    clampTo(p.split1, ranges::split1);
    clampTo(p.split2, ranges::split2);
    clampTo(p.split3, ranges::split3);

    FrameGeometry &g = r.frameGeometry;
    clampTo(g.straighten, ranges::straighten);
    clampTo(g.perspectiveVertical, ranges::signedHundred);
    clampTo(g.perspectiveHorizontal, ranges::signedHundred);
}

void clampLocalEdits(Recipe &r)
{
    for (ExposureGradient &g : r.exposureGradients) {
        clampTo(g.exposureEV, ranges::gradientExposure);
        if (g.feather)
            clampTo(*g.feather, ranges::gradientFeather);
    }
    for (Spot &s : r.spots)
        clampTo(s.feather, ranges::spotFeather);
    for (LocalMask &m : r.masks)
        clampMask(m);
}

} // namespace

void clampToControlRanges(Recipe &r)
{
    clampPrintControls(r);
    clampFilm(r);
    clampPictureWide(r);
    clampCurvesAndGeometry(r);
    clampLocalEdits(r);
}
