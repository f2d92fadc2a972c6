#pragma once
// How a menu command is named in the settings store and how a user's key
// replaces its built-in one.

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>

namespace shortcutpaths {

// An action's text with every "&" and "…" removed, trimmed.
QString plainActionText(const QString &text);

// Commands whose text changes with the document (Undo and Redo name their
// step) carry their stable text in this property; their path is made of it.
inline constexpr const char *stableTextProperty = "commandText";
QString commandText(const QAction *action);

// The keys with the first one replaced (none: removed); the others stay.
QList<QKeySequence> replacePrimary(const QList<QKeySequence> &keys, const QKeySequence &primary);

// The first key combination of a sequence.
QKeySequence firstKeyOnly(const QKeySequence &sequence);

} // namespace shortcutpaths
