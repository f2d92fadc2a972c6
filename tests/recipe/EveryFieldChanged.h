/*
 * Starts from a default Recipe and assigns its members group by group, then returns it by value,
 * so each caller gets a separate copy to alter. everyFieldChangedJson is the expected text for the
 * result, so a value edited here has to be edited there as well. Nested structures are mostly
 * changed in one or two members, and the rest of each appears in that text at its default. Several
 * structures are filled by position from a brace list, which ties those lines to the order in
 * which the members are declared.
 */
#pragma once
// A recipe in which every stored field differs from its default, each by a
// value of its own inside the field's range, so that a key written under
// the wrong name, left out or read into the wrong member shows.

#include "recipe/Recipe.h"

// Takes no input and keeps no state between calls, so two calls give equal recipes. The fields are
// set independently of each other and need not make sense together as a real edit; what counts is
// that each can be recognised in the JSON. A new field needs a line here and a key in
// everyFieldChangedJson.
inline Recipe everyFieldChanged()
{
    Recipe r;
    // Film, exposure and the lens filter
    r.filmStock = "fuji_velvia_50";
    // Setting this does not clear the film name: the expected text holds both noFilm true and
    // filmStock fuji_velvia_50.
    r.noFilm = true;
    r.printStock = "fuji_crystal_archive";
    r.exposureEV = 0.75;
    // The default is true, so the change has to be to false. The same goes for couplersEnabled,
    // grainEnabled, normalizeToBase and gamutCompress further down.
    r.autoExposure = false;
    r.polarizer = 31;
    r.polarizerHalo = 32;
    r.rawAutoExposure = true;
    r.lensFilter = "yellow";
    ExposureGradient gradient;
    gradient.id = "G1";
    gradient.exposureEV = 0.5;
    // Stored as a number here but written as a word: 1 becomes "oval" in the JSON.
    gradient.shape = 1;
    gradient.feather = 0.25;
    // The list holds one gradient. Its name, enabled flag and two points are not set above, so
    // they are written with the defaults "Gradient", true, (0.5, 0.3) and (0.5, 0.55).
    r.exposureGradients = {gradient};
    r.frameGeometry.straighten = 3.5;
    // Written as two pairs in this order, [0.1, 0.2] and [0.5, 0.6]. Four different numbers make a
    // swapped coordinate visible.
    r.frameGeometry.crop = NormalizedRect{0.1, 0.2, 0.5, 0.6};
    // The expected text has no key of this name; the geometry appears there only as the
    // frameGeometry object, which the default recipe's text does not have.
    r.geometryActive = true;
    // The print
    r.brightness = 0.02;
    r.density = -0.3;
    r.autoDensity = true;
    r.grade = 101;
    r.autoGrade = true;
    r.labPrinted = true;
    r.convertNegative = true;
    r.exposureCharacter = 1.25;
    r.shadowGrade = -4;
    r.highlightGrade = 3;
    r.shadows = -0.05;
    r.highlights = 0.06;
    r.toe = 0.07;
    r.shoulder = 0.08;
    // Both widths default to 1 while toe and shoulder default to 0, so 1.1 and 1.2 differ from the
    // default and from each other.
    r.toeWidth = 1.1;
    r.shoulderWidth = 1.2;
    r.snap = 0.09;
    // The trims are filled in the order red, green, blue, but the JSON lists blue first. {1, 2, 3}
    // therefore reads there as blue 3, green 2, red 1.
    r.gradeTrim = {1, 2, 3};
    r.toeTrim = {0.1, 0.2, 0.3};
    r.shoulderTrim = {-0.1, -0.2, -0.3};
    r.snapTrim = {0.01, 0.02, 0.03};
    r.filterShiftY = 0.4;
    r.filterShiftM = -0.5;
    // The order is cyan, magenta, yellow. The highlights below use the same digits with a minus
    // sign, so shadows and highlights written under each other's key would show.
    r.shadowCMY = {1, 2, 3};
    r.highlightCMY = {-1, -2, -3};
    r.preflashExposure = 0.11;
    r.preflashY = 0.12;
    r.preflashM = 0.13;
    // Film character
    r.densityCurveGamma = 1.3;
    r.couplersEnabled = false;
    r.couplersAmount = 1.4;
    r.couplersDiffusion = 0.6;
    r.halationEnabled = true;
    r.halationAmount = 1.5;
    r.halationScale = 1.6;
    r.scatterAmount = 1.7;
    r.scatterScale = 1.8;
    r.halationSaturation = 1.9;
    r.halationHue = 20;
    r.cameraSharpness = false;
    r.grainEnabled = false;
    r.grainAmount = 2.1;
    r.grainScale = 2.2;
    r.grainTone = 23;
    r.glareEnabled = true;
    r.glareAmount = 0.24;
    // Masks, spots and effects
    LocalMask mask;
    mask.id = "M1";
    mask.stops = 0.5;
    // Three corners, each written as an [x, y] pair in list order. The shape is not set here, and
    // the text gives it as "polygon".
    mask.points = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
    // A mask's own look is written through the recipe's form too.
    mask.look.clarity = 20;
    mask.look.punch = 21;
    // Only the first of the eight hue entries is changed. The recipe's own colorMix below changes
    // other positions, so a mix-up between the two would show.
    mask.look.colorMix.hue[0] = 5;
    mask.look.colorGrade.shadows.saturation = 10;
    mask.look.calibration.redHue = 3;
    // A default GlowLook is still written out in full: in the expected text bloom is enabled with
    // blend "lighten", while glow and halation are off. The recipe's own effects differ from this
    // in glow and blend.
    mask.look.effects = GlowLook{};
    mask.look.basic.contrast = 6;
    // The key inside the mask's edges object is the shorter "halo", whereas the edgeHalo of
    // defringe keeps its full name.
    mask.look.edges.edgeHalo = 12;
    // The four channels are written even though each is the straight line from (0, 0) to (1, 1).
    mask.look.curves = PrintCurves{};
    r.masks = {mask};
    Spot spot;
    // The other position values y, sx and sy stay at 0.5, so 0.25 turning up under any key but x
    // would show.
    spot.x = 0.25;
    r.spots = {spot};
    GlowLook effects;
    // Glow is off by default and bloom is on, so this flag is changed for glow, and bloom is
    // changed through its blend name instead.
    effects.glow.enabled = true;
    effects.bloom.blend = "screen";
    r.effects = effects;
    // Curves and switched-off sections
    PrintCurves curves;
    // Only the combined channel is bent, with its ends moved to 0.05 and 0.95; red, green and blue
    // stay straight.
    curves.rgb = {{0, 0.05}, {1, 0.95}};
    r.curves = curves;
    PrintCurves rawCurves;
    // Red is changed here, where the curves above change rgb, so the two sets cannot be exchanged
    // unnoticed. The extra middle point also checks that a curve may hold more than two points.
    rawCurves.red = {{0, 0}, {0.5, 0.6}, {1, 1}};
    r.rawCurves = rawCurves;
    r.parametricCurve.lights = 12;
    // The neighbouring splits stay at 25 and 75, so 55 keeps the three in rising order.
    r.parametricCurve.split2 = 55;
    // The names are deliberately not in alphabetical order here: a list keeps its own order in the
    // JSON, although object keys come out sorted.
    r.panelsOff = {"Vignette", "Dehaze"};
    // Scan route, slide fade, strength, dust
    r.scanFilm = true;
    r.labScan = "frontier";
    // By position: density 1, cyan -1, magenta 2, yellow -2, contrast 3, saturation -3. The
    // alternating signs show a sign that is lost as well as a value that has moved.
    r.scanCorrection = {1, -1, 2, -2, 3, -3};
    r.slideScanner = "coolscan";
    r.aiDenoise = 26;
    r.slideFade = 27;
    r.intensity = 80;
    // Amount 28, hair 29 and seed 7.
    r.dust = {28, 29, 7};
    // Output and development
    r.normalizeToBase = false;
    r.outputColorSpace = "Display P3";
    r.gamutCompress = false;
    r.filmFormat = "120";
    r.processingTemperature = 21.5;
    // Presence, recovery, dehaze, vignette
    r.vignette = -30;
    r.vignetteMidpoint = 31;
    r.vignetteFeather = 32;
    r.highlightRecovery = 33;
    r.dehaze = 34;
    r.clarity = 35;
    r.vibrance = 36;
    r.saturation = 37;
    r.punch = 38;
    r.colorContrast = 39;
    // Nine numbers written as one flat array in this order. Each group of three adds up to 100,
    // but 5, 5, 0 and 10, 0, 90 are not mirror images, so a transposed matrix would show.
    r.channelMixer = {90, 5, 5, 0, 100, 0, 10, 0, 90};
    r.infrared = 21;
    // By position: picked, hue 40, chroma 0.1, lightness 0.7, range 35, then the uniformity of hue
    // 41, saturation 42 and lightness 43, and last lightnessEven 44.
    r.skinTone = {true, 40, 0.1, 0.7, 35, 41, 42, 43, 44};
    // Amount 45, highlights 46, shadows -47 and smartContrast 48; highlights come before shadows,
    // unlike in localContrast.
    r.dynamicRange = {45, 46, -47, 48};
    r.filmRecover = 49;
    r.filmRecoverRange = 51;
    // RAW decode
    r.rawHighlights = "filmic";
    r.filmicHighlights.threshold = 1.5;
    r.filmicHighlights.iterations = 3;
    r.filmicHighlights.fillAmount = 52;
    r.toneMapper = "agx";
    r.rawAutoMatch = false;
    r.rawDemosaic = "rcd";
    // Amount 53, radius 1.5 and masking 54, followed by the high pass: its amount 55, its radius 5
    // and the soft flag.
    r.sharpening = {53, 1.5, 54, 55, 5, true};
    // The order is enabled, range, feather, smoothness. The recovery mask below has the same
    // layout, so its numbers carry on from 59 to keep the two apart.
    r.flashMask = {true, 56, 57, 58};
    r.recoveryMask = {true, 59, 60, 61};
    // Each of the three arrays is changed at a different index, 1, 2 and 7, so both a swapped
    // array and a shifted index show. Index 7 is the last of the eight entries.
    r.colorMix.hue[1] = 62;
    r.colorMix.saturation[2] = -63;
    r.colorMix.luminance[7] = 64;
    // Camera profile, lens and noise
    r.cameraProfile = "Camera Standard";
    r.lensCorrection = false;
    r.removeChromaticAberration = true;
    r.lensVignetting = 65;
    r.lensProfile = "Some 50mm";
    r.noiseReduction = false;
    r.colorNoise = 66;
    r.luminanceNoise = 67;
    // Amount and hue alternate, purple 68 and 10, then green 69 and -11; the edge values follow as
    // halo 70, color 71 and width 72.
    r.defringe = {68, 10, 69, -11, 70, 71, 72};
    r.hdrTone.active = true;
    r.hdrTone.automatic = true;
    r.hdrTone.values.exposure = 0.5;
    // The manual and automatic values have the same set of keys, so a different member is changed
    // in each: exposure in "values", whites in the object written as "auto".
    r.hdrTone.autoValues.whites = 73;
    // The sources and the deghost setting sit directly in hdrTone here, but the JSON puts them in
    // its nested "merge" object.
    r.hdrTone.sources = {"a.dng", "b.dng"};
    r.hdrTone.deghost = 1;
    // First the amounts for shadows, midtones, highlights and fine, 74 to 77, then the radii for
    // clarity, punch, shadows, midtones and highlights, 78 to 82.
    r.localContrast = {74, 75, 76, 77, 78, 79, 80, 81, 82};
    // Hue 120, saturation 83, luminance -84. Shadows and highlights are left at zero, so values
    // written to the wrong tonal range would show.
    r.colorGrade.midtones = {120, 83, -84};
    r.colorGrade.balance = 85;
    r.colorGrade.blending = 86;
    // Hue then saturation for red, green and blue, and the shadows tint last: blue hue is 5 and
    // the tint is 7.
    r.calibration = {1, 2, 3, 4, 5, 6, 7};
    r.digital.contrast = 87;
    r.digital.whitesRange = 88;
    r.filmBasic.shadows = -89;
    // The basic object in a mask's look has no such key in the expected text; it belongs to the
    // recipe's filmBasic alone.
    r.filmBasic.wideExposure = 0.9;
    // The style is written as "gallery", the flag as the color "black" and the last value as the
    // frame, so none of the three is stored under a plain true or false.
    r.border = {Recipe::Border::Gallery, true, "Oak"};
    return r;
}
