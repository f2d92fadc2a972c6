#pragma once
// How a menu command is named in the settings store and how a user's key
// replaces its built-in ones.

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

// The built-in keys of each command, all of them, recorded at start beside
// its "defaultShortcut" (the first of them).
inline constexpr const char *builtInKeysProperty = "builtInShortcuts";

// The keys a command answers to once the user chose `chosen` for it: all of
// its built-in keys when that is its built-in key, else the chosen key alone
// (none when the user cleared it). A second built-in key never outlives the
// user's choice.
QList<QKeySequence> chosenKeys(const QList<QKeySequence> &builtIn, const QKeySequence &chosen);

// The first key combination of a sequence.
QKeySequence firstKeyOnly(const QKeySequence &sequence);

} // namespace shortcutpaths
