/*
 * Turns log-coded camera signals into linear light, encodes linear light for a display, and names
 * or guesses the log a clip was shot in. Two numberings run through it: a LogType is a row of the
 * text table, and that row gives the InputType which selects the curve and the gamut matrix. Code
 * values are first scaled to a signal, then go through the curve channel by channel, and only then
 * through the matrix, which leads to BT.2020 primaries. The matrices are built once, on first use,
 * and shared afterwards.
 */
#include "motion/VideoColour.h"

#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace video {
namespace {

struct LogTypeTexts {
    const char *name;
    const char *shortName;
    const char *family;
    const char *middleGrey;
    InputType dataLevels;
    InputType videoLevels;
};

// The row number is the LogType, so the order must agree with allLogTypes and the numbers
// guessLogType returns, and a new row needs the bound in logTexts raised. The last two columns are
// the input types for data and video levels; the Apple rows repeat one number because their curves
// take a 0-1 signal in either case.
constexpr LogTypeTexts kLogTypes[] = {
    {"Nikon N-Log", "N-Log", "N-Log", "code 372", 0, 1},
    {"Panasonic V-Log", "V-Log", "V-Log", "code 433", 4, 5},
    {"Apple Log", "Apple Log", "Apple Log", "signal 0.488", 2, 2},
    {"Apple Log 2", "Apple Log 2", "Apple Log 2", "signal 0.488", 3, 3},
    {"Fujifilm F-Log", "F-Log", "F-Log", "code 470", 6, 7},
    {"Fujifilm F-Log2", "F-Log2", "F-Log2", "code 400", 8, 9},
    {"Canon Log 2", "Canon Log 2", "Canon Log 2", "code 407", 10, 11},
    {"Canon Log 3", "Canon Log 3", "Canon Log 3", "code 351", 12, 13},
    {"Sony S-Log3 \u00b7 S-Gamut3.Cine", "S-Log3 \u00b7 S-Gamut3.Cine", "S-Log3", "code 420", 14, 15},
    {"Sony S-Log3 \u00b7 S-Gamut3", "S-Log3 \u00b7 S-Gamut3", "S-Log3", "code 420", 16, 17},
    {"Insta360 I-Log", "I-Log", "I-Log", "code 432", 18, 19},
};

// Null outside the table; the callers turn that into empty text or input type 0.
const LogTypeTexts *logTexts(LogType type)
{
    return type >= 0 && type <= 10 ? &kLogTypes[type] : nullptr;
}

bool videoLevels(InputType type)
{
    // Input types come in pairs, even for data levels and odd for video levels. Types 2 and 3
    // break the pattern, being two different logs, so 3 is excluded.
    return type >= 1 && type <= 19 && type % 2 == 1 && type != 3;
}

std::string lower(std::string s)
{
    // Changes ASCII letters only, so the result does not depend on the locale and the bytes of
    // UTF-8 characters stay intact.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool contains(const std::string &s, const char *part)
{
    return s.find(part) != std::string::npos;
}

constexpr Chromaticity kD65{0.3127, 0.329};

const Matrix3Of<double> &bt2020FromXyz()
{
    static const Matrix3Of<double> m =
        inverse(rgbToXyzMatrix({0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046}, kD65));
    return m;
}

// The positions are the indices logGamutMatrix asks for, so entries cannot be reordered alone. The
// rows of the literal matrix sum to 1 within two millionths, which keeps neutral colours neutral
// as the computed ones do.
const std::array<Matrix3Of<double>, 5> &gamutMatrices()
{
    static const std::array<Matrix3Of<double>, 5> table = [] {
        std::array<Matrix3Of<double>, 5> t;
        t[0] = toBt2020Matrix({0.725, 0.301}, {0.221, 0.814}, {0.068, -0.076});
        t[1] = matrixFromRows<double>({1.0763521261512192, -0.013145437075432378, -0.06320834367416803,
                                       -0.03186079711184966, 1.151052194948861, -0.11919077587522399,
                                       -0.0079318569143302, -0.0348026908827532, 1.04273476613003});
        t[2] = toBt2020Matrix({0.74, 0.27}, {0.17, 1.14}, {0.08, -0.1});
        t[3] = toBt2020Matrix({0.766, 0.275}, {0.225, 0.8}, {0.089, -0.087});
        t[4] = toBt2020Matrix({0.73, 0.28}, {0.14, 0.855}, {0.1, -0.05});
        return t;
    }();
    return table;
}

} // namespace

double logToLinear(InputType type, double x)
{
    // An unknown type passes the signal through unchanged. This test also leaves only 18 and 19
    // for the default case below.
    if (type < 0 || type >= 20)
        return x;
    if (type == 2 || type == 3) {
        if (x >= 0.20855531595464202)
            return std::exp2((x - 0.69336945) / 0.08550479) - 0.00964052;
        if (x >= 0)
            return std::sqrt(x / 47.28711236) - 0.05641088;
        // Holds the value the square root reaches at 0; a negative signal would make the root NaN.
        return -0.05641088;
    }
    // The curves below expect code / 1023. A video-level signal is put back on that scale first: 0
    // becomes 64 / 1023, about 0.063, and 1 becomes 940 / 1023, about 0.919.
    const double a = videoLevels(type) ? (876.0 * x + 64.0) / 1023.0 : x;
    switch (type) {
    case 0:
    case 1:
        // Cube below the join, exponential above. Code 372 is a = 0.3636, which the cube turns
        // into about 0.18.
        if (a < 0.4418377321603128)
            return std::pow(a / 0.635386119257087, 3.0) - 0.0075;
        return std::exp((a - 0.6050830889540567) / 0.1466275659824047);
    case 4:
    case 5:
        if (a < 0.181)
            return (a - 0.125) / 5.6;
        return std::pow(10.0, (a - 0.598206) / 0.241514) - 0.00873;
    case 6:
    case 7:
        if (a < 0.100537775223865)
            return (a - 0.092864) / 8.735631;
        return std::pow(10.0, (a - 0.790453) / 0.344676) / 0.555556 - 0.017042386366090907;
    case 8:
    case 9:
        if (a < 0.100686685370811)
            return (a - 0.092864) / 8.799461;
        return std::pow(10.0, (a - 0.384316) / 0.245281) / 5.555556 - 0.011669219066462474;
    case 10:
    case 11:
        // The curve is mirrored around 0.092864125, where both branches give 0, so signals below
        // that point become negative light.
        if (a < 0.092864125)
            return -(std::pow(10.0, (0.092864125 - a) / 0.24136077) - 1.0) / 87.09937546 * 0.9;
        return (std::pow(10.0, (a - 0.092864125) / 0.24136077) - 1.0) / 87.09937546 * 0.9;
    case 12:
    case 13:
        if (a < 0.097465473)
            return -(std::pow(10.0, (0.12783901 - a) / 0.36726845) - 1.0) / 14.98325 * 0.9;
        // A straight middle piece, crossing 0 at 0.12512219, joins the negative and the positive
        // power branches.
        if (a <= 0.15277891)
            return (a - 0.12512219) / 1.9754798 * 0.9;
        return (std::pow(10.0, (a - 0.12240537) / 0.36726845) - 1.0) / 14.98325 * 0.9;
    case 14:
    case 15:
    case 16:
    case 17:
        // Code 420 makes the exponent 0, giving 0.19 - 0.01 = 0.18.
        if (a >= 0.16736099187966763)
            return std::pow(10.0, (1023.0 * a - 420.0) / 261.5) * 0.19 - 0.01;
        return (1023.0 * a - 95.0) * 0.01125 / 76.21029469289999;
    default: // 18, 19
        if (a < 0.154402)
            return (a - 0.09055934) / 5.77837328;
        return std::pow(10.0, (a - 0.623992) / 0.280055) - 0.01;
    }
}

std::optional<Matrix3Of<double>> logGamutMatrix(InputType type)
{
    if (type == 3)
        return gamutMatrix(0);
    if (type == 4 || type == 5)
        return gamutMatrix(1);
    if (type >= 10 && type <= 13)
        return gamutMatrix(2);
    if (type == 14 || type == 15)
        return gamutMatrix(3);
    if (type == 16 || type == 17)
        return gamutMatrix(4);
    // The remaining logs already have BT.2020 primaries by their descriptions, so codesToLinear
    // applies no matrix to them.
    return std::nullopt;
}

const Matrix3Of<double> &gamutMatrix(int index)
{
    // An index out of range takes the nearest entry: -1 gives 0 and 9 gives 4.
    return gamutMatrices()[std::size_t(std::clamp(index, 0, 4))];
}

Matrix3Of<double> rgbToXyzMatrix(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white)
{
    Matrix3Of<double> p{};
    const Chromaticity prims[3] = {red, green, blue};
    // Each column is the XYZ of one primary at Y = 1, so every y passed in, white's included, must
    // be non-zero; negative values, as some wide gamuts have for blue, are fine.
    for (int c = 0; c < 3; ++c) {
        at(p, 0, c) = prims[c].x / prims[c].y;
        at(p, 1, c) = 1.0;
        at(p, 2, c) = (1.0 - prims[c].x - prims[c].y) / prims[c].y;
    }
    // The scale of each primary that makes RGB (1, 1, 1) land on white at Y = 1; for D65 that is
    // about (0.950, 1, 1.089). It must be solved before the loop below overwrites p.
    const Rgb s = inverse(p) * Rgb{white.x / white.y, 1.0, (1.0 - white.x - white.y) / white.y};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(p, r, c) *= s[std::size_t(c)];
    return p;
}

Matrix3Of<double> toBt2020Matrix(Chromaticity red, Chromaticity green, Chromaticity blue)
{
    // Both steps use the same white, so no chromatic adaptation is needed and (1, 1, 1) stays (1,
    // 1, 1).
    return bt2020FromXyz() * rgbToXyzMatrix(red, green, blue, kD65);
}

Rgb codesToLinear(InputType type, const Rgb &signal)
{
    // The curve has to come first, since a gamut matrix holds only for linear light. Colours
    // outside BT.2020 come out with negative components, which are kept.
    Rgb v{logToLinear(type, signal[0]), logToLinear(type, signal[1]), logToLinear(type, signal[2])};
    if (const std::optional<Matrix3Of<double>> m = logGamutMatrix(type))
        v = *m * v;
    return v;
}

Rgb codeValuesToLinear(LogType logType, const Rgb &codes, bool fullRange)
{
    const bool apple = logType == 2 || logType == 3;
    Rgb signal;
    // Codes are on the 10-bit scale. The Apple curves want a 0-1 signal, so limited-range codes
    // are normalised, 940 to 1. The other curves are defined on code / 1023, so the range flag
    // makes no difference to them.
    for (std::size_t i = 0; i < 3; ++i)
        signal[i] = apple && !fullRange ? (codes[i] - 64.0) / 876.0 : codes[i] / 1023.0;
    // Takes the data-level input type, so that logToLinear does not rescale the signal a second
    // time.
    return codesToLinear(formatLogType(logType), signal);
}

double displayEncode(DisplayEncoding encoding, double x)
{
    // A negative base with a fractional exponent would give NaN. Light above 1 is not limited
    // here. For scale, 0.18 becomes about 0.49 with the 2.4 power and 0.42 with 1.961.
    x = std::max(x, 0.0);
    switch (encoding) {
    case 1:
        return std::pow(x, 1.0 / 1.961);
    case 2:
        return std::pow(x, 1.0);
    case 3:
        return maths::srgbEncode(x);
    default:
        return std::pow(x, 1.0 / 2.4);
    }
}

double displayGamma(DisplayEncoding encoding)
{
    switch (encoding) {
    case 1:
        return 1.961;
    case 2:
        return 1.0;
    case 3:
        // One power that approximates the sRGB curve, so it does not exactly undo displayEncode,
        // which uses the curve itself.
        return 2.2;
    default:
        return 2.4;
    }
}

std::string displayName(DisplayEncoding encoding)
{
    switch (encoding) {
    case 0:
        return "Rec.709 (BT.1886)";
    case 1:
        return "Rec.709 (Apple displays)";
    case 2:
        return "Linear";
    case 3:
        return "sRGB";
    // An unknown encoding has no name, although displayEncode and displayGamma treat it like
    // encoding 0.
    default:
        return {};
    }
}

std::string displayDescription(DisplayEncoding encoding)
{
    switch (encoding) {
    case 0:
        return "Rec.709 primaries, BT.1886 (2.4 power) for a Rec.709 reference display";
    case 1:
        return "Rec.709 primaries, 1.961 power (how macOS and iOS decode Rec.709 video)";
    case 2:
        return "Rec.709 primaries, display-referred linear light";
    case 3:
        return "Rec.709 / sRGB primaries, sRGB curve (photos exactly, video between 1.961 and 2.4)";
    default:
        return {};
    }
}

std::string logTypeName(LogType type)
{
    const LogTypeTexts *t = logTexts(type);
    return t ? t->name : "";
}

std::string logTypeShortName(LogType type)
{
    const LogTypeTexts *t = logTexts(type);
    return t ? t->shortName : "";
}

std::string logTypeFamilyName(LogType type)
{
    const LogTypeTexts *t = logTexts(type);
    return t ? t->family : "";
}

std::string middleGreyText(LogType type)
{
    const LogTypeTexts *t = logTexts(type);
    return t ? t->middleGrey : "";
}

std::string logDescription(InputType type)
{
    if (type < 0 || type >= 20)
        return {};
    switch (type) {
    case 0:
        return "Nikon N-Log, BT.2020 primaries, code value / 1023 (data levels)";
    case 1:
        return "Nikon N-Log, BT.2020 primaries, video levels ((code - 64) / 876)";
    case 2:
        return "Apple Log (iPhone 15 Pro and later), BT.2020 primaries, signal 0-1";
    case 3:
        return "Apple Log 2 (iPhone 17 Pro and later), Apple Wide Gamut primaries, signal 0-1";
    default:
        break;
    }
    // One entry for each pair of input types from 4 on, in their order: 12 and 13 both give (type
    // - 4) / 2 = 4, Canon Log 3. The first four types return above because 2 and 3 are not such a
    // pair.
    static const char *const kFamilies[] = {
        "Panasonic V-Log, V-Gamut primaries, ",
        "Fujifilm F-Log, F-Gamut (BT.2020) primaries, ",
        "Fujifilm F-Log2, F-Gamut (BT.2020) primaries, ",
        "Canon Log 2, Cinema Gamut primaries, ",
        "Canon Log 3, Cinema Gamut primaries, ",
        "Sony S-Log3, S-Gamut3.Cine primaries, ",
        "Sony S-Log3, S-Gamut3 primaries, ",
        "Insta360 I-Log, BT.2020 primaries, ",
    };
    const std::string levels =
        type % 2 == 0 ? "code value / 1023 (full range)" : "video levels ((code - 64) / 876)";
    return kFamilies[(type - 4) / 2] + levels;
}

std::string guessSourceName(GuessSource source)
{
    switch (source) {
    case 0:
        return "from its tags";
    case 1:
        return "guessed from the camera";
    case 2:
        return "assumed";
    default:
        return {};
    }
}

const std::vector<LogType> &allLogTypes()
{
    static const std::vector<LogType> types{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return types;
}

InputType formatLogType(LogType type)
{
    const LogTypeTexts *t = logTexts(type);
    // An unknown log type falls back to input type 0, N-Log at data levels.
    return t ? t->dataLevels : 0;
}

InputType logTypeForLevels(LogType type, bool dataLevels)
{
    const LogTypeTexts *t = logTexts(type);
    return t ? (dataLevels ? t->dataLevels : t->videoLevels) : 0;
}

bool usesCodeValues(LogType type)
{
    // False for the two Apple logs, whose middle grey is likewise stated as a signal and not as a
    // code.
    return type != 2 && type != 3;
}

LogGuess guessLogType(const ClipTags &tags)
{
    // The order is the priority: tags that name the log come first (source 0), then the camera
    // make (source 1), and N-Log is assumed when nothing matches (source 2).
    if (tags.colourTag == "com.apple.rec2020.apple-log")
        return {2, 0};
    if (tags.colourTag == "com.apple.apple-wide-gamut.apple-log")
        return {3, 0};
    const std::string gamma = lower(tags.gammaEquation);
    if (contains(gamma, "s-log3")) {
        // The gamut may be named in either tag; without "cine" in one of them the plain S-Gamut3
        // type is chosen.
        const bool cine = contains(gamma, "cine") || contains(lower(tags.colourPrimaries), "cine");
        return {cine ? 8 : 9, 0};
    }
    const std::string make = lower(tags.make);
    if (tags.panasonicMark || contains(make, "panasonic") || contains(make, "lumix"))
        return {1, 1};
    if (contains(make, "fujifilm")) {
        static const std::set<std::string> flog2{"X-H2S",     "X-H2",       "X-T5",     "X-S20",
                                                 "X100VI",    "X-T50",      "X-M5",     "X-E5",
                                                 "GFX100 II", "GFX100S II", "GFX100RF", "X-T30 III"};
        // The list is in capitals, hence upper(). The whole model name must match: "x-t5" gives
        // F-Log2, while a model not listed gives F-Log.
        return {flog2.count(upper(tags.model)) ? 5 : 4, 1};
    }
    if (contains(make, "canon"))
        return {7, 1};
    if (contains(make, "sony"))
        return {8, 1};
    if (contains(make, "insta360"))
        return {10, 1};
    if (make == "apple")
        return {2, 1};
    return {0, 2};
}

std::vector<float> latticeRgba(const LutLattice &lattice)
{
    const std::size_t n = std::size_t(std::max(lattice.size, 0));
    // Limits the copy to complete colours that are present. With size 2 and only 21 floats, 7 of
    // the 8 points are copied and the last stays black with alpha 1. A size of 0 or less gives an
    // empty result.
    const std::size_t points = std::min(n * n * n, lattice.colours.size() / 3);
    std::vector<float> rgba(n * n * n * 4, 0.0f);
    for (std::size_t i = 0; i < n * n * n; ++i) {
        if (i < points) {
            rgba[4 * i] = lattice.colours[3 * i];
            rgba[4 * i + 1] = lattice.colours[3 * i + 1];
            rgba[4 * i + 2] = lattice.colours[3 * i + 2];
        }
        rgba[4 * i + 3] = 1.0f;
    }
    return rgba;
}

std::string chromaLayoutName(int layout)
{
    switch (layout) {
    case 0:
        return "4:2:0";
    case 1:
        return "4:2:2";
    case 2:
        return "4:4:4";
    default:
        return {};
    }
}

} // namespace video
