#pragma once
// Every edit parameter of one still picture, as one plain value record.
// Members lie in a fixed order, which is also the order equality compares
// them in: doubles exactly (a NaN equals nothing, -0.0 equals 0.0), texts
// byte by byte, unset optionals unequal to set ones, lists element by element.

#include "platform/Matrix3.h"
#include "recipe/BasicTone.h"
#include "recipe/ColorRecords.h"
#include "recipe/Curves.h"
#include "recipe/DetailRecords.h"
#include "recipe/FilmicHighlights.h"
#include "recipe/FrameGeometry.h"
#include "recipe/GlowLook.h"
#include "recipe/HdrTone.h"
#include "recipe/LocalEdits.h"
#include "recipe/LocalMask.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// Per dye layer values (red, green, blue).
struct RgbTriple {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const RgbTriple &) const = default;
};

// Per filter colour values (cyan, magenta, yellow).
struct CmyTriple {
    double cyan = 0;
    double magenta = 0;
    double yellow = 0;

    bool operator==(const CmyTriple &) const = default;
};

// The lab's correction keys, in whole steps.
struct ScanCorrection {
    int density = 0;
    int cyan = 0;
    int magenta = 0;
    int yellow = 0;
    int contrast = 0;
    int saturation = 0;

    bool operator==(const ScanCorrection &) const = default;
};

struct Recipe {
    struct Dust {
        double amount = 0;
        double hair = 0;
        int seed = 0;

        bool operator==(const Dust &) const = default;
    };

    struct Border {
        enum Style : int { None = 0, Thin = 1, Gallery = 2, Square = 3 };
        int style = None;
        bool color = false; // true black, false paper white
        std::string frame;  // print frame name, empty for none

        bool operator==(const Border &) const = default;
    };

    struct SkinTone {
        bool picked = false;
        double hue = 0; // degrees, -180..180, of the Oklab (a, b)
        double chroma = 0;
        double lightness = 0;
        double range = 30;
        double hueUniformity = 0;
        double saturationUniformity = 0;
        double lightnessUniformity = 0;
        double lightnessEven = 0;

        // A picked colour with any strength changes the picture.
        bool acts() const
        {
            return picked && (hueUniformity != 0 || saturationUniformity != 0 || lightnessUniformity != 0 ||
                              lightnessEven != 0);
        }
        bool operator==(const SkinTone &) const = default;
    };

    struct FlashMask {
        bool enabled = false;
        double range = 50;
        double feather = 50;
        double smoothness = 50;

        bool operator==(const FlashMask &) const = default;
    };

    struct Sharpening {
        double amount = 40;
        double radius = 1;
        double masking = 0;
        double highPass = 0;
        double highPassRadius = 4;
        bool highPassSoft = false;

        bool operator==(const Sharpening &) const = default;
    };

    // JSON "dynamicRange"; smartContrast is stored inside that object too.
    struct DynamicRange {
        double amount = 0;
        double highlights = 0;
        double shadows = 0;
        double smartContrast = 0;

        bool operator==(const DynamicRange &) const = default;
    };

    // Film
    std::string filmStock = "kodak_portra_400";
    bool noFilm = false; // true: RAW Edit
    // Tone of the digital road
    BasicTone digital;
    // Print paper
    std::string printStock = "kodak_portra_endura";
    // Exposure and the lens in front of the film
    double exposureEV = 0;
    bool autoExposure = true;
    double polarizer = 0;
    double polarizerHalo = 0;
    bool rawAutoExposure = false;
    std::optional<std::string> lensFilter;
    // Graduated exposure
    std::vector<ExposureGradient> exposureGradients;
    // Geometry; geometryActive is derived from frameGeometry, never stored
    FrameGeometry frameGeometry;
    bool geometryActive = false;
    // Print and film character
    double brightness = 0;
    double density = 0;
    bool autoDensity = false;
    double grade = 115;
    bool autoGrade = false;
    bool labPrinted = false;
    bool convertNegative = false;
    double exposureCharacter = 0;
    // 0 everywhere but on the render engine's own copies for its layer
    // passes, where it is 1 and stops further layer passes. Never stored.
    int layerPass = 0;
    // Push or pull of the negative in stops (-4..4): left in the engine's
    // resolved copy for the film setup's density curve and grain. Never stored.
    double negativeExposureOffset = 0;
    double shadowGrade = 0;
    double highlightGrade = 0;
    double shadows = 0;
    double highlights = 0;
    double toe = 0;
    double shoulder = 0;
    double toeWidth = 1;
    double shoulderWidth = 1;
    double snap = 0;
    RgbTriple gradeTrim;
    RgbTriple toeTrim;
    RgbTriple shoulderTrim;
    RgbTriple snapTrim;
    double filterShiftY = 0;
    double filterShiftM = 0;
    CmyTriple shadowCMY;
    CmyTriple highlightCMY;
    double preflashExposure = 0;
    double preflashY = 0;
    double preflashM = 0;
    double densityCurveGamma = 1;
    bool couplersEnabled = true;
    double couplersAmount = 1;
    double couplersDiffusion = 0.5;
    bool halationEnabled = false;
    double halationAmount = 1;
    double halationScale = 1;
    double scatterAmount = 1;
    double scatterScale = 1;
    double halationSaturation = 1;
    double halationHue = 0;
    std::optional<bool> cameraSharpness;
    bool grainEnabled = true;
    double grainAmount = 1;
    double grainScale = 1;
    double grainTone = 0;
    bool glareEnabled = false;
    double glareAmount = 0.03;
    // Local masks
    std::vector<LocalMask> masks;
    // Spots
    std::vector<Spot> spots;
    // Glow and the other light effects
    std::optional<GlowLook> effects;
    // Curves and switched-off sections
    std::optional<PrintCurves> curves;    // Film Edit
    std::optional<PrintCurves> rawCurves; // RAW Edit
    ParametricCurve parametricCurve;
    std::vector<std::string> panelsOff;
    // Scan route
    std::optional<bool> scanFilm;
    std::string labScan;
    ScanCorrection scanCorrection;
    std::string slideScanner;
    // AI noise removal
    double aiDenoise = 0;
    // Slide fade, strength of the look, dust
    double slideFade = 0;
    double intensity = 100;
    Dust dust;
    // Output
    bool normalizeToBase = true;
    std::string outputColorSpace = "sRGB";
    bool gamutCompress = true;
    std::string filmFormat = "35 mm";
    // Development
    std::optional<double> processingTemperature; // degrees Celsius
    // Presence, recovery, dehaze, vignette
    double vignette = 0;
    double vignetteMidpoint = 50;
    double vignetteFeather = 50;
    double highlightRecovery = 0;
    double dehaze = 0;
    double clarity = 0;
    double vibrance = 0;
    double saturation = 0;
    double punch = 0;
    double colorContrast = 0;
    // Channel mixer: output by output (red, green, blue), each of input red, green, blue
    MatrixRows<double> channelMixer{100, 0, 0, 0, 100, 0, 0, 0, 100};
    int infrared = 0; // 0, or the Wratten number 12, 21 or 25
    SkinTone skinTone;
    // Dynamic range
    DynamicRange dynamicRange;
    // Film recovery
    double filmRecover = 0;
    double filmRecoverRange = 50;
    // RAW decode choices
    std::string rawHighlights = "opposed";
    filmichl::Settings filmicHighlights;
    std::string toneMapper;
    bool rawAutoMatch = true;
    std::string rawDemosaic;
    // Sharpening
    Sharpening sharpening;
    // Flash and recovery masks, colour mix
    FlashMask flashMask;
    FlashMask recoveryMask;
    ColorMix colorMix;
    // Camera profile, lens and noise
    std::string cameraProfile;
    bool lensCorrection = true;
    bool removeChromaticAberration = false;
    double lensVignetting = 0;
    std::string lensProfile;
    bool noiseReduction = true;
    double colorNoise = 25;
    double luminanceNoise = 0;
    // Defringe, HDR tone, local contrast, colour grading, calibration
    Defringe defringe;
    HdrTone hdrTone;
    LocalContrast localContrast;
    ColorGrade colorGrade;
    Calibration calibration;
    // Basic tone of the film road
    BasicTone filmBasic;
    // Border
    Border border;

    bool operator==(const Recipe &) const = default;
};
