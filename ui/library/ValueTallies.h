#pragma once
// What the pictures of the strip hold, counted for the filter rule bar's
// value pickers and keyword tree, and for the metadata editor's
// suggestions. Widget-free; the tally read runs on a pool thread.

#include "library/Facts.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tally {

struct ValueCount {
    QString value;
    int count = 0;
    bool operator==(const ValueCount &) const = default;
};
using Tallies = QHash<QString, QList<ValueCount>>;

// Counts the trimmed value under the key; blanks count nothing.
void tallyValue(QHash<QString, QMap<QString, int>> &counts, const QString &key, const QString &value);
// The running lower-case prefixes of a keyword path ("|animals", "|animals|dog").
QStringList branchKeys(const QString &path);
// The counts of every tally key for these pictures; `known` is used before
// the facts cache. Each key's values by count, then case-blind by value.
Tallies tallyPictures(const QStringList &paths, const QHash<QString, library::Facts> &known);
// The strip's loaded facts as suggestions per metadata key, most used first.
QHash<QString, QStringList> knownValues(const QHash<QString, library::Facts> &facts);

} // namespace tally
