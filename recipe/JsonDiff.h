#pragma once
// The difference between two JSON objects, as the saved undo history stores
// its steps. Keys of a difference are one operation character and a member
// name: "=" sets the member, ">" applies a nested difference to a member
// that is an object on both sides, "-" removes it. Arrays are never
// differenced inside. applyJsonDiff(a, jsonDiff(a, b)) == b for any a, b.

#include <QJsonObject>
#include <QJsonValue>

// Differences of a file are outside input; nesting deeper than this, beyond
// any real Look, is not followed (the member is left as it is).
inline constexpr int maxJsonDiffDepth = 64;

QJsonObject jsonDiff(const QJsonObject &oldObject, const QJsonObject &newObject);
// One difference applied, member by member: the plain form of what the
// reader does. Many differences, or one of many members, are applied with
// JsonDiffChain, which builds each object changed once.
QJsonObject applyJsonDiff(const QJsonObject &object, const QJsonObject &diff);

// Deep equality with numbers compared by value.
bool jsonEqual(const QJsonValue &a, const QJsonValue &b);
