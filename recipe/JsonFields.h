#pragma once
// Small typed accessors shared by the recipe's JSON readers and writers.
//
// Reading is lenient: a getter writes its member only when the key holds a
// JSON value of the expected type; a "...Or" getter returns a fallback for a
// missing or mistyped value. Numbers that are not finite never enter a
// record: they read like a missing value and are written as null.

#include "recipe/PointD.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <string>
#include <vector>

// A JSON number that is finite (the only numbers a record takes).
bool isFiniteNumber(const QJsonValue &value);

// The typed getters: the member changes only for a value of the right type.
// A text value, when it is one no longer than the reader takes.
std::optional<std::string> textOf(const QJsonValue &value);
void readString(const QJsonObject &object, const char *key, std::string &member);
void readBool(const QJsonObject &object, const char *key, bool &member);
void readDouble(const QJsonObject &object, const char *key, double &member);

// The same as readDouble, under the names other parts call it by.
inline void readNumber(const QJsonObject &object, const char *key, double &member)
{
    readDouble(object, key, member);
}
inline void readNumberField(const QJsonObject &object, const char *key, double &member)
{
    readDouble(object, key, member);
}

// Converters with a fallback: no type test beyond the one the value needs.
double numberOr(const QJsonValue &value, double fallback);
bool boolOr(const QJsonValue &value, bool fallback);
// A whole number within the 32-bit range, else the fallback.
int intOr(const QJsonValue &value, int fallback);
std::string stringOr(const QJsonValue &value, const std::string &fallback = {});

// A JSON number, or null for a NaN or an infinity.
QJsonValue jsonNumber(double value);
QJsonValue jsonString(const std::string &text);

// A point is [x, y]; a missing or non-numeric element reads as 0, and so does
// a point that is not an array.
PointD pointFromJson(const QJsonValue &value);
QJsonArray pointToJson(const PointD &point);
QJsonArray pointsToJson(const std::vector<PointD> &points);
