#include "recipe/LookJson.h"

#include "recipe/JsonFields.h"
#include "recipe/RecipeJson.h"
#include "recipe/RecipeRanges.h"
#include "recipe/WhiteBalanceNames.h"

#include <QJsonDocument>
#include <algorithm>

QJsonObject lookToJson(const Look &look)
{
    return {{"recipe", recipeToJson(look.recipe)},
            {"whiteBalance", whiteBalanceName(look.whiteBalance)},
            {"customTemperature", jsonNumber(look.customTemperature)},
            {"customTint", jsonNumber(look.customTint)}};
}

QByteArray lookToBytes(const Look &look)
{
    return QJsonDocument(lookToJson(look)).toJson(QJsonDocument::Compact);
}

QJsonObject lookToHistoryJson(const Look &look)
{
    QJsonObject o = lookToJson(look);
    if (!look.otherMode.isEmpty())
        o.insert("otherMode", QJsonDocument::fromJson(look.otherMode).object());
    return o;
}

Look lookFromJson(const QJsonObject &o, std::vector<std::string> *cuts)
{
    Look look;
    look.recipe = recipeFromJson(o.value("recipe").toObject(), cuts);
    if (o.value("whiteBalance").isString())
        look.whiteBalance = whiteBalanceFromName(o.value("whiteBalance").toString());
    readDouble(o, "customTemperature", look.customTemperature);
    readDouble(o, "customTint", look.customTint);
    look.customTemperature = std::clamp(look.customTemperature, ranges::whiteBalanceTemperature.min,
                                        ranges::whiteBalanceTemperature.max);
    look.customTint = std::clamp(look.customTint, ranges::whiteBalanceTint.min, ranges::whiteBalanceTint.max);
    if (o.value("otherMode").isObject())
        look.otherMode = QJsonDocument(o.value("otherMode").toObject()).toJson(QJsonDocument::Compact);
    return look;
}

std::optional<Look> lookFromBytes(const QByteArray &bytes)
{
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    if (!o.value("recipe").isObject())
        return std::nullopt;
    return lookFromJson(o);
}
