#include "recipe/ControlSpecs.h"

#include "recipe/PrintControlNames.h"

#include <cmath>

QString ControlSpec::tooltip(bool darkroomVocabulary, double storedValue) const
{
    // The multi-argument arg() substitutes in one pass: a "%" in the tip stays.
    return QStringLiteral("%1\n\n%2 name: %3 (currently %4).")
        .arg(tip, vocabularyName(!darkroomVocabulary), darkroomVocabulary ? photographicName : darkroomName,
             QString::number(storedValue, 'f', 2));
}

QString vocabularyName(bool darkroomVocabulary)
{
    return darkroomVocabulary ? QStringLiteral("Darkroom") : QStringLiteral("Photographic");
}

namespace controls {
namespace {

constexpr double kNeutralGrade = 115;
constexpr double kFallbackSoftestGrade = 180;
constexpr double kHardSlope = 0.65;

ControlSpec linear(const ControlNames &names, double scale, const char *tip, double min, double max,
                   int decimals, const char *unit)
{
    ControlSpec spec;
    spec.photographicName = QString::fromUtf8(names.photographic);
    spec.darkroomName = QString::fromUtf8(names.darkroom);
    spec.tip = QString::fromUtf8(tip);
    spec.min = min;
    spec.max = max;
    spec.decimals = decimals;
    spec.unit = QString::fromUtf8(unit);
    spec.fromShown = [scale](double shown) { return shown * scale; };
    spec.toShown = [scale](double stored) { return scale == 0 ? 0.0 : stored / scale; };
    return spec;
}

} // namespace

ControlSpec contrast(float softestGrade)
{
    double softest = double(softestGrade);
    if (!std::isfinite(softest) || softest <= kNeutralGrade)
        softest = kFallbackSoftestGrade;
    const double kSoft = (softest - kNeutralGrade) / 100;
    ControlSpec spec;
    spec.photographicName = QString::fromUtf8(printcontrols::contrast.photographic);
    spec.darkroomName = QString::fromUtf8(printcontrols::contrast.darkroom);
    spec.tip =
        QStringLiteral("Overall contrast, set by the paper's contrast grade. R115 is neutral; harder grades "
                       "compress the scale into fewer stops.");
    spec.fromShown = [kSoft](double shown) {
        return kNeutralGrade - (shown < 0 ? kSoft : kHardSlope) * shown;
    };
    spec.toShown = [kSoft](double grade) {
        const double offset = kNeutralGrade - grade;
        return offset / (offset < 0 ? kSoft : kHardSlope);
    };
    return spec;
}

const ControlSpec brightness = linear(
    printcontrols::brightness, 0.002,
    "How light the midtones are. Mid-gray moves most, and the move fades to nothing toward paper black and "
    "paper white, so neither end clips or goes milky. For a change that rides the whole curve, use Print "
    "exposure.",
    -100, 100, 0, "");
const ControlSpec density =
    linear(printcontrols::density, -0.03,
           "The enlarger timer: every tone moves, the blacks and whites included, rolling "
           "into the paper's toe and shoulder rather than clipping.",
           -100, 100, 0, "");
const ControlSpec shadowGrade =
    linear(printcontrols::shadowGrade, -0.4,
           "Contrast in the shadows alone: the hard-filter half of a split-grade print.", -100, 100, 0, "");
const ControlSpec highlightGrade = linear(
    printcontrols::highlightGrade, -0.4,
    "Contrast in the highlights alone: the soft-filter half of a split-grade print.", -100, 100, 0, "");
const ControlSpec shadows = linear(
    printcontrols::shadows, 0.01,
    "Lightens or darkens the dark half of the print, most in the deep shadows just above black. It is gone "
    "by "
    "mid-gray and leaves paper black where it is; Blacks sets that. Lifting has more room than darkening: "
    "there is little space left between a deep shadow and black.",
    -100, 100, 0, "");
const ControlSpec highlights = linear(printcontrols::highlights, 0.01,
                                      "The same for the light half: most in the bright highlights just below "
                                      "white, gone by mid-gray, and paper "
                                      "white stays put; Whites sets that. Holding highlights back has more "
                                      "room than pushing them toward white.",
                                      -100, 100, 0, "");
const ControlSpec toe =
    linear(printcontrols::toe, 0.01,
           "How the deepest tones roll off. Positive opens the blacks and keeps shadow detail; "
           "negative sharpens the knee for a harder black.",
           -100, 100, 0, "");
const ControlSpec shoulder =
    linear(printcontrols::shoulder, -0.01,
           "How the brightest tones roll off. Negative holds highlights back from paper "
           "white; positive lets them run to white sooner.",
           -100, 100, 0, "");
const ControlSpec toeWidth =
    linear(printcontrols::toeWidth, 0.01, "How far the black roll-off reaches up into the tonal scale.", 10,
           300, 0, "%");
const ControlSpec shoulderWidth =
    linear(printcontrols::shoulderWidth, 0.01,
           "How far the white roll-off reaches down into the tonal scale.", 10, 300, 0, "%");
const ControlSpec snap =
    linear(printcontrols::snap, 0.005,
           "Contrast in the midtones only, anchored so mid-gray does not move and easing to "
           "nothing at both ends.",
           -100, 100, 0, "");
const ControlSpec yellowFilter =
    linear(printcontrols::yellowFilter, -0.4,
           "Warm/cool balance, applied by winding the enlarger's real yellow dichroic filter: a change to "
           "the printing "
           "light, not a tint on the output. The kelvin beside the value is about what the filter amounts to "
           "as a RAW "
           "white balance: the balance the RAW was read for, moved by the filter.",
           -100, 100, 0, "");
const ControlSpec magentaFilter =
    linear(printcontrols::magentaFilter, -0.4,
           "Green/magenta balance, applied with the enlarger's magenta filter.", -100, 100, 0, "");
const ControlSpec preflash =
    linear(printcontrols::preflash, 0.003,
           "A uniform pre-exposure of the paper. The darkroom way to hold highlights: it "
           "lifts the paper off its toe so faint highlight detail starts to register.",
           0, 100, 0, "%");
const ControlSpec localBrightness =
    linear(printcontrols::localBrightness, -0.02,
           "Positive brightens this area (dodge), negative darkens it (burn).", -100, 100, 0, "");
const ControlSpec localContrast = linear(
    printcontrols::localContrast, -0.3,
    "Prints this area through a different contrast filter: what a hard-filter burn is on variable-contrast "
    "paper. It changes the area's contrast without moving its brightness.",
    -100, 100, 0, "");

} // namespace controls
