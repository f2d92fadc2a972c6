/*
 * Converts between JSON values and plain C++ values, testing type and finiteness on the way in.
 * The number readers rest on isFiniteNumber and the text readers on textOf, so a change to either
 * test reaches the getters and the fallback converters alike.
 */
#include "recipe/JsonFields.h"

#include "recipe/RecipeLimits.h"

#include <cmath>
#include <limits>

bool isFiniteNumber(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble());
}

// Text over the limit is refused whole, not cut. The length is counted in QString's UTF-16 units,
// before the conversion to UTF-8, which can take more bytes.
std::optional<std::string> textOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() > recipelimits::maxTextLength)
        return std::nullopt;
    return text.toStdString();
}

void readString(const QJsonObject &object, const char *key, std::string &member)
{
    if (std::optional<std::string> text = textOf(object.value(QLatin1String(key))))
        member = std::move(*text);
}

void readBool(const QJsonObject &object, const char *key, bool &member)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isBool())
        member = value.toBool();
}

void readDouble(const QJsonObject &object, const char *key, double &member)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isFiniteNumber(value))
        member = value.toDouble();
}

double numberOr(const QJsonValue &value, double fallback)
{
    return isFiniteNumber(value) ? value.toDouble() : fallback;
}

bool boolOr(const QJsonValue &value, bool fallback)
{
    return value.isBool() ? value.toBool() : fallback;
}

int intOr(const QJsonValue &value, int fallback)
{
    if (!isFiniteNumber(value))
        return fallback;
    const double d = value.toDouble();
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined behaviour. 4.0 gives 4, while 3.5 and 3000000000 give the fallback.
    if (d != std::trunc(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(d);
}

std::string stringOr(const QJsonValue &value, const std::string &fallback)
{
    return textOf(value).value_or(fallback);
}

QJsonValue jsonNumber(double value)
{
    if (!std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(value);
}

QJsonValue jsonString(const std::string &text)
{
    return QJsonValue(QString::fromStdString(text));
}

PointD pointFromJson(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    // Reading past the end of a QJsonArray yields an undefined value, so [0.2] becomes (0.2, 0)
    // and an empty array (0, 0).
    return {numberOr(array.at(0), 0), numberOr(array.at(1), 0)};
}

QJsonArray pointToJson(const PointD &point)
{
    return QJsonArray{jsonNumber(point.x), jsonNumber(point.y)};
}

QJsonArray pointsToJson(const std::vector<PointD> &points)
{
    QJsonArray array;
    for (const PointD &p : points)
        array.append(pointToJson(p));
    return array;
}
