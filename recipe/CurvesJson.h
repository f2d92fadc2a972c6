#pragma once
// JSON forms of the print curves and the parametric curve, as the recipe's
// "curves", "rawCurves" and "parametricCurve" keys (and a mask look) hold them.

#include "recipe/Curves.h"

#include <QJsonObject>

// "rgb", "red", "green", "blue" as arrays of {"x", "y"}, points as stored;
// "luma" only when the luma curve is not straight.
QJsonObject printCurvesToJson(const PrintCurves &curves);
PrintCurves printCurvesFromJson(const QJsonObject &object);

QJsonObject parametricCurveToJson(const ParametricCurve &curve);
ParametricCurve parametricCurveFromJson(const QJsonObject &object);
