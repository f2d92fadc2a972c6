#include "recipe/JsonDiffChain.h"

#include "recipe/JsonDiff.h"
#include "recipe/JsonMembers.h"

namespace {

// The bytes an object holds at its own level: its keys and its values that
// are not objects or arrays (those are shared when it is copied).
qsizetype ownBytes(const QJsonObject &object)
{
    qsizetype bytes = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        bytes += 16 + it.key().size();
        if (it.value().isString())
            bytes += it.value().toString().size();
    }
    return bytes;
}

// From this many changed members on, an object is built anew.
constexpr size_t manyMembers = 32;

} // namespace

void JsonDiffChain::add(const QJsonObject &diff)
{
    add(members, diff, 0);
}

void JsonDiffChain::add(Members &members, const QJsonObject &diff, int depth)
{
    // In the key order applyJsonDiff takes, so that a difference naming a
    // member more than once acts the same.
    for (auto it = diff.begin(); it != diff.end(); ++it) {
        const QString key = it.key();
        if (key.isEmpty())
            continue;
        const QString name = key.mid(1);
        switch (key.at(0).unicode()) {
        case '-':
            members[name] = Member{Member::Remove, {}, false, {}};
            break;
        case '=':
            members[name] = Member{Member::Set, it.value(), false, {}};
            break;
        case '>': {
            if (depth >= maxJsonDiffDepth)
                break;
            Member &m = members[name];
            if (m.kind == Member::Remove)
                m = Member{Member::Set, QJsonObject{}, true, {}};
            else if (m.kind == Member::Set)
                m.merged = true;
            add(m.inner, it.value().toObject(), depth + 1);
            break;
        }
        default:
            break;
        }
    }
}

QJsonObject JsonDiffChain::applyTo(const QJsonObject &object, qsizetype *copied) const
{
    return apply(object, members, copied);
}

QJsonObject JsonDiffChain::apply(QJsonObject object, const Members &members, qsizetype *copied)
{
    if (members.empty())
        return object;
    if (copied)
        *copied += ownBytes(object);
    // What the member becomes, from its value in `object` (undefined when
    // it has none); undefined when it goes.
    const auto changed = [copied](const QJsonValue &old, const Member &m) -> QJsonValue {
        switch (m.kind) {
        case Member::Remove:
            return QJsonValue::Undefined;
        case Member::Set:
            return m.merged ? QJsonValue(apply(m.value.toObject(), m.inner, copied)) : m.value;
        case Member::Merge:
            break;
        }
        return apply(old.toObject(), m.inner, copied);
    };
    // A few members change the object in place; many build it anew in one
    // pass, as inserting each would shift the keys after it.
    if (members.size() < manyMembers) {
        for (const auto &[name, m] : members) {
            const QJsonValue value = changed(object.value(name), m);
            if (value.isUndefined())
                object.remove(name);
            else
                object.insert(name, value);
        }
        return object;
    }
    JsonMembers all;
    all.reserve(size_t(object.size()) + members.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        const auto m = members.find(key);
        QJsonValue value = m == members.end() ? it.value() : changed(it.value(), m->second);
        if (!value.isUndefined())
            all.emplace_back(key, std::move(value));
    }
    for (const auto &[name, m] : members) {
        if (object.contains(name))
            continue;
        QJsonValue value = changed(QJsonValue::Undefined, m);
        if (!value.isUndefined())
            all.emplace_back(name, std::move(value));
    }
    return jsonObjectOf(std::move(all));
}
