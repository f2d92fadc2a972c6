/*
 * Converts a FrameGeometry to a JSON object and back, both ways through the same keys, so a key
 * renamed in one function must be renamed in the other. An unset crop or orientation, a zero
 * perspective and a constrainPerspective that is on are left out when writing. The reader restores
 * exactly these states from the missing keys.
 */
#include "recipe/FrameGeometryJson.h"

#include "recipe/FrameGeometryMath.h"

#include <QJsonArray>

#include <algorithm>

QJsonObject frameGeometryToJson(const FrameGeometry &geometry)
{
    QJsonObject object{{"quarterTurns", geometry.quarterTurns}, {"mirrored", geometry.mirrored},
                       {"straighten", geometry.straighten},     {"aspect", cropAspectName(geometry.aspect)},
                       {"customWidth", geometry.customWidth},   {"customHeight", geometry.customHeight}};
    if (geometry.crop) {
        const NormalizedRect &c = *geometry.crop;
        // Stored as [[x, y], [w, h]]; the reader ignores a crop that is not an array of two
        // elements.
        object.insert("crop", QJsonArray{QJsonArray{c.x, c.y}, QJsonArray{c.w, c.h}});
    }
    if (geometry.portrait)
        object.insert("portrait", *geometry.portrait);
    if (geometry.perspectiveVertical != 0)
        object.insert("perspectiveVertical", geometry.perspectiveVertical);
    if (geometry.perspectiveHorizontal != 0)
        object.insert("perspectiveHorizontal", geometry.perspectiveHorizontal);
    if (!geometry.constrainPerspective)
        object.insert("constrainPerspective", false);
    return object;
}

FrameGeometry frameGeometryFromJson(const QJsonObject &object)
{
    FrameGeometry g;
    // The mask folds full turns away, for negative counts too: 5 gives 1 and -1 gives 3, as
    // quarterTurnCount would.
    g.quarterTurns = object.value("quarterTurns").toInt(0) & 3;
    g.mirrored = object.value("mirrored").toBool(false);
    g.straighten = object.value("straighten").toDouble(0);
    g.aspect = cropAspectFromName(object.value("aspect").toString());
    g.customWidth = object.value("customWidth").toDouble(1);
    g.customHeight = object.value("customHeight").toDouble(1);
    const QJsonValue crop = object.value("crop");
    if (crop.isArray() && crop.toArray().size() == 2) {
        const QJsonArray corner = crop.toArray().at(0).toArray();
        const QJsonArray extent = crop.toArray().at(1).toArray();
        g.crop = NormalizedRect{corner.at(0).toDouble(0), corner.at(1).toDouble(0), extent.at(0).toDouble(0),
                                extent.at(1).toDouble(0)};
    }
    // Anything but a boolean leaves it unset, which differs from false: the orientation then
    // follows the picture.
    const QJsonValue portrait = object.value("portrait");
    if (portrait.isBool())
        g.portrait = portrait.toBool();
    g.perspectiveVertical = std::clamp(object.value("perspectiveVertical").toDouble(0), -100.0, 100.0);
    g.perspectiveHorizontal = std::clamp(object.value("perspectiveHorizontal").toDouble(0), -100.0, 100.0);
    g.constrainPerspective = object.value("constrainPerspective").toBool(true);
    return g;
}
