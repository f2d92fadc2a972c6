/*
 * Each group is one filtered pass over the whole preset list, so names keep list order and the
 * groups follow the order of the addGroup calls.
 */
#include "net/PresetGroups.h"

#include <QJsonObject>

#include <functional>

namespace controllink {

QJsonArray presetGroups(const QList<PresetEntry> &presets, const QStringList &groupFolders)
{
    QJsonArray groups;
    const auto addGroup = [&](const QString &name, const std::function<bool(const PresetEntry &)> &member) {
        QJsonArray names;
        for (const PresetEntry &preset : presets)
            if (member(preset))
                names.append(preset.name);
        if (!names.isEmpty())
            groups.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("presets"), names}});
    };
    addGroup(QStringLiteral("Halvex"), [](const PresetEntry &p) { return p.builtIn; });
    addGroup(QStringLiteral("Yours"), [](const PresetEntry &p) { return !p.builtIn && p.group.isEmpty(); });
    // Built-in presets are left out even when their group names this folder, so a preset is listed
    // twice only if groupFolders repeats a folder.
    for (const QString &folder : groupFolders)
        addGroup(folder, [&](const PresetEntry &p) { return !p.builtIn && p.group == folder; });
    return groups;
}

} // namespace controllink
