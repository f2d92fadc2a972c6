#pragma once
// The ranges of the recipe's numbers, in the units the recipe stores them,
// as far as the develop panel's controls reach. Widget-free: the reader
// clamps what it reads to them, and the panel's sliders span the same ends
// (a test of the inspector checks that the two agree).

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

// Basic tone
inline constexpr Range wideExposure{-2, 2}; // EV

// Presence, effects, lens, noise, vignette
inline constexpr Range punch = percent;
inline constexpr Range lensVignetting{0, 150};
inline constexpr Range channelMixer{-200, 200};
inline constexpr Range skinToneRange{5, 90}; // degrees
inline constexpr Range localContrastRadius = percent;
inline constexpr Range fringeHue{-50, 50};

// Sharpening
inline constexpr Range sharpenAmount{0, 150};
inline constexpr Range sharpenRadius{0.5, 3};
inline constexpr Range highPassRadius{0.5, 30};

// Filmic highlight rebuild
inline constexpr Range filmicThreshold{-6, 6}; // stops
inline constexpr Range filmicTransition{0.25, 6};
inline constexpr Range hue{0, 360}; // degrees round the wheel

// HDR tone
inline constexpr Range hdrExposure{-3, 3}; // EV

// Parametric curve borders, in percent of the tone range
inline constexpr Range split1{5, 45};
inline constexpr Range split2{30, 80};
inline constexpr Range split3{55, 95};
// Point curve coordinates
inline constexpr Range curvePoint{0, 1};

// Bloom and glow
inline constexpr Range bloomAmount{0, 200};

// Geometry
inline constexpr Range straighten{-45, 45}; // degrees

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

} // namespace ranges
