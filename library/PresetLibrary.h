#pragma once
// One folder of preset files: presets in the top folder and in one level of
// group subfolders. Every call reads the folder afresh; only the parse of a
// file whose bytes are unchanged is reused (readPresetFile).

#include "library/Preset.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace presets {

class PresetLibrary {
public:
    explicit PresetLibrary(QString folder);

    // HALVEX_PRESETS_DIR when set, else "Presets" in the app data folder.
    static QString defaultFolder();

    // Every "*.json" file of the top folder, then of each group: its path and
    // the preset it holds, if any.
    std::vector<std::pair<QString, std::optional<Preset>>> scan() const;
    // The group folders, in numeric, case-blind locale order.
    QStringList groups() const;
    // The presets sorted by name, the first of each exact name only.
    std::vector<Preset> presets() const;

    // Writes the preset into its group's folder, replacing its earlier file.
    // A new file whose name another file already takes gets " 2", " 3", ...
    void save(const Preset &preset) const;
    // Moves the file of the named preset into the group's folder.
    void moveToGroup(const QString &name, const QString &group) const;
    // Moves every file of the named preset to the Trash; never deletes.
    void remove(const QString &name) const;
    // The folder, made when missing.
    QString folder() const;

private:
    QString groupFolder(const QString &group) const;

    QString folder_;
};

} // namespace presets
