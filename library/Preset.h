#pragma once
// A preset: a named Look, whole or reduced to some recipe parts, kept as one
// JSON file in a preset library folder.

#include "recipe/Look.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace presets {

struct Preset {
    QString name;
    Look look;
    bool builtIn = false;   // set when the built-in and user lists are merged
    QStringList parts;      // recipe part ids; empty: the whole look
    QJsonObject recipeJson; // the file's "recipe" object as read
    QString group;          // the group folder the file lies in
    QString category;       // the file's own group label, overriding the folder

    // 1: leaves the picture without film, 0: with film, -1: untouched.
    int noFilm() const;
    bool suits(bool noFilm) const;
    // The label of the group the preset is listed under.
    QString groupLabel() const;
};

// What the presets list says when no preset suits the edit mode: "No presets
// yet" when there are none at all, else how many wait in the other mode.
QString noSuitingPresetsText(const std::vector<Preset> &all, bool noFilm);

// The preset a file holds, with this group; none for anything else.
std::optional<Preset> readPresetFile(const QString &path, const QString &group);
// The object written for a preset: its look without what belongs to one
// picture (masks, gradients, spots, frame geometry).
QJsonObject presetFileJson(const Preset &preset);
// The file name of a new preset file: path and reserved characters made
// "-", a leading dot made "_".
QString presetFileName(const QString &name);
// The folder name of a group; empty for the library's top folder.
QString presetGroupFolderName(const QString &group);

} // namespace presets
