/*
 * Finds what changed between two JSON objects and replays such a difference on an object. jsonDiff
 * leaves out members that jsonEqual finds unchanged, recurses where both sides hold objects, and
 * gathers the rest for jsonObjectOf to build. applyJsonDiff hands over to applyAt, which edits a
 * copy and follows nested differences while counting depth.
 */
#include "recipe/JsonDiff.h"

#include "recipe/JsonMembers.h"

#include <QJsonArray>

namespace {

QJsonObject applyAt(const QJsonObject &object, const QJsonObject &diff, int depth)
{
    QJsonObject result = object;
    // Keys come in sorted order, and '-' sorts before '=' and '=' before '>'. A difference holding
    // both "-a" and "=a" therefore removes a first and then sets it.
    for (auto it = diff.begin(); it != diff.end(); ++it) {
        const QString key = it.key();
        if (key.isEmpty())
            continue;
        const QString name = key.mid(1);
        switch (key.at(0).unicode()) {
        case '-':
            result.remove(name);
            break;
        case '=':
            result.insert(name, it.value());
            break;
        case '>':
            // A member that is missing or no object reads as an empty object, so the nested
            // difference then builds it from nothing.
            if (depth < maxJsonDiffDepth)
                result.insert(name, applyAt(result.value(name).toObject(), it.value().toObject(), depth + 1));
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

bool jsonEqual(const QJsonValue &a, const QJsonValue &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Double:
        return a.toDouble() == b.toDouble();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!jsonEqual(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        // With equal sizes, finding each key of x in y proves the key sets equal, so y needs no
        // pass of its own.
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !jsonEqual(it.value(), other.value()))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

// From {"a":1,"b":{"c":2},"d":3} to {"a":1,"b":{"c":4}} the result is {">b":{"=c":4},"-d":true}.
QJsonObject jsonDiff(const QJsonObject &oldObject, const QJsonObject &newObject)
{
    JsonMembers diff;
    for (auto it = newObject.begin(); it != newObject.end(); ++it) {
        const auto old = oldObject.constFind(it.key());
        if (old != oldObject.constEnd() && jsonEqual(old.value(), it.value()))
            continue;
        if (old != oldObject.constEnd() && old.value().isObject() && it.value().isObject())
            diff.emplace_back('>' + it.key(), jsonDiff(old.value().toObject(), it.value().toObject()));
        else
            diff.emplace_back('=' + it.key(), it.value());
    }
    // The value true only fills the place; applyAt looks at the key alone when removing.
    for (auto it = oldObject.begin(); it != oldObject.end(); ++it)
        if (!newObject.contains(it.key()))
            diff.emplace_back('-' + it.key(), true);
    return jsonObjectOf(std::move(diff));
}

QJsonObject applyJsonDiff(const QJsonObject &object, const QJsonObject &diff)
{
    return applyAt(object, diff, 0);
}
