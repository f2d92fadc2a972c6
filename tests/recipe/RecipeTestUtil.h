#pragma once
// Helpers shared by the recipe tests: recipes described by small changes of
// the default one, and JSON written from text.

#include "recipe/Recipe.h"
#include "recipe/RecipeJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using RecipeChange = std::function<void(Recipe &)>;
Q_DECLARE_METATYPE(RecipeChange)
Q_DECLARE_METATYPE(FrameGeometry)

inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

inline bool near(double a, double b, double eps = 1e-9)
{
    return std::abs(a - b) <= eps;
}

inline Recipe recipeWith(const RecipeChange &change)
{
    Recipe r;
    if (change)
        change(r);
    return r;
}

// The object of a JSON text; the test fails loudly when the text is broken.
inline QJsonObject jsonObject(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in a test table: %s: %s", text.constData(), qPrintable(error.errorString()));
    return doc.object();
}

inline QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Equal recipes; on a difference, both JSON forms are shown.
#define COMPARE_RECIPES(actual, expected)                                                                    \
    do {                                                                                                     \
        const Recipe &a_ = (actual);                                                                         \
        const Recipe &e_ = (expected);                                                                       \
        if (!(a_ == e_)) {                                                                                   \
            qWarning("actual:   %s", compact(recipeToJson(a_)).constData());                                 \
            qWarning("expected: %s", compact(recipeToJson(e_)).constData());                                 \
            QFAIL("recipes differ");                                                                         \
        }                                                                                                    \
    } while (false)
