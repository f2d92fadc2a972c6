#pragma once
// The ranges of the recipe's numbers, in the units the recipe stores them,
// as far as the develop panel's controls reach. Widget-free: the reader
// clamps what it reads to them, and the panel's sliders span the same ends
// (a test of the inspector checks that the two agree). A number no control
// sets is kept to what the code that uses it takes without overflowing or
// reading out of bounds.

namespace ranges {

struct Range {
    double min;
    double max;
};

inline constexpr Range signedHundred{-100, 100}; // most tone and colour sliders
inline constexpr Range percent{0, 100};          // amounts and ranges from 0

// Exposure and the film
inline constexpr Range exposure{-5, 5}; // EV
inline constexpr Range exposureCharacter{-3, 3};
inline constexpr Range polarizer = percent;
inline constexpr Range couplersAmount{0, 2};
inline constexpr Range couplersDiffusion{0, 3};
inline constexpr Range halationAmount{0, 4};
inline constexpr Range halationSaturation{0, 2};
inline constexpr Range halationHue{-180, 180};
inline constexpr Range halationScale{0.2, 4};
inline constexpr Range scatterAmount{0, 4};
inline constexpr Range grainAmount{0, 3};
inline constexpr Range grainScale{0.25, 4};
inline constexpr Range glareAmount{0, 0.4};
inline constexpr Range densityCurveGamma{0.5, 2};
inline constexpr Range intensity{0, 150};
inline constexpr Range scatterScale = halationScale; // no control: the halation size's ends
inline constexpr Range slideFade = percent;          // beyond acts as the nearer end
inline constexpr Range dust = percent;               // dust amount and hairs, likewise
// The development temperature of an instant print, in degrees Celsius: the
// stock's nearest listed one is taken, so only water's range matters.
inline constexpr Range processingTemperature{0, 100};

// The print. The paper grade runs from the hardest grade the print engine
// makes (ISO R50) to beyond the softest grade of any paper (R200 at most);
// the engine narrows it to the paper's own softest grade.
inline constexpr Range paperGrade{50, 400};
// The colour crossover trims of the dye layers, as their sliders reach.
inline constexpr Range gradeTrim{-30, 30};
inline constexpr Range toeTrim{-1, 1};
inline constexpr Range shoulderTrim{-1, 1};
inline constexpr Range snapTrim{-0.5, 0.5};
inline constexpr Range shadowHighlightColour{-20, 20}; // Kodak CC units

// Basic tone
inline constexpr Range wideExposure{-2, 2}; // EV

// Presence, effects, lens, noise, vignette
inline constexpr Range punch = percent;
inline constexpr Range lensVignetting{0, 150};
inline constexpr Range channelMixer{-200, 200};
inline constexpr Range skinToneRange{5, 90}; // degrees
inline constexpr Range localContrastRadius = percent;
inline constexpr Range fringeHue{-50, 50};
inline constexpr Range aiDenoise = percent; // rounded into the decode's noise-removal level
// A picked skin colour in Oklab: hue in degrees of its (a, b); lightness and
// chroma of any colour a picture holds, bright highlights included.
inline constexpr Range skinHue{-180, 180};
inline constexpr Range skinLightness{0, 4};
inline constexpr Range skinChroma{0, 4};

// Sharpening
inline constexpr Range sharpenAmount{0, 150};
inline constexpr Range sharpenRadius{0.5, 3};
inline constexpr Range highPassRadius{0.5, 30};

// Filmic highlight rebuild
inline constexpr Range filmicThreshold{-6, 6}; // stops
inline constexpr Range filmicTransition{0.25, 6};
inline constexpr Range hue{0, 360}; // degrees round the wheel
// The rebuild's noise level and passes, as far as the rebuild takes them.
inline constexpr Range filmicNoise{0, 6};
inline constexpr int filmicMaxIterations = 10;

// HDR tone
inline constexpr Range hdrExposure{-3, 3}; // EV
// The merge settings kept for merging again: dark-frame blend and edge
// feather in percent, the shadow noise reduction's strength, a deghost level.
inline constexpr Range hdrShadowNoise{0, 1};
inline constexpr int hdrMaxDeghost = 3;

// Parametric curve borders, in percent of the tone range
inline constexpr Range split1{5, 45};
inline constexpr Range split2{30, 80};
inline constexpr Range split3{55, 95};
// Point curve coordinates
inline constexpr Range curvePoint{0, 1};

// Bloom and glow
inline constexpr Range bloomAmount{0, 200};
inline constexpr Range glowColour{0, 1}; // the halation tint's channels

// Geometry
inline constexpr Range straighten{-45, 45}; // degrees
// The two numbers of a Custom crop ratio: positive, and far enough from 0
// and from each other that their quotient stays an ordinary number.
inline constexpr Range customRatio{1e-3, 1e3};
// The crop lies inside the picture (0..1 both ways) with at least this
// much of each side; a crop of no size would give a picture of no pixels.
inline constexpr double minCropSide = 1e-4;

// Graduated exposure
inline constexpr Range gradientExposure{-4, 4}; // EV
inline constexpr Range gradientFeather{0, 1};
inline constexpr Range spotFeather{0, 1}; // fraction of the spot's radius

// White balance of the Custom mode. The picker and Auto reach further than
// the Temperature slider (2000..12000 K), so the stored range is theirs.
inline constexpr Range whiteBalanceTemperature{1500, 50000}; // kelvin
inline constexpr Range whiteBalanceTint{-150, 150};

// Masks
inline constexpr Range maskStops{-4, 4};    // EV
inline constexpr Range maskFeather{0, 0.3}; // fraction of the short side
inline constexpr Range brushFlow{0.01, 1};  // flow and density of a stroke
inline constexpr Range maskGrade{-30, 30};  // the local contrast control's stored ends
// A colour range: the picked colour in CIE L*a*b* (a* and b* of any colour a
// picture holds) and how far round it the range reaches, in percent.
inline constexpr Range labLightness = percent;
inline constexpr Range labAb{-200, 200};

} // namespace ranges
