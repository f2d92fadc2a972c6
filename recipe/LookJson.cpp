/*
 * Turns a picture's edit state into JSON or compact text and reads it back. The object writers
 * share lookObject, so the plain and history forms agree on their four common keys, and
 * withOtherMode adds the fifth for history. The text writers both end in lookToCompactText, which
 * serialises everything but the masks first and then splices the masks in as bytes. Reading starts
 * from a default Look and overwrites what the object supplies.
 */
#include "recipe/LookJson.h"

#include "recipe/JsonFields.h"
#include "recipe/LocalEditsJson.h"
#include "recipe/RecipeJson.h"
#include "recipe/RecipeRanges.h"
#include "recipe/WhiteBalanceNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>
#include <stdexcept>

namespace {

QJsonObject lookObject(const Look &look, QJsonObject recipe)
{
    return {{"recipe", std::move(recipe)},
            {"whiteBalance", whiteBalanceName(look.whiteBalance)},
            {"customTemperature", jsonNumber(look.customTemperature)},
            {"customTint", jsonNumber(look.customTint)}};
}

QJsonObject lookToJsonWithoutMasks(const Look &look)
{
    return lookObject(look, recipeToJsonWithoutMasks(look.recipe));
}

QJsonObject withOtherMode(QJsonObject o, const Look &look)
{
    // Without this test an empty otherMode would be written as {} and read back as the two bytes
    // "{}", so the Look would no longer equal the one saved.
    if (!look.otherMode.isEmpty())
        o.insert("otherMode", QJsonDocument::fromJson(look.otherMode).object());
    return o;
}

} // namespace

QJsonObject lookToJson(const Look &look)
{
    return lookObject(look, recipeToJson(look.recipe));
}

QByteArray lookToBytes(const Look &look)
{
    return lookToCompactText(look);
}

QByteArray lookToCompactText(const Look &look, const QJsonObject &more)
{
    // The masks' place is held by a mark no text of the Look can spell (a
    // string in a list of its own, with a random part), then their text
    // takes its place.
    const QString mark = QStringLiteral("\x01masks %1").arg(QRandomGenerator::global()->generate64(), 16, 16);
    QJsonArray held;
    held.append(mark);
    QJsonObject recipe = recipeToJsonWithoutMasks(look.recipe);
    recipe.insert("masks", held);
    // The caller's members go in first, so the Look's own keys win if a name occurs in both.
    QJsonObject o = more;
    o.insert("recipe", recipe);
    o.insert("whiteBalance", whiteBalanceName(look.whiteBalance));
    o.insert("customTemperature", jsonNumber(look.customTemperature));
    o.insert("customTint", jsonNumber(look.customTint));
    QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // The text is complete, so both references to the tree are dropped before the masks are built,
    // keeping the two from being in memory together.
    o = QJsonObject();
    recipe = QJsonObject();
    // The list's text as it stands in the whole: written inside a list of
    // its own, then unwrapped (built by append: one braced list inside
    // another reads as a copy on some compilers).
    QJsonArray outer;
    outer.append(held);
    // For example, [["m"]] becomes ["m"], with the mark escaped exactly as in the text.
    const QByteArray heldText = QJsonDocument(outer).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const qsizetype at = text.indexOf(heldText);
    // Exactly one match is required, since splicing at a wrong place would corrupt the output.
    if (at < 0 || text.indexOf(heldText, at + 1) >= 0)
        throw std::runtime_error("the edits could not be written out");
    QByteArray masks = "[";
    for (const LocalMask &mask : look.recipe.masks) {
        // The size is 1 while only the opening bracket is there, so no comma precedes the first
        // mask, and an empty list gives [].
        if (masks.size() > 1)
            masks += ',';
        masks += QJsonDocument(localMaskToJson(mask)).toJson(QJsonDocument::Compact);
    }
    masks += ']';
    QByteArray whole;
    whole.reserve(text.size() - heldText.size() + masks.size());
    whole += QByteArrayView(text).first(at);
    whole += masks;
    whole += QByteArrayView(text).sliced(at + heldText.size());
    return whole;
}

QJsonObject lookToHistoryJson(const Look &look)
{
    return withOtherMode(lookToJson(look), look);
}

QByteArray lookToHistoryText(const Look &look)
{
    return lookToCompactText(look, withOtherMode({}, look));
}

QJsonObject lookToHistoryJsonWithoutMasks(const Look &look)
{
    return withOtherMode(lookToJsonWithoutMasks(look), look);
}

Look lookFromJson(const QJsonObject &o, std::vector<std::string> *cuts)
{
    Look look;
    look.recipe = recipeFromJson(o.value("recipe").toObject(), cuts);
    // A missing or non-string name leaves mode 0.
    if (o.value("whiteBalance").isString())
        look.whiteBalance = whiteBalanceFromName(o.value("whiteBalance").toString());
    readDouble(o, "customTemperature", look.customTemperature);
    readDouble(o, "customTint", look.customTint);
    look.customTemperature = std::clamp(look.customTemperature, ranges::whiteBalanceTemperature.min,
                                        ranges::whiteBalanceTemperature.max);
    look.customTint = std::clamp(look.customTint, ranges::whiteBalanceTint.min, ranges::whiteBalanceTint.max);
    // Look compares otherMode byte by byte, so it is rewritten compactly to keep a file's spacing
    // from mattering.
    if (o.value("otherMode").isObject())
        look.otherMode = QJsonDocument(o.value("otherMode").toObject()).toJson(QJsonDocument::Compact);
    return look;
}

std::optional<Look> lookFromBytes(const QByteArray &bytes)
{
    // Text that fails to parse yields an empty object, which the recipe test then rejects.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    if (!o.value("recipe").isObject())
        return std::nullopt;
    return lookFromJson(o);
}
