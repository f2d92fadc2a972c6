#pragma once
// The float lists of the stock files and the pack: a JSON array read as
// floats, an entry that is not a number read as 0, anything but an array as
// an empty list.

#include <QJsonArray>
#include <QJsonValue>

#include <vector>

namespace filmjson {

inline std::vector<float> floatsOf(const QJsonValue &v)
{
    std::vector<float> out;
    if (!v.isArray())
        return out;
    const QJsonArray a = v.toArray();
    out.reserve(std::size_t(a.size()));
    for (const QJsonValue &e : a)
        out.push_back(e.isDouble() ? float(e.toDouble()) : 0.0f);
    return out;
}

} // namespace filmjson
