/*
 * Holds the one table that ties each JSON key of a recipe to its member, its section, when it is
 * written, its range and its change label. Plain members are rows made by value(), which keep a
 * member pointer; records and lists are rows made by record(), which keep functions that ops()
 * builds at compile time. The functions at the end walk the table through fields(), look up a key,
 * compare two recipes, reset a section or give a range in stored units. Where a row may be of
 * either kind, they try the record's function first and turn to the member pointer only when it is
 * null. The table is constant, and the default recipe is the only object made at run time and
 * kept.
 */
#include "recipe/RecipeFields.h"

#include "recipe/ChangeLabels.h"
#include "recipe/RecipeClamps.h"
#include "recipe/RecordJson.h"

#include <algorithm>

namespace recipefields {
namespace {

using namespace ranges;
using S = Section;
using W = Written;
using L = ChangeLabel;
namespace pc = printcontrols;
namespace rj = recordjson;

// The shape ops() expects of a JSON writer: the member's value, the key to write under, and the
// object to add to. The key is an argument so that one writer can serve several rows, as writeRgb
// does for the four trims of the print's tone.
template <class T> using Write = void (*)(const T &, const char *, QJsonObject &);
// The reader's shape runs the other way round: the object and the key first, and the member to
// fill last, by reference, so it changes the recipe in place.
template <class T> using Read = void (*)(const QJsonObject &, const char *, T &);

// Takes the type T out of a pointer to a Recipe member, so that ops() can work out the type from
// the member alone. The general template has no body on purpose: anything but a pointer to a
// Recipe member fails to compile instead of giving a wrong type.
template <class T> struct MemberType;
template <class T> struct MemberType<T Recipe::*> {
    using type = T;
};

// The operations of a record or list member, from its JSON writer and reader and its clamp.
template <auto member, auto write, auto read, auto clamp = nullptr> constexpr RecordOps ops()
{
    using T = typename MemberType<decltype(member)>::type;
    // Stops a row that pairs a member with functions for another type, such as a trim with the
    // writer of a CMY triple, while the program is built. Without it the mistake would show up as
    // a longer error from inside the lambdas below, or pass unseen where the types happen to
    // convert.
    static_assert(std::is_convertible_v<decltype(write), Write<T>> &&
                  std::is_convertible_v<decltype(read), Read<T>>);
    // The braces set each operation to null. This matters for clamp, which may not be assigned
    // below and whose null is what tells callers that the record has none.
    RecordOps ops{};
    // The lambdas here capture nothing: member and function are template arguments, fixed when the
    // program is built. So each can be held as a plain function pointer in a constexpr table, and
    // each row gets its own set.
    ops.write = [](const Recipe &r, const char *key, QJsonObject &o) { write(r.*member, key, o); };
    // The key comes from the caller at each call and is not stored here, so the row's key remains
    // the one place where it is spelled.
    ops.read = [](const QJsonObject &o, const char *key, Recipe &r) { read(o, key, r.*member); };
    // With the default nullptr this branch is discarded, as calling a null pointer constant would
    // not compile. The record, as with panelsOff or border, then has no clamp, and since record()
    // gives it no limit either, clampToControlRanges leaves it as read.
    if constexpr (!std::is_null_pointer_v<decltype(clamp)>)
        ops.clamp = [](Recipe &r) { clamp(r.*member); };
    // Asks only for == on the member's type, so a record must count all that matters in its ==: a
    // part left out there would make two recipes with different values look the same to differs().
    ops.differs = [](const Recipe &a, const Recipe &b) { return !(a.*member == b.*member); };
    // Copies the whole member from the default recipe, so parts added to a record later are reset
    // with it and need no change here. defaults() runs when the reset is called, not when the
    // table is built, so Recipe need not be a compile-time constant.
    ops.reset = [](Recipe &r) { r.*member = defaults().*member; };
    return ops;
}

// The label's text depends on both states, so the row gives this function as .describe in place of
// a fixed .text. It picks the gradient lists out of the two recipes and keeps their order, a
// before b.
std::string gradientLabel(const Recipe &a, const Recipe &b)
{
    return gradientChangeLabel(a.exposureGradients, b.exposureGradients);
}

// Does for the frame's geometry what gradientLabel does for the gradients: hands over the one
// member of each recipe that the label is about.
std::string geometryLabel(const Recipe &a, const Recipe &b)
{
    return geometryChangeLabel(a.frameGeometry, b.frameGeometry);
}

// Passes on only the two counts and the noun. Going from two masks to three gives 2, 3 and "Mask";
// a change inside a mask gives two equal counts, so the label cannot say which mask it was.
std::string maskLabel(const Recipe &a, const Recipe &b)
{
    return countChangeLabel(a.masks.size(), b.masks.size(), "Mask");
}

// A number, flag or text of the recipe itself.
constexpr Field value(const char *key, Section section, Member member, Written written = Written::WhenChanged,
                      Limit limit = {}, ChangeLabel label = {}, const char *writtenWith = nullptr)
{
    // The empty braces in fourth place leave all the record functions null, which is how
    // differs(), resetSection() and clampToControlRanges() know to use the member pointer. Short
    // rows lean on the default arguments: a row with three entries is written when changed and has
    // no range, no label and no key it depends on.
    return {key, section, member, {}, written, limit, label, writtenWith};
}

// A record or list, written and read by its own functions.
constexpr Field record(const char *key, Section section, RecordOps ops, ChangeLabel label = {})
{
    // Here the member is left empty instead, and the functions in `ops` do the work. The limit is
    // empty too, since one range could not fit a record of several numbers: its clamp function has
    // a range for each. All records are marked WhenChanged, and a row cannot ask for anything else
    // without a new parameter here.
    return {key, section, {}, ops, Written::WhenChanged, {}, label, nullptr};
}

// Grouped by section. A label's order is its place among one history step's
// labels, from the film (1) to the processing temperature (78); fields that
// share an order share their label. Each key is read on its own, so the order
// of the rows changes nothing in the JSON form.
// clang-format off
constexpr Field table[] = {
    //    key, section, member, when written, range, change label, written only with
    // Film and paper
    value("filmStock",                  S::Film,           &Recipe::filmStock,                  W::Always,       {},                         L{1, "Film"}),
    value("printStock",                 S::Film,           &Recipe::printStock,                 W::Always,       {},                         L{2, "Paper"}),
    value("noFilm",                     S::Film,           &Recipe::noFilm),
    value("intensity",                  S::Film,           &Recipe::intensity,                  W::WhenChanged,  intensity),
    value("filmFormat",                 S::Film,           &Recipe::filmFormat,                 W::Always,       {},                         L{77, "Film Format"}),
    value("processingTemperature",      S::Film,           &Recipe::processingTemperature,      W::WhenSet,      processingTemperature,      L{78, "Processing Temperature"}),
    // The negative
    value("labPrinted",                 S::Negative,       &Recipe::labPrinted),
    value("convertNegative",            S::Negative,       &Recipe::convertNegative),
    value("exposureCharacter",          S::Negative,       &Recipe::exposureCharacter,          W::WhenChanged,  exposureCharacter),
    // Exposure
    value("exposureEV",                 S::Exposure,       &Recipe::exposureEV,                 W::Always,       exposure,                   L{3, "Exposure"}),
    value("autoExposure",               S::Exposure,       &Recipe::autoExposure,               W::Always,       {},                         L{.order = 4, .text = "Auto Exposure", .ledBy = "exposureEV"}),
    value("rawAutoExposure",            S::Exposure,       &Recipe::rawAutoExposure,            W::Always,       {},                         L{.order = 5, .text = "Auto Exposure", .ledBy = "exposureEV"}),
    // In front of the lens
    value("lensFilter",                 S::CameraFilter,   &Recipe::lensFilter,                 W::WhenSet,      {},                         L{6, "Filter"}),
    value("polarizer",                  S::CameraFilter,   &Recipe::polarizer,                  W::WhenChanged,  polarizer,                  L{7, "Polarizer"}),
    value("polarizerHalo",              S::CameraFilter,   &Recipe::polarizerHalo,              W::WhenChanged,  polarizer,                  L{8, "Polarizer Halo Reduction"}),
    // Gradients, masks and spots
    record("exposureGradients",                 S::LocalEdits,     ops<&Recipe::exposureGradients, rj::writeGradients, rj::readGradients, clamps::gradients>(), L{.order = 9, .describe = gradientLabel}),
    record("masks",                             S::LocalEdits,     ops<&Recipe::masks, rj::writeMasks, rj::readMasks, clamps::masks>(), L{.order = 62, .describe = maskLabel}),
    record("spots",                             S::LocalEdits,     ops<&Recipe::spots, rj::writeSpots, rj::readSpots, clamps::spots>(), L{72, "Spot Removal"}),
    // Geometry
    record("frameGeometry",                     S::Geometry,       ops<&Recipe::frameGeometry, rj::writeGeometry, rj::readGeometry, clamps::geometry>(), L{.order = 10, .describe = geometryLabel}),
    // The print's tone
    value("brightness",                 S::PrintTone,      &Recipe::brightness,                 W::Always,       &controls::brightness,      L{.order = 11, .control = &pc::brightness}),
    value("autoDensity",                S::PrintTone,      &Recipe::autoDensity,                W::Always,       {},                         L{.order = 12, .text = "Auto Brightness", .ledBy = "brightness"}),
    value("density",                    S::PrintTone,      &Recipe::density,                    W::Always,       &controls::density,         L{.order = 13, .control = &pc::density}),
    value("grade",                      S::PrintTone,      &Recipe::grade,                      W::Always,       paperGrade,                 L{.order = 14, .control = &pc::contrast}),
    value("autoGrade",                  S::PrintTone,      &Recipe::autoGrade,                  W::Always,       {},                         L{.order = 15, .text = "Auto Contrast", .ledBy = "grade"}),
    value("shadowGrade",                S::PrintTone,      &Recipe::shadowGrade,                W::Always,       &controls::shadowGrade,     L{.order = 16, .control = &pc::shadowGrade}),
    value("highlightGrade",             S::PrintTone,      &Recipe::highlightGrade,             W::Always,       &controls::highlightGrade,  L{.order = 17, .control = &pc::highlightGrade}),
    value("shadows",                    S::PrintTone,      &Recipe::shadows,                    W::Always,       &controls::shadows,         L{.order = 18, .control = &pc::shadows}),
    value("highlights",                 S::PrintTone,      &Recipe::highlights,                 W::Always,       &controls::highlights,      L{.order = 19, .control = &pc::highlights}),
    value("toe",                        S::PrintTone,      &Recipe::toe,                        W::Always,       &controls::toe,             L{.order = 41, .control = &pc::toe}),
    value("shoulder",                   S::PrintTone,      &Recipe::shoulder,                   W::Always,       &controls::shoulder,        L{.order = 42, .control = &pc::shoulder}),
    value("toeWidth",                   S::PrintTone,      &Recipe::toeWidth,                   W::Always,       &controls::toeWidth,        L{.order = 43, .control = &pc::toeWidth}),
    value("shoulderWidth",              S::PrintTone,      &Recipe::shoulderWidth,              W::Always,       &controls::shoulderWidth,   L{.order = 44, .control = &pc::shoulderWidth}),
    value("snap",                       S::PrintTone,      &Recipe::snap,                       W::Always,       &controls::snap,            L{.order = 45, .control = &pc::snap}),
    record("gradeTrim",                         S::PrintTone,      ops<&Recipe::gradeTrim, rj::writeRgb, rj::readRgb, clamps::gradeTrim>(), L{46, "Color Crossover"}),
    record("toeTrim",                           S::PrintTone,      ops<&Recipe::toeTrim, rj::writeRgb, rj::readRgb, clamps::toeTrim>(), L{46, "Color Crossover"}),
    record("shoulderTrim",                      S::PrintTone,      ops<&Recipe::shoulderTrim, rj::writeRgb, rj::readRgb, clamps::shoulderTrim>(), L{46, "Color Crossover"}),
    record("snapTrim",                          S::PrintTone,      ops<&Recipe::snapTrim, rj::writeRgb, rj::readRgb, clamps::snapTrim>(), L{46, "Color Crossover"}),
    // The print's colour
    value("filterShiftY",               S::PrintColour,    &Recipe::filterShiftY,               W::Always,       &controls::yellowFilter,    L{.order = 47, .control = &pc::yellowFilter}),
    value("filterShiftM",               S::PrintColour,    &Recipe::filterShiftM,               W::Always,       &controls::magentaFilter,   L{.order = 48, .control = &pc::magentaFilter}),
    record("shadowCMY",                         S::PrintColour,    ops<&Recipe::shadowCMY, rj::writeCmy, rj::readCmy, clamps::shadowHighlightColour>(), L{49, "Shadow Color"}),
    record("highlightCMY",                      S::PrintColour,    ops<&Recipe::highlightCMY, rj::writeCmy, rj::readCmy, clamps::shadowHighlightColour>(), L{50, "Highlight Color"}),
    value("preflashExposure",           S::PrintColour,    &Recipe::preflashExposure,           W::Always,       &controls::preflash,        L{.order = 51, .control = &pc::preflash}),
    // The pre-flash light's filtration, as the printing light's
    value("preflashY",                  S::PrintColour,    &Recipe::preflashY,                  W::Always,       &controls::yellowFilter,    L{.order = 51, .control = &pc::preflash}),
    value("preflashM",                  S::PrintColour,    &Recipe::preflashM,                  W::Always,       &controls::magentaFilter,   L{.order = 51, .control = &pc::preflash}),
    // Film character
    value("densityCurveGamma",          S::FilmCharacter,  &Recipe::densityCurveGamma,          W::Always,       densityCurveGamma,          L{52, "Curve Gamma"}),
    value("couplersEnabled",            S::FilmCharacter,  &Recipe::couplersEnabled,            W::Always,       {},                         L{.order = 53, .text = "Couplers", .bwText = "Edge Effects"}),
    value("couplersAmount",             S::FilmCharacter,  &Recipe::couplersAmount,             W::Always,       couplersAmount,             L{.order = 53, .text = "Couplers", .bwText = "Edge Effects"}),
    value("couplersDiffusion",          S::FilmCharacter,  &Recipe::couplersDiffusion,          W::Always,       couplersDiffusion,          L{.order = 54, .text = "Coupler Diffusion", .bwText = "Edge Width"}),
    value("halationEnabled",            S::FilmCharacter,  &Recipe::halationEnabled,            W::Always,       {},                         L{55, "Halation"}),
    value("halationAmount",             S::FilmCharacter,  &Recipe::halationAmount,             W::Always,       halationAmount,             L{55, "Halation"}),
    value("halationScale",              S::FilmCharacter,  &Recipe::halationScale,              W::Always,       halationScale,              L{56, "Halation Size"}),
    value("scatterAmount",              S::FilmCharacter,  &Recipe::scatterAmount,              W::Always,       scatterAmount,              L{57, "Scatter"}),
    value("scatterScale",               S::FilmCharacter,  &Recipe::scatterScale,               W::Always,       scatterScale,               L{57, "Scatter"}),
    value("cameraSharpness",            S::FilmCharacter,  &Recipe::cameraSharpness,            W::WhenSet,      {},                         L{58, "Sharpness"}),
    value("grainEnabled",               S::FilmCharacter,  &Recipe::grainEnabled,               W::Always,       {},                         L{59, "Grain"}),
    value("grainAmount",                S::FilmCharacter,  &Recipe::grainAmount,                W::Always,       grainAmount,                L{59, "Grain"}),
    value("grainScale",                 S::FilmCharacter,  &Recipe::grainScale,                 W::Always,       grainScale,                 L{60, "Grain Size"}),
    value("glareEnabled",               S::FilmCharacter,  &Recipe::glareEnabled,               W::Always,       {},                         L{61, "Glare"}),
    value("glareAmount",                S::FilmCharacter,  &Recipe::glareAmount,                W::Always,       glareAmount,                L{61, "Glare"}),
    value("halationSaturation",         S::FilmTint,       &Recipe::halationSaturation,         W::WhenChanged,  halationSaturation,         L{35, "Halation Saturation"}),
    value("halationHue",                S::FilmTint,       &Recipe::halationHue,                W::WhenChanged,  halationHue),
    value("grainTone",                  S::FilmTint,       &Recipe::grainTone,                  W::WhenChanged,  signedHundred),
    // Bloom and glow
    record("effects",                           S::Effects,        ops<&Recipe::effects, rj::writeEffects, rj::readEffects, clamps::effects>(), L{63, "Bloom & Glow"}),
    // Curves (read before rawCurves: older RAW Edit files kept theirs under "curves")
    record("curves",                            S::Curves,         ops<&Recipe::curves, rj::writeCurves, rj::readCurves, clamps::curves>(), L{64, "Curves"}),
    record("rawCurves",                         S::Curves,         ops<&Recipe::rawCurves, rj::writeCurves, rj::readCurves, clamps::curves>(), L{64, "Curves"}),
    record("parametricCurve",                   S::Curves,         ops<&Recipe::parametricCurve, rj::writeParametric, rj::readParametric, clamps::parametricCurve>(), L{65, "Parametric Curve"}),
    record("panelsOff",                         S::SwitchedOff,    ops<&Recipe::panelsOff, rj::writeTexts, rj::readTexts>()),
    // The scan route, fading and dust
    value("scanFilm",                   S::Scan,           &Recipe::scanFilm,                   W::WhenSet,      {},                         L{66, "Print on Paper"}),
    value("labScan",                    S::Scan,           &Recipe::labScan,                    W::WhenChanged,  {},                         L{67, "Lab Scan"}),
    value("slideScanner",               S::Scan,           &Recipe::slideScanner,               W::WhenChanged,  {},                         L{68, "Slide Scanner"}),
    value("slideFade",                  S::Scan,           &Recipe::slideFade,                  W::WhenChanged,  slideFade,                  L{69, "Fading"}),
    record("dust",                              S::Scan,           ops<&Recipe::dust, rj::writeDust, rj::readDust, clamps::dust>(), L{70, "Dust"}),
    record("scanCorrection",                    S::Scan,           ops<&Recipe::scanCorrection, rj::writeScanCorrection, rj::readScanCorrection>(), L{73, "Scan Correction"}),
    // Output
    value("normalizeToBase",            S::Output,         &Recipe::normalizeToBase,            W::Always,       {},                         L{74, "Base White"}),
    value("outputColorSpace",           S::Output,         &Recipe::outputColorSpace,           W::Always,       {},                         L{75, "Color Space"}),
    value("gamutCompress",              S::Output,         &Recipe::gamutCompress,              W::Always,       {},                         L{76, "Gamut Compression"}),
    record("border",                            S::Output,         ops<&Recipe::border, rj::writeBorder, rj::readBorder>()),
    // Tone
    record("digital",                           S::Tone,           ops<&Recipe::digital, rj::writeDigitalTone, rj::readDigitalTone, clamps::basicTone>()),
    record("filmBasic",                         S::Tone,           ops<&Recipe::filmBasic, rj::writeFilmTone, rj::readFilmTone, clamps::basicTone>()),
    record("hdrTone",                           S::Tone,           ops<&Recipe::hdrTone, rj::writeHdrTone, rj::readHdrTone, clamps::hdrTone>()),
    record("dynamicRange",                      S::Tone,           ops<&Recipe::dynamicRange, rj::writeDynamicRange, rj::readDynamicRange, clamps::dynamicRange>()),
    record("localContrast",                     S::Tone,           ops<&Recipe::localContrast, rj::writeLocalContrast, rj::readLocalContrast, clamps::localContrast>()),
    // Presence
    value("clarity",                    S::Presence,       &Recipe::clarity,                    W::WhenChanged,  signedHundred,              L{29, "Clarity"}),
    value("punch",                      S::Presence,       &Recipe::punch,                      W::WhenChanged,  punch,                      L{30, "Punch"}),
    value("colorContrast",              S::Presence,       &Recipe::colorContrast,              W::WhenChanged,  signedHundred,              L{31, "Color Contrast"}),
    value("vibrance",                   S::Presence,       &Recipe::vibrance,                   W::WhenChanged,  signedHundred,              L{37, "Vibrance"}),
    value("saturation",                 S::Presence,       &Recipe::saturation,                 W::WhenChanged,  signedHundred,              L{38, "Saturation"}),
    value("dehaze",                     S::Presence,       &Recipe::dehaze,                     W::WhenChanged,  signedHundred,              L{21, "Dehaze"}),
    // Recovery
    value("highlightRecovery",          S::Recovery,       &Recipe::highlightRecovery,          W::WhenChanged,  signedHundred,              L{20, "Highlight Recovery"}),
    record("recoveryMask",                      S::Recovery,       ops<&Recipe::recoveryMask, rj::writeLightMask, rj::readLightMask, clamps::lightMask>(), L{23, "Highlight Recovery Mask"}),
    record("flashMask",                         S::Recovery,       ops<&Recipe::flashMask, rj::writeLightMask, rj::readLightMask, clamps::lightMask>(), L{24, "Highlight Protection Mask"}),
    value("filmRecover",                S::Recovery,       &Recipe::filmRecover,                W::WhenChanged,  signedHundred),
    value("filmRecoverRange",           S::Recovery,       &Recipe::filmRecoverRange,           W::WhenChanged,  percent,                    {},  "filmRecover"),
    // Vignette
    value("vignette",                   S::Vignette,       &Recipe::vignette,                   W::WhenChanged,  signedHundred),
    value("vignetteMidpoint",           S::Vignette,       &Recipe::vignetteMidpoint,           W::Always,       percent,                    {},  "vignette"),
    value("vignetteFeather",            S::Vignette,       &Recipe::vignetteFeather,            W::WhenChanged,  percent,                    {},  "vignette"),
    // Colour
    value("cameraProfile",              S::Colour,         &Recipe::cameraProfile,              W::WhenChanged,  {},                         L{25, "Camera Profile"}),
    record("colorMix",                          S::Colour,         ops<&Recipe::colorMix, rj::writeColorMix, rj::readColorMix, clamps::colorMix>(), L{22, "Color Mixer"}),
    record("channelMixer",                      S::Colour,         ops<&Recipe::channelMixer, rj::writeChannelMixer, rj::readChannelMixer, clamps::channelMixer>(), L{32, "Channel Mixer"}),
    record("infrared",                          S::Colour,         ops<&Recipe::infrared, rj::writeInfrared, rj::readInfrared>(), L{33, "False-Color Infrared"}),
    record("skinTone",                          S::Colour,         ops<&Recipe::skinTone, rj::writeSkinTone, rj::readSkinTone, clamps::skinTone>(), L{34, "Skin Tone"}),
    record("colorGrade",                        S::Colour,         ops<&Recipe::colorGrade, rj::writeColorGrade, rj::readColorGrade, clamps::colorGrade>(), L{39, "Color Grading"}),
    record("calibration",                       S::Colour,         ops<&Recipe::calibration, rj::writeCalibration, rj::readCalibration, clamps::calibration>(), L{40, "Calibration"}),
    // The RAW decode
    value("rawHighlights",              S::RawDecode,      &Recipe::rawHighlights),
    record("filmicHighlights",                  S::RawDecode,      ops<&Recipe::filmicHighlights, rj::writeFilmicHighlights, rj::readFilmicHighlights, clamps::filmicHighlights>()),
    value("toneMapper",                 S::RawDecode,      &Recipe::toneMapper),
    value("rawAutoMatch",               S::RawDecode,      &Recipe::rawAutoMatch),
    value("rawDemosaic",                S::RawDecode,      &Recipe::rawDemosaic),
    // Detail
    record("sharpening",                        S::Detail,         ops<&Recipe::sharpening, rj::writeSharpening, rj::readSharpening, clamps::sharpening>(), L{36, "Sharpening"}),
    // Lens
    value("lensCorrection",             S::Lens,           &Recipe::lensCorrection,             W::WhenChanged,  {},                         L{26, "Lens Correction"}),
    value("removeChromaticAberration",  S::Lens,           &Recipe::removeChromaticAberration,  W::WhenChanged,  {},                         L{27, "Chromatic Aberration"}),
    value("lensVignetting",             S::Lens,           &Recipe::lensVignetting,             W::WhenChanged,  lensVignetting),
    value("lensProfile",                S::Lens,           &Recipe::lensProfile),
    record("defringe",                          S::Lens,           ops<&Recipe::defringe, rj::writeDefringe, rj::readDefringe, clamps::defringe>(), L{28, "Defringe"}),
    // Noise
    value("noiseReduction",             S::Noise,          &Recipe::noiseReduction),
    value("colorNoise",                 S::Noise,          &Recipe::colorNoise,                 W::WhenChanged,  percent),
    value("luminanceNoise",             S::Noise,          &Recipe::luminanceNoise,             W::WhenChanged,  percent),
    value("aiDenoise",                  S::Noise,          &Recipe::aiDenoise,                  W::WhenChanged,  aiDenoise,                  L{71, "AI Noise Removal"}),
};
// clang-format on

} // namespace

// A view of the table, not a copy: the rows live as long as the program, so a caller may keep the
// span or a pointer to a row. They come in the order of the table, grouped by section, not in the
// order of their labels.
std::span<const Field> fields()
{
    return table;
}

// Gives null for a key the table does not have, which a caller must test before using the result.
// The search goes row by row, which is enough for a table of this size.
const Field *find(std::string_view key)
{
    // Compares the characters and not the addresses, since `key` is a string_view. The match is
    // whole and case-sensitive: "grade" finds the paper grade and not gradeTrim, and "Grade" finds
    // nothing. The first match wins, so a key entered twice would hide its second row from here,
    // though not from those who walk fields().
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [key](const Field &field) { return key == field.key; });
    // std::begin of an array gives a plain pointer, so the result of the search is already the
    // address of the row, and only the end needs turning into null.
    return found == std::end(table) ? nullptr : found;
}

// The one recipe that fields are reset to and that clampToControlRanges takes its fallbacks from.
// A new starting value in Recipe therefore reaches both without a change here.
const Recipe &defaults()
{
    // Made at the first call and kept to the end of the program, so the reference stays good.
    // Making it inside the function also means that code running before main can call it without
    // depending on the order in which files set up their globals; the language lets only one
    // thread make it.
    static const Recipe recipe;
    return recipe;
}

// Tells whether one field has another value in `a` than in `b`, whichever kind of row it is. The
// order of the recipes does not matter to the answer for plain members.
bool differs(const Field &field, const Recipe &a, const Recipe &b)
{
    // Must come before the visit: a record's row holds no member pointer, so the code below would
    // call any two records equal.
    if (field.record.differs)
        return field.record.differs(a, b);
    // The member pointers in a row have different types, so the lambda is compiled once for each
    // type the variant can hold, and std::visit picks the one that fits this row.
    return std::visit(
        [&](auto member) {
            // monostate is the empty member of a record's row. It is no pointer, so `a.*member`
            // would not compile for it; if constexpr removes that line for this one type. A row
            // with neither member nor functions counts as unchanged.
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return false;
            else
                return !(a.*member == b.*member);
        },
        field.member);
}

// Puts the fields of one section back to their defaults and leaves the others alone. With
// Section::Vignette these are the vignette, its midpoint and its feather. The section in the row
// decides, not the name: Section::FilmTint resets halationSaturation and halationHue, while
// halationAmount stays, as it belongs to FilmCharacter.
void resetSection(Recipe &recipe, Section section)
{
    for (const Field &field : table) {
        // The whole table is walked with no stop at the end of a group, so a row placed away from
        // the others of its section is still reset.
        if (field.section != section)
            continue;
        // Records go through their own function; their member is empty, so the visit below would
        // pass over them without a word. The continue is there because the work for this row is
        // done.
        if (field.record.reset) {
            field.record.reset(recipe);
            continue;
        }
        // Works as in differs(): one compiled version for each type of member, with the empty one
        // doing nothing. Source and target use the same member pointer, so the types are bound to
        // match.
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                    recipe.*member = defaults().*member;
            },
            field.member);
    }
}

// Gives a field's range in the units the recipe keeps, which may not be those a control shows.
// Empty means that no single range applies: the field is a flag or a text, has no limit in its
// row, or is a record whose clamp has ranges of its own.
std::optional<ranges::Range> storedRange(const Field &field)
{
    // A range written straight into the row is in stored units already and needs no conversion.
    if (const auto range = std::get_if<ranges::Range>(&field.limit))
        return *range;
    // The row points at the control's own spec, so a change to the control's ends moves the range
    // for recipe files with it and the two cannot drift apart.
    if (const auto spec = std::get_if<const ControlSpec *>(&field.limit)) {
        // A negative scale turns the shown ends round.
        const double a = (*spec)->fromShown((*spec)->min), b = (*spec)->fromShown((*spec)->max);
        // If a control shows -50 to 100 and fromShown only turns the sign round, a is 50 and b is
        // -100, and the range is -100 to 50. Left as a and b, the lower end would lie above the
        // upper one, which std::clamp does not allow. Converting the two ends is enough as long as
        // fromShown runs steadily in one direction between them.
        return ranges::Range{std::min(a, b), std::max(a, b)};
    }
    // Reached when the row has no limit. An empty result is not an error; clampToControlRanges
    // skips the field.
    return std::nullopt;
}

} // namespace recipefields
