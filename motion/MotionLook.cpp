/*
 * Turns a MotionLook into JSON and back, and derives looks from it for a new clip and for the
 * renderer. The name functions supply both the words written to JSON and the words matched on
 * reading, so the two directions agree only while they share them. Reading starts from the default
 * look and replaces just what it recognises. The monochrome test looks up stocks in the FilmPack
 * and decides whether renderEffects greys the halation tint.
 */
#include "motion/MotionLook.h"

#include "film/FilmPack.h"
#include "recipe/RecipeJson.h"

#include <QJsonValue>

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

MotionLook defaultMotionLook()
{
    return MotionLook{};
}

// These words are stored in saved looks. Changing one makes older looks miss the match in
// motionLookFromJson and fall back to the default.
std::string inputLevelsName(int levels)
{
    switch (levels) {
    case LevelsFromFile:
        return "From the file";
    case LevelsVideo:
        return "Video range";
    case LevelsFull:
        return "Full range";
    default:
        return {};
    }
}

std::string inputMatrixName(int matrix)
{
    switch (matrix) {
    case MatrixFromFile:
        return "From the file";
    case MatrixBT2020:
        return "BT.2020";
    case MatrixBT709:
        return "BT.709";
    case MatrixBT601:
        return "BT.601";
    default:
        return {};
    }
}

std::string exportCodecName(int codec)
{
    return codec == HEVC10 ? "HEVC 10-bit" : "ProRes 422 HQ";
}

// Effects are written by the recipe's own writer: they ride in an otherwise default Recipe, and
// only its "effects" value is taken out.
QJsonObject motionLookToJson(const MotionLook &look)
{
    Recipe carrier;
    carrier.effects = look.effects;
    QJsonObject input{{"levels", text(inputLevelsName(look.levels))},
                      {"matrix", text(inputMatrixName(look.matrix))}};
    // No key is written for an unset format, so reading leaves it unset and the clip's own format
    // applies.
    if (look.format)
        input.insert("format", text(video::logTypeName(*look.format)));
    return QJsonObject{
        {"recipe", recipeToJson(look.recipe)},
        {"effects", recipeToJson(carrier).value("effects")},
        {"input", input},
        {"export", QJsonObject{{"codec", text(exportCodecName(look.codec))},
                               {"display", text(video::displayName(look.display))}}},
        {"version", look.version},
    };
}

// A missing or mistyped section reads as an empty object, so the lookups below find no string and
// the defaults stay.
MotionLook motionLookFromJson(const QJsonObject &object)
{
    MotionLook look = defaultMotionLook();
    if (const QJsonValue recipe = object.value("recipe"); recipe.isObject())
        look.recipe = recipeFromJson(recipe.toObject());
    if (const QJsonValue effects = object.value("effects"); effects.isObject()) {
        // Wrapped as a recipe with a single key so that the recipe reader can parse it. If it
        // yields no effects, the video defaults are used, with bloom off.
        const Recipe read = recipeFromJson(QJsonObject{{"effects", effects}});
        look.effects = read.effects ? *read.effects : motionDefaultEffects();
    }

    const QJsonObject input = object.value("input").toObject();
    const QString levels = input.value("levels").toString();
    for (int v = 0; v <= 2; ++v)
        if (input.value("levels").isString() && levels == text(inputLevelsName(v))) {
            look.levels = v;
            break;
        }
    const QString matrix = input.value("matrix").toString();
    for (int v = 0; v <= 3; ++v)
        if (input.value("matrix").isString() && matrix == text(inputMatrixName(v))) {
            look.matrix = v;
            break;
        }
    if (const QJsonValue format = input.value("format"); format.isString())
        for (const video::LogType type : video::allLogTypes())
            if (format.toString() == text(video::logTypeName(type))) {
                look.format = type;
                break;
            }

    const QJsonObject exporting = object.value("export").toObject();
    // Must stay the same text as exportCodecName gives for HEVC10; any other text, or none,
    // selects ProRes.
    look.codec = exporting.value("codec").toString() == QLatin1String("HEVC 10-bit") ? HEVC10 : ProRes422HQ;
    // "Linear" is read back too: a look saved with linear output keeps it.
    if (const QJsonValue display = exporting.value("display"); display.isString())
        for (const video::DisplayEncoding encoding : {3, 1, 0, 2})
            if (display.toString() == text(video::displayName(encoding))) {
                look.display = encoding;
                break;
            }

    // Looks not marked as 2 get automatic exposure whatever their recipe said. toInt gives 0 for a
    // fraction such as 2.5, so that counts as not 2 as well.
    const QJsonValue version = object.value("version");
    if (!version.isDouble() || version.toInt() != 2)
        look.recipe.autoExposure = true;
    look.version = 2;
    return look;
}

// Starts from a copy, so levels, matrix, effects and export settings carry over.
MotionLook MotionLook::forNewClip(double grade) const
{
    MotionLook next = *this;
    next.format.reset();
    const Recipe &r = recipe;
    // A Recipe field not assigned below takes Recipe's own default. A new film-side setting has to
    // be added here to follow the user to the next clip.
    Recipe fresh;
    fresh.filmStock = r.filmStock;
    fresh.printStock = r.printStock;
    fresh.lensFilter = r.lensFilter;
    fresh.densityCurveGamma = r.densityCurveGamma;
    fresh.couplersEnabled = r.couplersEnabled;
    fresh.couplersAmount = r.couplersAmount;
    fresh.couplersDiffusion = r.couplersDiffusion;
    fresh.halationEnabled = r.halationEnabled;
    fresh.halationAmount = r.halationAmount;
    fresh.halationScale = r.halationScale;
    fresh.scatterAmount = r.scatterAmount;
    fresh.scatterScale = r.scatterScale;
    fresh.cameraSharpness = r.cameraSharpness;
    fresh.grainEnabled = r.grainEnabled;
    fresh.grainAmount = r.grainAmount;
    fresh.grainScale = r.grainScale;
    fresh.glareEnabled = r.glareEnabled;
    fresh.glareAmount = r.glareAmount;
    fresh.effects = r.effects;
    fresh.scanFilm = r.scanFilm;
    fresh.normalizeToBase = r.normalizeToBase;
    fresh.outputColorSpace = r.outputColorSpace;
    fresh.gamutCompress = r.gamutCompress;
    fresh.filmFormat = r.filmFormat;
    fresh.processingTemperature = r.processingTemperature;
    fresh.grade = grade;
    next.recipe = std::move(fresh);
    return next;
}

// Follows the path to the final picture: a monochrome film settles it, an instant film has no
// print, and a scanned film skips the paper. Only a printed film depends on the paper stock.
bool MotionLook::isMonochrome(FilmPack &pack) const
{
    const FilmStock *film = pack.findStock(recipe.filmStock);
    if (!film)
        return false;
    if (film->isMonochrome())
        return true;
    if (film->isInstant())
        return false;
    // Without an explicit choice, positive film is scanned and negative film is printed.
    const bool scanned = recipe.scanFilm ? *recipe.scanFilm : film->isPositive();
    if (scanned)
        return false;
    const FilmStock *paper = pack.findStock(recipe.printStock);
    return paper && paper->isMonochrome();
}

GlowLook renderEffects(const MotionLook &look, FilmPack &pack)
{
    GlowLook effects = look.effects;
    if (look.isMonochrome(pack)) {
        GlowLook::Tint &t = effects.halation.tint;
        // Rec. 709 luminance weights keep the tint's brightness: r 1, g 0.5, b 0 becomes 0.5702 in
        // all three. Only the returned copy changes, so the look keeps its colour.
        const double luma = 0.2126 * t.r + 0.7152 * t.g + 0.0722 * t.b;
        t = {luma, luma, luma};
    }
    return effects;
}
