/*
 * Converts the print curves and the parametric curve to JSON objects and back. Reading never
 * fails: a missing or mistyped value falls back to a default, and values are neither sorted nor
 * range-checked here.
 */
#include "recipe/CurvesJson.h"

#include "recipe/CurveMath.h"
#include "recipe/RecipeLimits.h"

#include <QJsonArray>

#include <algorithm>

static QJsonArray curveToJson(const PointCurve &points)
{
    QJsonArray array;
    for (const PointD &p : points)
        array.append(QJsonObject{{"x", p.x}, {"y", p.y}});
    return array;
}

// A value that is not an array gives the straight line; an element that is
// not an object reads as the point (0, 0). Points past the limit are left out.
static PointCurve curveFromJson(const QJsonValue &value)
{
    // An empty array passes this test and gives a curve with no points, not the straight line.
    if (!value.isArray())
        return straightPointCurve();
    PointCurve points;
    const QJsonArray array = value.toArray();
    // The limit is applied before reserve, so an overlong array cannot size the allocation.
    const qsizetype n = std::min<qsizetype>(array.size(), recipelimits::maxCurvePoints);
    points.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const QJsonObject point = array.at(i).toObject();
        // A missing or non-numeric coordinate reads as 0: {"x": 0.5} becomes (0.5, 0).
        points.push_back({point.value("x").toDouble(0), point.value("y").toDouble(0)});
    }
    return points;
}

QJsonObject printCurvesToJson(const PrintCurves &curves)
{
    QJsonObject object{{"rgb", curveToJson(curves.rgb)},
                       {"red", curveToJson(curves.red)},
                       {"green", curveToJson(curves.green)},
                       {"blue", curveToJson(curves.blue)}};
    // A luma curve left out here reads back as the default points (0, 0) and (1, 1), whatever
    // points it held.
    if (!isStraightCurve(curves.luma))
        object.insert("luma", curveToJson(curves.luma));
    return object;
}

PrintCurves printCurvesFromJson(const QJsonObject &object)
{
    PrintCurves curves;
    // An absent key yields an undefined value, which curveFromJson turns into the straight line.
    curves.rgb = curveFromJson(object.value("rgb"));
    curves.red = curveFromJson(object.value("red"));
    curves.green = curveFromJson(object.value("green"));
    curves.blue = curveFromJson(object.value("blue"));
    if (object.contains("luma"))
        curves.luma = curveFromJson(object.value("luma"));
    return curves;
}

QJsonObject parametricCurveToJson(const ParametricCurve &curve)
{
    return QJsonObject{{"highlights", curve.highlights}, {"lights", curve.lights}, {"darks", curve.darks},
                       {"shadows", curve.shadows},       {"split1", curve.split1}, {"split2", curve.split2},
                       {"split3", curve.split3}};
}

ParametricCurve parametricCurveFromJson(const QJsonObject &object)
{
    ParametricCurve curve;
    curve.highlights = object.value("highlights").toDouble(0);
    curve.lights = object.value("lights").toDouble(0);
    curve.darks = object.value("darks").toDouble(0);
    curve.shadows = object.value("shadows").toDouble(0);
    // These fallbacks must match the defaults in ParametricCurve: without "split1" the border is
    // 25, not 0.
    curve.split1 = object.value("split1").toDouble(25);
    curve.split2 = object.value("split2").toDouble(50);
    curve.split3 = object.value("split3").toDouble(75);
    return curve;
}
