#pragma once
// What the presets panel and menu mark: favourites by preset name, colour
// tags by group label (both in the settings store), and the order of groups.

#include "library/Preset.h"

#include <QColor>
#include <QStringList>

#include <vector>

namespace presets {

QStringList favoritePresets();
bool isFavoritePreset(const QString &name);
// Marking moves the name to the end of the list.
void setFavoritePreset(const QString &name, bool favorite);

// Invalid when the label has no tag.
QColor presetColor(const QString &groupLabel);
// An invalid colour removes the tag.
void setPresetColor(const QString &groupLabel, const QColor &color);

// The built-in groups in their intended order.
const QStringList &builtInGroupOrder();
// Group labels in display order: built-in groups, "Yours", user groups.
QStringList presetGroupOrder(const std::vector<Preset> &presets);

} // namespace presets
