#pragma once
// The difference between two JSON objects, as the saved undo history stores
// its steps. Keys of a difference are one operation character and a member
// name: "=" sets the member, ">" applies a nested difference to a member
// that is an object on both sides, "-" removes it. Arrays are never
// differenced inside. applyJsonDiff(a, jsonDiff(a, b)) == b for any a, b.

#include <QJsonObject>
#include <QJsonValue>

QJsonObject jsonDiff(const QJsonObject &oldObject, const QJsonObject &newObject);
QJsonObject applyJsonDiff(const QJsonObject &object, const QJsonObject &diff);

// Deep equality with numbers compared by value.
bool jsonEqual(const QJsonValue &a, const QJsonValue &b);
