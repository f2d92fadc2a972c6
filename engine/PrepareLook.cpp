// The prepared look: the film setup with its effects, its grain and dust
// seeds and, for camera-matched RAW Edit, the matched curve, matrix and hues.
#include "engine/FiniteRecipe.h"
#include "engine/RenderEngine.h"
#include "ops/colour/MatchedCurve.h"

#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"

namespace {

// True when the two recipes differ at most in clarity, punch and local
// contrast, which the scene's effects read and the film setup does not.
bool sameButSceneEffects(const Recipe &a, const Recipe &b)
{
    Recipe c = b;
    c.clarity = a.clarity;
    c.punch = a.punch;
    c.localContrast = a.localContrast;
    return c == a;
}

} // namespace

bool usesMatchedColor(const Recipe &recipe)
{
    const std::string &m = recipe.toneMapper;
    if (m == "rtmatched" || m == "rtmatched2" || m == "rtmatched3")
        return true;
    return (m == "pure" || m == "pure2") && recipe.rawAutoMatch;
}

// The film setup of a recipe. A drag of the effects leaves it as it was,
// and building it again would take a good part of each preview step.
PreparedLook RenderEngine::builtLookOf(const Recipe &recipe, int width, int height)
{
    FilmPack *pack = *filmPackRef;
    if (builtLook && builtLook->pack == pack && builtLook->width == width && builtLook->height == height &&
        sameButSceneEffects(builtLook->look.recipe, recipe)) {
        PreparedLook look = builtLook->look;
        look.recipe = recipe;
        return look;
    }
    builtLook.reset();
    PreparedLook look = buildFilmSetup(*pack, recipe, float(recipe.exposureEV), width, height);
    builtLook = BuiltLook{pack, width, height, look};
    return look;
}

PreparedLook RenderEngine::prepareLook(const Recipe &given, int width, int height, const std::string &name)
{
    const Recipe recipe = withFiniteValues(given);
    if (!filmPack)
        ensureGpu();
    PreparedLook look = builtLookOf(recipe, width, height);
    FilmSetup &s = look.setup;
    s.effects = effectsOf(recipe.effects, std::max(width, height));
    const std::uint32_t base = fnv1a32(QByteArray::fromStdString(name));
    s.grainSeedBase = base;
    s.grainSeed = fnv1a32(QByteArray::fromStdString(recipe.filmStock)) ^ (base * 0x9E3779B9u);
    s.dustSeed = base ^ (std::uint32_t(recipe.dust.seed) * 0x9E3779B1u);

    if (recipe.noFilm && usesMatchedColor(recipe) && matchedCurveReady) {
        DigitalUniforms &d = s.digitalUniforms;
        const std::array<float, 20> &c = matchedCurve;
        float4 *targets[5] = {&d.mapper, &d.spline0, &d.spline1, &d.spline2, &d.spline3};
        for (int i = 0; i < 5; ++i)
            *targets[i] = float4{c[std::size_t(i) * 4], c[std::size_t(i) * 4 + 1], c[std::size_t(i) * 4 + 2],
                                 c[std::size_t(i) * 4 + 3]};
        d.flags.z = 4;
        const std::string &mapper = recipe.toneMapper;
        if (mapper == "rtmatched2" || mapper == "rtmatched3") {
            const SaturationMatrix &m = matchedMatrix;
            d.balance0 = float4{m[0], m[3], m[6], 0};
            d.balance1 = float4{m[1], m[4], m[7], 0};
            d.balance2 = float4{m[2], m[5], m[8], 0};
        }
        if (mapper == "rtmatched3" && matchedHues.valid) {
            // Each bin: chroma gain, hue shift, lightness gain.
            float *packed = &d.hueFix[0].x;
            for (const HueCorrection &bin : matchedHues.table) {
                *packed++ = bin.chromaGain;
                *packed++ = bin.hueShift;
                *packed++ = bin.lightnessGain;
            }
            d.hueFixOn = float4{1, 0, 0, 0};
        }
    }
    matchedCurveReady = false;
    return look;
}
