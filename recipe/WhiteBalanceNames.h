#pragma once
// The eight white-balance modes of a Look: the name stored in edits files
// and presets, the label of the white-balance controls and the identifier
// the decode is asked for.

#include <QString>

QString whiteBalanceName(int mode);  // empty outside 0..7
QString whiteBalanceLabel(int mode); // empty outside 0..7
QString whiteBalanceId(int mode);    // "film" outside 0..7

// The first mode whose name or label equals the text exactly; 0 when none.
int whiteBalanceFromName(const QString &text);
