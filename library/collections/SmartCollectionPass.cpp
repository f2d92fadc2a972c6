#include "library/collections/SmartCollectionPass.h"

#include "library/collections/Catalog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <bit>

namespace collections {
namespace {

// Conditions whose truth one integer column carries as bits, kept clear of
// the sign bit.
constexpr qsizetype kBitsPerColumn = 62;

} // namespace

std::optional<std::vector<QStringList>> smartPicturesInOnePass(QSqlDatabase &database,
                                                               const std::vector<SmartCondition> &conditions)
{
    const qsizetype count = qsizetype(conditions.size());
    const qsizetype columns = (count + kBitsPerColumn - 1) / kBitsPerColumn;
    // Every photo that is not missing, with one bit per condition that holds
    // for it, in the order of the single queries, leaving out photos that no
    // condition takes. CASE WHEN takes a row exactly when WHERE would: a
    // condition that is NULL or false leaves it out. Rows that tie on both
    // sort columns have the same path, so the lists keep the single queries'
    // order. LIMIT -1 keeps SQLite from merging the inner query into the
    // outer one, which would work out every condition twice.
    QString inner = QStringLiteral("SELECT p.sort_date AS d, p.path AS path");
    QStringList outer, taken;
    QVariantList binds;
    for (qsizetype column = 0; column < columns; ++column) {
        QStringList terms;
        const qsizetype end = std::min(count, (column + 1) * kBitsPerColumn);
        for (qsizetype i = column * kBitsPerColumn; i < end; ++i) {
            const SmartCondition &c = conditions[size_t(i)];
            terms << QStringLiteral("(CASE WHEN (%1) THEN %2 ELSE 0 END)")
                         .arg(c.condition, QString::number(qint64(1) << (i % kBitsPerColumn)));
            binds += c.binds; // placeholders and binds both in condition order
        }
        const QString name = QStringLiteral("f%1").arg(column);
        inner += QStringLiteral(", %1 AS %2").arg(terms.join(QLatin1String(" + ")), name);
        outer << name;
        taken << name + QStringLiteral(" <> 0");
    }
    const QString sql = QStringLiteral("SELECT path, %1 FROM (%2 FROM photos p WHERE p.missing = 0 LIMIT -1) "
                                       "WHERE %3 ORDER BY d, path")
                            .arg(outer.join(','), inner, taken.join(QLatin1String(" OR ")));

    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return std::nullopt;
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec())
        return std::nullopt;
    std::vector<QStringList> pictures(static_cast<size_t>(count));
    std::vector<quint64> bits(static_cast<size_t>(columns));
    while (query.next()) {
        bool any = false;
        for (qsizetype column = 0; column < columns; ++column) {
            bits[size_t(column)] = quint64(query.value(int(column) + 1).toLongLong());
            any = any || bits[size_t(column)] != 0;
        }
        if (!any)
            continue;
        const QString path = picturePathOf(query.value(0).toString());
        if (path.isNull())
            continue;
        for (qsizetype column = 0; column < columns; ++column)
            for (quint64 set = bits[size_t(column)]; set != 0; set &= set - 1)
                if (const qsizetype i = column * kBitsPerColumn + std::countr_zero(set); i < count)
                    pictures[size_t(i)] << path;
    }
    if (query.lastError().isValid()) // a row read that failed half-way
        return std::nullopt;
    return pictures;
}

} // namespace collections
