#include "recipe/JsonDiffChain.h"

#include "recipe/JsonDiff.h"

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
    for (const auto &[name, m] : members) {
        switch (m.kind) {
        case Member::Remove:
            object.remove(name);
            break;
        case Member::Set:
            object.insert(name, m.merged ? apply(m.value.toObject(), m.inner, copied) : m.value);
            break;
        case Member::Merge:
            object.insert(name, apply(object.value(name).toObject(), m.inner, copied));
            break;
        }
    }
    return object;
}
