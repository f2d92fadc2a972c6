#pragma once
// A JSON object built from all its members at once. QJsonObject keeps its
// keys sorted and shifts every key after the one it inserts, so an object
// of many keys built one insert at a time in another order costs the square
// of its size; put in in key order, each key goes on at the end.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

using JsonMembers = std::vector<std::pair<QString, QJsonValue>>;

// The object holding `members`; of a key given more than once, the last.
QJsonObject jsonObjectOf(JsonMembers members);
