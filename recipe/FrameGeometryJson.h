#pragma once
// JSON form of the frame geometry, the recipe's "frameGeometry" key.

#include "recipe/FrameGeometry.h"

#include <QJsonObject>

QJsonObject frameGeometryToJson(const FrameGeometry &geometry);
FrameGeometry frameGeometryFromJson(const QJsonObject &object);
