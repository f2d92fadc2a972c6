#pragma once
// The colour of video clips: camera log curves into scene-linear BT.2020
// light (18 % grey at 0.18), the camera gamut matrices, the display
// encodings of viewing and export, the names of all of these, and the guess
// of a clip's log format from its tags. Pure functions, any thread.

#include "motion/ClipTags.h"
#include "motion/LutLattice.h"
#include "platform/Matrix3.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace video {

// The camera log format as the user picks it, 0 to 10.
using LogType = int;
// One log curve read on data or video levels, 0 to 19; 20 and up: no curve.
using InputType = int;
// 0 BT.1886, 1 Apple displays, 2 linear, 3 sRGB.
using DisplayEncoding = int;
// 0 from its tags, 1 guessed from the camera, 2 assumed.
using GuessSource = int;

using Rgb = std::array<double, 3>;

struct Chromaticity {
    double x = 0;
    double y = 0;
};

struct LogGuess {
    LogType logType = 0;
    GuessSource source = 2;
};

double logToLinear(InputType type, double signal);
// None for the types recorded in BT.2020 primaries.
std::optional<Matrix3Of<double>> logGamutMatrix(InputType type);
// 0 Apple Wide Gamut, 1 V-Gamut, 2 Cinema Gamut, 3 S-Gamut3.Cine, 4 S-Gamut3.
const Matrix3Of<double> &gamutMatrix(int index);
Matrix3Of<double> rgbToXyzMatrix(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white);
// Linear RGB of those primaries (white D65) to linear BT.2020.
Matrix3Of<double> toBt2020Matrix(Chromaticity red, Chromaticity green, Chromaticity blue);
Rgb codesToLinear(InputType type, const Rgb &signal);
// R'G'B' as 10-bit code values to linear BT.2020.
Rgb codeValuesToLinear(LogType logType, const Rgb &codes, bool fullRange);

double displayEncode(DisplayEncoding encoding, double linear);
double displayGamma(DisplayEncoding encoding);
std::string displayName(DisplayEncoding encoding);
std::string displayDescription(DisplayEncoding encoding);

std::string logTypeName(LogType type);
std::string logTypeShortName(LogType type);
std::string logTypeFamilyName(LogType type);
std::string middleGreyText(LogType type);
std::string logDescription(InputType type);
std::string guessSourceName(GuessSource source);

// 0 to 10, menu order.
const std::vector<LogType> &allLogTypes();
// The data-levels input type.
InputType formatLogType(LogType type);
InputType logTypeForLevels(LogType type, bool dataLevels);
// False for the Apple types, which are read on a 0–1 signal.
bool usesCodeValues(LogType type);
LogGuess guessLogType(const ClipTags &tags);

// The lattice's points as RGBA floats (alpha 1), same order: a 3-D texture.
std::vector<float> latticeRgba(const LutLattice &lattice);
// "4:2:0", "4:2:2", "4:4:4", empty otherwise.
std::string chromaLayoutName(int layout);

} // namespace video
