#include "recipe/JsonMembers.h"

#include <algorithm>

QJsonObject jsonObjectOf(JsonMembers members)
{
    // Stable, so that of equal keys the last given is inserted last.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonObject object;
    for (auto &[key, value] : members)
        object.insert(key, std::move(value));
    return object;
}
