#pragma once
// The "presets" answer of the control link: the preset list in groups.

#include "net/ControlLinkViews.h"

#include <QJsonArray>

namespace controllink {

// "Halvex" (every built-in preset), "Yours" (user presets outside any group),
// then one group per user group folder in the order given; each
// {"name": ..., "presets": [names in list order]}. Empty groups are left out,
// and so are user presets whose group is not among groupFolders.
QJsonArray presetGroups(const QList<PresetEntry> &presets, const QStringList &groupFolders);

} // namespace controllink
