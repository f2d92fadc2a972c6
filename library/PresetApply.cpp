#include "library/PresetApply.h"

#include "recipe/RecipeJson.h"
#include "recipe/RecipeParts.h"

namespace presets {

namespace {

Look applyWhole(const Preset &preset, const Look &current)
{
    Look result = preset.look;
    Recipe &recipe = result.recipe;
    const Recipe &now = current.recipe;
    recipe.spots = now.spots;
    const QJsonObject &file = preset.recipeJson;
    if (!file.contains(QStringLiteral("lensVignetting")))
        recipe.lensVignetting = now.lensVignetting;
    if (!file.contains(QStringLiteral("lensCorrection")))
        recipe.lensCorrection = now.lensCorrection;
    if (!file.contains(QStringLiteral("removeChromaticAberration")))
        recipe.removeChromaticAberration = now.removeChromaticAberration;
    if (!file.contains(QStringLiteral("lensProfile")))
        recipe.lensProfile = now.lensProfile;
    return result;
}

Look applyParts(const Preset &preset, const Look &current)
{
    QJsonObject working = recipeToJson(current.recipe);
    for (const RecipePart &part : recipeParts()) {
        if (!preset.parts.contains(part.id))
            continue;
        for (const QString &key : part.keys) {
            const auto value = preset.recipeJson.constFind(key);
            if (value != preset.recipeJson.constEnd())
                working.insert(key, *value);
            else
                working.remove(key);
        }
    }
    Look result = current;
    result.recipe = recipeFromJson(working);
    if (preset.parts.contains(QStringLiteral("whiteBalance"))) {
        result.whiteBalance = preset.look.whiteBalance;
        result.customTemperature = preset.look.customTemperature;
        result.customTint = preset.look.customTint;
    }
    return result;
}

} // namespace

Look applyPresetToLook(const Preset &preset, const Look &current)
{
    return preset.parts.isEmpty() ? applyWhole(preset, current) : applyParts(preset, current);
}

} // namespace presets
