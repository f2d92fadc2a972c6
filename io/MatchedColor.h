#pragma once
// The matched-colour fit kept beside a picture's quick preview (".match"),
// tied to the quick-preview key it was made for.

#include <QByteArray>
#include <QString>

#include <optional>

struct SavedMatchedColor {
    bool curveValid = false;
    float curve[20] = {};
    float matrix[9] = {}; // row by row
    double chromaTarget = 0;
};

// Writes the side file through a save file; an empty key writes nothing.
// Throws std::runtime_error when the file cannot be written whole (a folder
// that cannot be written, a full disk); any previous side file then stays.
void saveMatchedColor(const QString &picturePath, const QByteArray &key, const SavedMatchedColor &match);

// The record when the side file exists, is whole and was written for this key.
std::optional<SavedMatchedColor> loadMatchedColor(const QString &picturePath, const QByteArray &key);
