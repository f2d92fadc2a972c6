/*
 * Brings the catalog's collections into the own store and reports what changed. All catalog rows
 * are read first; smart rows are translated to SQL and, where possible, answered in one shared
 * pass. Each row then creates a collection or updates the one linked by orvikId, using the name
 * and pictures of the last exchange to tell changes made here from changes made there. Parents are
 * set in a second pass, links to vanished rows are cut, and the store is saved at the end.
 */
#include "library/collections/Catalog.h"
#include "library/collections/CatalogSql.h"
#include "library/collections/Report.h"
#include "library/collections/SmartCollectionPass.h"
#include "library/collections/Store.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace collections {
namespace {

struct CatalogRow {
    qint64 id = 0;
    qint64 parentId = 0;
    QString name;
    QString query;
    int kind = 1;
};

// Any catalog kind other than 0 and 2 is treated as a plain picture list.
int ownKind(int catalogKind)
{
    return catalogKind == 0 ? 0 : catalogKind == 2 ? 2 : 1;
}

int countMissing(const QSet<QString> &keys, const QSet<QString> &in)
{
    int n = 0;
    for (const QString &k : keys)
        if (!in.contains(k))
            ++n;
    return n;
}

// The index holds positions, not pointers, so it stays right while the import appends to the
// store. Don't keep the returned pointer past an append, which may move the collections.
Collection *byId(const QHash<QString, qsizetype> &index, const QString &id)
{
    const auto found = index.constFind(id);
    return found == index.constEnd() ? nullptr : &all()[*found];
}

// A smart row's rules as SQL, worked out before any collection is read so
// that every translated condition can share one pass over the photo table.
struct SmartRow {
    QJsonObject spec;
    // Missing in two cases: the rules text could not be read, and then unreadable is set, or it
    // could not be translated, and then the builder may hold a reason.
    std::optional<QString> condition;
    // Holds the values for the condition's placeholders, so it has to stay with the condition.
    SqlBuilder builder;
    QString unreadable; // why the rules text could not be read, when it could not
};

SmartRow translated(const CatalogRow &row)
{
    SmartRow smart;
    QJsonParseError error;
    const QJsonDocument rules = QJsonDocument::fromJson(row.query.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        smart.unreadable = QStringLiteral("%1 at character %2").arg(error.errorString()).arg(error.offset);
        return smart;
    }
    if (!rules.isObject()) {
        smart.unreadable = QStringLiteral("they are not a JSON object");
        return smart;
    }
    smart.spec = rules.object();
    smart.condition = smartCollectionSql(smart.builder, smart.spec);
    return smart;
}

// The pictures of every translated smart row, in row order, from one pass
// when there are several; empty when there are fewer or the pass failed.
std::vector<std::optional<QStringList>> sharedSmartPictures(QSqlDatabase &db,
                                                            const std::vector<std::optional<SmartRow>> &smart)
{
    std::vector<SmartCondition> conditions;
    for (const std::optional<SmartRow> &s : smart)
        if (s && s->condition)
            conditions.push_back({*s->condition, s->builder.binds});
    std::vector<std::optional<QStringList>> out(smart.size());
    // A single condition gains nothing from sharing; its empty entry sends rowPictures to a query
    // of its own.
    if (conditions.size() < 2)
        return out;
    std::optional<std::vector<QStringList>> lists = smartPicturesInOnePass(db, conditions);
    // Empty entries after a failed pass make every row run its own query, so one bad condition
    // leaves out only its own row.
    if (!lists)
        return out;
    // The lists follow the conditions, not the rows. For a plain row, smart A, an untranslated one
    // and smart B, list 0 goes to place 1 and list 1 to place 3.
    size_t next = 0;
    for (size_t i = 0; i < smart.size(); ++i)
        if (smart[i] && smart[i]->condition)
            out[i] = std::move((*lists)[next++]);
    return out;
}

// The pictures of one row; nothing when the row is left out (with a note).
// A smart row's list comes from the shared pass when that gave one.
std::optional<QStringList> rowPictures(QSqlDatabase &db, const CatalogRow &row, const SmartRow *smart,
                                       std::optional<QStringList> shared, QString &rule, Report &report)
{
    if (ownKind(row.kind) == 1) {
        QString error;
        std::optional<QStringList> members = catalogMembers(db, row.id, &error);
        if (!members)
            report.notes << QStringLiteral("“%1” left out: %2").arg(row.name, error);
        return members;
    }
    // An empty list, unlike nothing, lets a row without pictures of its own still be created or
    // updated.
    if (row.kind != 2 || !smart)
        return QStringList();
    if (!smart->unreadable.isEmpty()) {
        report.notes << QStringLiteral("“%1” left out: its rules could not be read (%2).")
                            .arg(row.name, smart->unreadable);
        return std::nullopt;
    }
    if (!smart->condition) {
        const QString &reason = smart->builder.reason;
        report.notes << QStringLiteral("“%1” left out: %2, which only ORVIK can search.")
                            .arg(row.name, reason.isEmpty() ? QStringLiteral("its rules") : reason);
        return std::nullopt;
    }
    if (shared) {
        rule = describeRules(smart->spec);
        return shared;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString sql =
        QStringLiteral("SELECT p.path FROM photos p WHERE %1 AND p.missing = 0 ORDER BY p.sort_date, p.path")
            .arg(*smart->condition);
    bool ok = query.prepare(sql);
    if (ok) {
        // Values are added in the order they were bound, which is the order of the placeholders.
        for (const QVariant &value : smart->builder.binds)
            query.addBindValue(value);
        ok = query.exec();
    }
    QStringList pictures;
    if (ok) {
        pictures = readPicturePaths(query);
        ok = !query.lastError().isValid(); // a row read that failed half-way
    }
    if (!ok) {
        report.notes << QStringLiteral("“%1” left out: %2").arg(row.name, query.lastError().text());
        return std::nullopt;
    }
    rule = describeRules(smart->spec);
    return pictures;
}

} // namespace

Report importFromOrvik()
{
    load();
    Report report;
    const QString path = catalogPath();
    if (path.isEmpty()) {
        report.error = catalogNotFoundText();
        return report;
    }
    if (const QString problem = catalogFileProblem(path); !problem.isEmpty()) {
        report.error = problem;
        return report;
    }
    const CatalogConnection connection = openCatalog(path, false);
    if (!connection.error.isEmpty()) {
        report.error = QStringLiteral("ORVIK's library could not be read: %1").arg(connection.error);
        // A failed open has still registered the connection name.
        closeCatalog(connection);
        return report;
    }
    {
        // The block around this handle ends before closeCatalog, which needs every handle and
        // query on the connection gone.
        QSqlDatabase db = QSqlDatabase::database(connection.name, false);
        std::vector<CatalogRow> rows;
        {
            // The rows are copied out and this query ends before the queries for pictures start.
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT id, parent_id, name, kind, query FROM collections "
                                           "ORDER BY sort_order, name"))) {
                report.error =
                    QStringLiteral("ORVIK's collections could not be read: %1").arg(query.lastError().text());
            } else {
                while (query.next()) {
                    CatalogRow row;
                    row.id = query.value(0).toLongLong();
                    // 0 stands for no parent, as it stands for no link in orvikId.
                    row.parentId = query.value(1).isNull() ? 0 : query.value(1).toLongLong();
                    row.name = query.value(2).toString();
                    row.kind = query.value(3).toInt();
                    if (row.kind == 2)
                        row.query = query.value(4).toString();
                    rows.push_back(std::move(row));
                }
            }
        }
        if (report.error.isEmpty())
            bindCatalog(path); // only once the catalog could be read: a failed import keeps every link

        QHash<QString, qsizetype> index; // own id to its place in the store
        // Catalog id to own id, for linked collections; rows created below join it.
        QHash<qint64, QString> links;
        QSet<qint64> seen;
        if (report.error.isEmpty()) {
            for (qsizetype i = 0; i < qsizetype(all().size()); ++i) {
                const Collection &c = all()[i];
                index.insert(c.id, i);
                if (c.orvikId != 0)
                    links.insert(c.orvikId, c.id);
            }
            std::vector<std::optional<SmartRow>> smart(rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].kind == 2)
                    smart[i] = translated(rows[i]);
            std::vector<std::optional<QStringList>> shared = sharedSmartPictures(db, smart);
            for (size_t i = 0; i < rows.size(); ++i) {
                const CatalogRow &row = rows[i];
                // Noted before the row can be left out, so that a row with unreadable rules is not
                // taken for one deleted from the catalog.
                seen.insert(row.id);
                QString rule;
                const std::optional<QStringList> pictures =
                    rowPictures(db, row, smart[i] ? &*smart[i] : nullptr, std::move(shared[i]), rule, report);
                // A linked collection keeps its pictures, name and last exchange when its row is
                // left out.
                if (!pictures)
                    continue;
                const int kind = ownKind(row.kind);
                Collection *own = links.contains(row.id) ? byId(index, links.value(row.id)) : nullptr;
                if (!own) {
                    Collection c;
                    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    c.name = row.name;
                    c.kind = kind;
                    c.files = *pictures;
                    // The same list serves as the base for the next merge.
                    c.synced = *pictures;
                    c.orvikId = row.id;
                    c.syncedName = row.name;
                    c.rule = rule;
                    // The size before the append is the position the new collection will get.
                    index.insert(c.id, qsizetype(all().size()));
                    links.insert(row.id, c.id);
                    all().push_back(std::move(c));
                    ++report.created;
                    report.picturesAdded += int(pictures->size());
                    continue;
                }
                bool changed = false;
                // A rename in the catalog is followed only if the name was not changed here: with
                // "Trip" on both sides last time, "Trip 2" replaces "Trip" but not "My trip".
                if (own->name == own->syncedName && own->name != row.name) {
                    own->name = row.name;
                    changed = true;
                }
                own->syncedName = row.name;
                // With a smart collection on either side the catalog's list replaces the own one
                // without a merge. This also covers a row that changed between smart and plain,
                // whose kind and rule are then renewed.
                if (row.kind == 2 || own->kind == 2) {
                    // Compared as sets of keys, so a different order alone neither counts as a
                    // change nor replaces the list.
                    if (pathKeys(own->files) != pathKeys(*pictures)) {
                        own->files = *pictures;
                        changed = true;
                    }
                    own->kind = kind;
                    own->rule = rule;
                    own->synced = *pictures;
                } else if (kind == 1) {
                    const QStringList merged = mergeMembers(own->files, own->synced, *pictures);
                    // Both sets are taken before the merged list replaces the files, as the counts
                    // need the old state.
                    const QSet<QString> before = pathKeys(own->files), after = pathKeys(merged);
                    const int added = countMissing(after, before), removed = countMissing(before, after);
                    report.picturesAdded += added;
                    report.picturesRemoved += removed;
                    if (before != after)
                        changed = true;
                    own->files = merged;
                    // The base becomes the catalog's list, not the merged one. With mine {a, x},
                    // base {a} and theirs {a, b}, the files become {a, x, b} and the base {a, b};
                    // x stays outside the base, so the next merge still sees it as added here and
                    // keeps it.
                    own->synced = *pictures;
                }
                if (changed)
                    ++report.updated;
            }
            // Needs a pass of its own because a parent may come later in the sort order than its
            // child, and only now does every created row have a link.
            for (const CatalogRow &row : rows) {
                Collection *own = links.contains(row.id) ? byId(index, links.value(row.id)) : nullptr;
                if (!own)
                    continue;
                const QString target =
                    row.parentId != 0 && links.contains(row.parentId) ? links.value(row.parentId) : QString();
                // A parent chosen here stays as long as it exists in the store; the catalog's
                // parent only fills a gap.
                if (own->parent.isEmpty() || !index.contains(own->parent))
                    own->parent = target;
            }
            for (Collection &c : all()) {
                if (c.orvikId == 0 || seen.contains(c.orvikId))
                    continue;
                report.notes << QStringLiteral("“%1” is no longer in ORVIK; kept here.").arg(c.name);
                c.orvikId = 0;
                // With the link gone the old base means nothing, so it is cleared while the
                // pictures stay.
                c.synced.clear();
                c.syncedName = QString();
            }
            // The store is written once, after all rows; a failed save becomes a note, and the
            // counts are still returned.
            if (!save())
                report.notes << saveError();
        }
    }
    closeCatalog(connection);
    return report;
}

} // namespace collections
