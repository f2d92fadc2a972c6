#pragma once
// JSON forms of the recipe's local edits: masks, exposure gradients and
// retouch spots. These are steps of recipeFromJson and recipeToJson.
//
// Every mask or gradient read without an id gets a fresh one here, so that
// a file's ids stay stable from one save to the next.

#include "recipe/LocalEdits.h"
#include "recipe/LocalMask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <vector>

LocalMask localMaskFromJson(const QJsonObject &object);
QJsonObject localMaskToJson(const LocalMask &mask);
std::vector<LocalMask> masksFromJson(const QJsonValue &value);
QJsonArray masksToJson(const std::vector<LocalMask> &masks);

ExposureGradient exposureGradientFromJson(const QJsonObject &object);
QJsonObject exposureGradientToJson(const ExposureGradient &gradient);
std::vector<ExposureGradient> exposureGradientsFromJson(const QJsonValue &value);
QJsonArray exposureGradientsToJson(const std::vector<ExposureGradient> &gradients);

Spot spotFromJson(const QJsonObject &object);
QJsonObject spotToJson(const Spot &spot);
std::vector<Spot> spotsFromJson(const QJsonValue &value);
QJsonArray spotsToJson(const std::vector<Spot> &spots);
