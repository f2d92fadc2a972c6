#pragma once
// The pictures of many smart collections from one sorted pass over the photo
// table, instead of a scan and a sort of the whole table for each of them: a
// catalog of a hundred thousand photos with twenty smart collections is read
// once rather than twenty times.

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

class QSqlDatabase;

namespace collections {

// A smart collection's condition on p and its binds (see smartCollectionSql).
struct SmartCondition {
    QString condition;
    QVariantList binds;
};

// For each condition the list that "SELECT p.path FROM photos p WHERE
// <condition> AND p.missing = 0 ORDER BY p.sort_date, p.path", read through
// readPicturePaths, gives. Nothing when the pass fails in any way: the caller
// then runs the conditions one at a time, so that a failure names its own
// collection.
std::optional<std::vector<QStringList>> smartPicturesInOnePass(QSqlDatabase &database,
                                                               const std::vector<SmartCondition> &conditions);

} // namespace collections
