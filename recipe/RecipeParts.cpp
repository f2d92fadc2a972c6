/*
 * Builds the table that splits the recipe's settings into parts that can be chosen by name. A
 * private builder lists the parts, and the public accessor builds that table on its first call and
 * hands out the same one afterwards, so callers share a single read-only copy. The parts are not a
 * partition: several keys stand in more than one part, because a broad part such as "color" and a
 * narrow one such as "colorGrade" both cover the same setting. Code that joins the keys of several
 * parts therefore has to expect duplicates.
 */
#include "recipe/RecipeParts.h"

namespace {

// Each entry fills id, title, description and keys in that order, as the struct declares them.
// Nothing here checks a key against the recipe, so a misspelt one still compiles; a key must be
// spelt exactly as in the recipe's JSON.
std::vector<RecipePart> makeParts()
{
    // Overlaps to keep in step when a setting is added or renamed: "colorGrade" is listed in
    // "color", "colorGrade" and "colorLook"; "curves", "rawCurves" and "parametricCurve" in both
    // "exposure" and "curves"; "colorContrast" in "exposure" and "colorLook". Neighbouring string
    // literals join into one description, so each piece needs its own trailing space.
    return {
        {"film",
         "Film & Paper",
         "The film and paper or print film, light table, lab scan or slide scanner, fading, the film's "
         "format, the "
         "camera filter and No film.",
         {"filmStock", "printStock", "noFilm", "scanFilm", "labScan", "slideScanner", "slideFade",
          "filmFormat", "normalizeToBase", "processingTemperature", "lensFilter", "intensity"}},
        {"profile", "Camera Profile", "How the camera's colors are read.", {"cameraProfile"}},
        {"whiteBalance", "White Balance", "The white balance, and a custom one's temperature and tint.", {}},
        {"exposure",
         "Exposure & Tone",
         "Exposure, density, contrast grade, shadows and highlights, the curve's toe and shoulder, preflash, "
         "the "
         "Basic panel without film, the print curves and Clarity.",
         {"exposureEV",
          "autoExposure",
          "rawAutoExposure",
          "brightness",
          "density",
          "autoDensity",
          "grade",
          "autoGrade",
          "shadowGrade",
          "highlightGrade",
          "shadows",
          "highlights",
          "toe",
          "shoulder",
          "toeWidth",
          "shoulderWidth",
          "snap",
          "gradeTrim",
          "toeTrim",
          "shoulderTrim",
          "snapTrim",
          "preflashExposure",
          "preflashY",
          "preflashM",
          "digital",
          "filmBasic",
          "curves",
          "rawCurves",
          "parametricCurve",
          "clarity",
          "punch",
          "colorContrast",
          "sharpening",
          "labPrinted",
          "exposureCharacter",
          "convertNegative"}},
        {"recovery",
         "Highlight Recovery",
         "Highlight Recovery, with its masks.",
         {"highlightRecovery", "flashMask", "recoveryMask"}},
        {"dehaze", "Dehaze", "Dehaze.", {"dehaze"}},
        {"dynamicRange",
         "Dynamic Range",
         "Dynamic Range: its amount, highlights and shadows.",
         {"dynamicRange"}},
        {"vignette", "Vignette", "The vignette.", {"vignette", "vignetteMidpoint", "vignetteFeather"}},
        {"color",
         "Color",
         "Color timing and the shadow and highlight color, Vibrance and Saturation, the Color Mixer, Color "
         "Grading, "
         "Calibration and the lab scan's correction keys.",
         {"filterShiftY", "filterShiftM", "shadowCMY", "highlightCMY", "colorMix", "colorGrade",
          "calibration", "scanCorrection", "vibrance", "saturation"}},
        {"colorGrade",
         "Color Grading",
         "Color Grading alone: its three wheels, balance and blending.",
         {"colorGrade"}},
        {"colorLook",
         "Color Look",
         "A grade's color tools: Color Grading, the Color Mixer, Calibration, Vibrance and Saturation; not "
         "the "
         "film's color timing or the lab's keys.",
         {"colorGrade", "colorMix", "calibration", "vibrance", "saturation", "colorContrast", "channelMixer",
          "infrared"}},
        {"curves",
         "Point Curves",
         "The point curves alone, not the exposure or the grade.",
         {"curves", "rawCurves", "parametricCurve"}},
        {"character",
         "Film Character",
         "Grain, halation, scatter, glare, the couplers, the density curve, sharpness and dust.",
         {"densityCurveGamma", "couplersEnabled", "couplersAmount", "couplersDiffusion", "halationEnabled",
          "halationAmount", "halationScale", "scatterAmount", "scatterScale", "grainEnabled", "grainAmount",
          "grainScale", "glareEnabled", "glareAmount", "cameraSharpness", "dust", "halationSaturation",
          "halationHue", "grainTone"}},
        {"effects", "Effects", "The Effects panel's glow and bloom.", {"effects"}},
        {"lens",
         "Lens Corrections",
         "Distortion, chromatic aberration and Defringe.",
         {"lensCorrection", "removeChromaticAberration", "defringe", "lensVignetting"}},
        {"noise",
         "Noise Reduction",
         "Noise reduction (on or off, Color and Luminance) and the AI noise removal amount.",
         {"aiDenoise", "noiseReduction", "colorNoise", "luminanceNoise"}},
        {"border", "Print Border", "The mat or frame round the print.", {"border"}},
        {"output",
         "Output",
         "The output color space and gamut compression.",
         {"outputColorSpace", "gamutCompress"}},
    };
}

} // namespace

// The reference stays valid until the program's statics are destroyed, and the vector is const, so
// a caller may keep pointers to its entries instead of copying them.
const std::vector<RecipePart> &recipeParts()
{
    // A local static is initialised once even when several threads make the first call together;
    // building on demand also avoids depending on the order in which other files' globals are set
    // up.
    static const std::vector<RecipePart> parts = makeParts();
    return parts;
}
