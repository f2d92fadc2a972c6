#pragma once
// JSON forms of a Look: the plain object, its compact text (the form kept in
// a Look's otherMode and used to compare Looks), the history form that also
// carries otherMode, and the reader that takes any of them back.

#include "recipe/Look.h"

#include <QByteArray>
#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

// {"recipe", "whiteBalance", "customTemperature", "customTint"}.
QJsonObject lookToJson(const Look &look);
// The plain form as compact UTF-8 JSON text.
QByteArray lookToBytes(const Look &look);
// The compact text of the plain form with the members of `more` added (an
// edits file's own keys), the same bytes as QJsonDocument writes, but the
// masks written one at a time: the tree of a Look of many strokes is about
// fifteen times its text, and only one mask's is held at once.
QByteArray lookToCompactText(const Look &look, const QJsonObject &more = {});
// The plain form plus "otherMode" as an object when the Look has one.
QJsonObject lookToHistoryJson(const Look &look);
// The history form's compact text, written as lookToCompactText writes.
QByteArray lookToHistoryText(const Look &look);
// The history form with no "masks" in its recipe.
QJsonObject lookToHistoryJsonWithoutMasks(const Look &look);

// Reads the plain or history form, an edits file's top level or a snapshot;
// notes on what the recipe reader cut go to `cuts` when given.
Look lookFromJson(const QJsonObject &object, std::vector<std::string> *cuts = nullptr);
// A Look only when the text holds an object whose "recipe" is an object.
std::optional<Look> lookFromBytes(const QByteArray &bytes);
