#pragma once
// What the metadata editor and the metadata form share: the values several
// pictures have in common, list text split into items, the choices of the
// rating and label rows, the GPS check, and completion of the item after the
// last comma of a list row.

#include "library/Facts.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

class QCompleter;
class QLineEdit;

namespace metadatarows {

struct Shared {
    QStringList values; // empty when mixed
    bool mixed = false;
};
// The key's values when every picture has the same (same order and case).
Shared commonValues(const std::vector<library::Facts> &facts, const QString &key);

// Items of list text: split at commas, trimmed, blanks dropped; with
// `distinct`, later items equal ignoring case to an earlier one are dropped.
QStringList listItems(const QString &text, bool distinct);
// "Paris, lo" with "London" picked gives "Paris, London, ".
QString completedListText(const QString &text, const QString &suggestion);
// Two numbers in range (|latitude| ≤ 90, |longitude| ≤ 180) before and after the first comma.
bool gpsTextValid(const QString &text);

// (shown text, value) of the rating and label choices.
QList<QPair<QString, QString>> ratingChoices();
QList<QPair<QString, QString>> labelChoices();

// Completion of the item after the last comma; the completer stays unattached.
void attachListCompleter(QLineEdit *edit, QCompleter *completer);

} // namespace metadatarows
