/*
 * Writes the user's collections into the catalog database and takes the catalog's own changes back
 * into the store. sendToOrvik checks the catalog, has sendOrder list the collections with parents
 * first, and runs sendEntry for each inside one transaction. sendEntry compares both sides with
 * what they held at the last exchange (synced and syncedName) to tell who changed what. The store
 * is saved only after the commit; when a change or the commit fails, the database is rolled back
 * and the store reloaded, so that neither keeps half a send.
 */
#include "library/collections/Catalog.h"
#include "library/collections/Report.h"
#include "library/collections/Store.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace collections {
namespace {

QString catalogTimestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Returns 0 for a picture the catalog doesn't have and also when the query fails. The lookup must
// be prepared with the path as its one parameter.
qint64 photoIdForPath(QSqlQuery &lookup, const QString &path)
{
    lookup.bindValue(0, toCatalogPath(path));
    if (!lookup.exec() || !lookup.next())
        return 0;
    const qint64 id = lookup.value(0).toLongLong();
    // Ends the read so that it isn't left open during the writes that follow.
    lookup.finish();
    return id;
}

bool execChange(bool &failed, Report &report, QSqlQuery &statement)
{
    if (statement.exec())
        return true;
    failed = true;
    report.error =
        QStringLiteral("ORVIK's library could not be changed: %1").arg(statement.lastError().text());
    return false;
}

void markWithChildren(const QString &id, QSet<QString> &marked)
{
    // Also ends the recursion if the tree has a cycle.
    if (marked.contains(id))
        return;
    marked.insert(id);
    for (const Collection *child : children(id))
        markWithChildren(child->id, marked);
}

// Lists a parent before its children, as sendEntry needs the parent's catalog id. A group (kind 0)
// that isn't marked is left out of the order but still searched for marked entries.
void walkInOrder(const QString &parent, const QSet<QString> &marked, QStringList &order,
                 QSet<QString> &visited)
{
    for (const Collection *child : children(parent)) {
        if (visited.contains(child->id)) // a broken tree with a cycle
            continue;
        visited.insert(child->id);
        if (marked.contains(child->id)) {
            order << child->id;
            walkInOrder(child->id, marked, order, visited);
        } else if (child->kind == 0) {
            walkInOrder(child->id, marked, order, visited);
        }
    }
}

// An empty list means everything. Otherwise the chosen entries are sent with all below them and
// the groups above them: choosing B in group A, next to C, gives A, B and leaves C out.
QStringList sendOrder(const QStringList &ids)
{
    QSet<QString> marked;
    if (ids.isEmpty()) {
        for (const Collection &c : all())
            marked.insert(c.id);
    } else {
        for (const QString &id : ids)
            markWithChildren(id, marked);
        // The loop adds to marked, so it has to run over a copy.
        const QSet<QString> chosen = marked;
        for (const QString &id : chosen) {
            const Collection *c = find(id);
            QSet<QString> walked;
            // Climbs to the top, stopping at a missing parent or at one already walked, which a
            // cycle would bring round again.
            for (QString up = c ? c->parent : QString(); !up.isEmpty() && !walked.contains(up);) {
                walked.insert(up);
                marked.insert(up);
                const Collection *parent = find(up);
                if (!parent)
                    break;
                up = parent->parent;
            }
        }
    }
    QStringList order;
    QSet<QString> visited;
    walkInOrder(QString(), marked, order, visited);
    return order;
}

// One entry's part of the send; false once a change failed.
bool sendEntry(QSqlDatabase &db, QSqlQuery &lookup, Collection &entry, bool &failed, Report &report)
{
    // A typed NULL, kept for an entry at the top or one whose parent has no catalog id. A parent
    // created earlier in this send already has its id here.
    QVariant parentRef = QVariant(QMetaType::fromType<qint64>());
    if (!entry.parent.isEmpty())
        if (const Collection *parent = find(entry.parent); parent && parent->orvikId != 0)
            parentRef = QVariant::fromValue<qint64>(parent->orvikId);

    const bool wasLinked = entry.orvikId != 0;
    bool linked = false;
    bool changed = false;
    if (wasLinked) {
        QSqlQuery name(db);
        name.prepare(QStringLiteral("SELECT name FROM collections WHERE id = ?"));
        name.addBindValue(QVariant::fromValue<qint64>(entry.orvikId));
        if (name.exec() && name.next()) {
            linked = true;
            QString catalogName = name.value(0).toString();
            // A name unchanged here takes the catalog's. One changed only here is written to the
            // catalog. If both changed, neither is touched now, but syncedName takes the catalog's
            // name, so a later send sees just the local change and writes it.
            if (entry.name == entry.syncedName) {
                entry.name = catalogName;
            } else if (catalogName == entry.syncedName) {
                QSqlQuery update(db);
                update.prepare(QStringLiteral("UPDATE collections SET name = ? WHERE id = ?"));
                update.addBindValue(entry.name);
                update.addBindValue(QVariant::fromValue<qint64>(entry.orvikId));
                if (!execChange(failed, report, update))
                    return false;
                catalogName = entry.name;
                changed = true;
            }
            entry.syncedName = catalogName;
        } else {
            // No row came back for the id, so the link is forgotten and the entry is inserted anew
            // below. With synced empty, all its files then count as added.
            entry.orvikId = 0;
            entry.synced.clear();
            entry.syncedName = QString();
        }
    }
    if (!linked) {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO collections(parent_id, name, kind, query, created_at) "
                                      "VALUES (?, ?, ?, NULL, ?)"));
        insert.addBindValue(parentRef);
        insert.addBindValue(entry.name);
        insert.addBindValue(entry.kind == 0 ? 0 : 1);
        insert.addBindValue(catalogTimestamp());
        if (!execChange(failed, report, insert))
            return false;
        // The picture rows below and any children later in the order refer to this id.
        entry.orvikId = insert.lastInsertId().toLongLong();
        entry.syncedName = entry.name;
        ++report.created;
    }
    if (entry.kind == 0) {
        if (linked && changed)
            ++report.updated;
        return true;
    }

    // Files missing from synced were added here, and synced paths missing from files were removed
    // here. With synced a, b and files b, c, c is inserted and a deleted; a picture d that the
    // catalog gained by itself is left alone.
    const QSet<QString> syncedKeys = pathKeys(entry.synced);
    const QSet<QString> fileKeys = pathKeys(entry.files);
    int added = 0, removed = 0;
    for (const QString &path : entry.files) {
        if (syncedKeys.contains(pathKey(path)))
            continue;
        const qint64 photo = photoIdForPath(lookup, path);
        if (photo == 0) {
            ++report.notInCatalog;
            continue;
        }
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("INSERT OR IGNORE INTO collection_photos(collection_id, photo_id, added_at) "
                           "VALUES (?, ?, ?)"));
        insert.addBindValue(QVariant::fromValue<qint64>(entry.orvikId));
        insert.addBindValue(QVariant::fromValue<qint64>(photo));
        insert.addBindValue(catalogTimestamp());
        if (!execChange(failed, report, insert))
            return false;
        // A picture that was already in the collection is ignored by the insert and not counted.
        if (insert.numRowsAffected() > 0)
            ++added;
    }
    for (const QString &path : entry.synced) {
        if (fileKeys.contains(pathKey(path)))
            continue;
        const qint64 photo = photoIdForPath(lookup, path);
        // A picture the catalog doesn't know can't be in its collection, so there is nothing to
        // delete.
        if (photo == 0)
            continue;
        QSqlQuery remove(db);
        remove.prepare(
            QStringLiteral("DELETE FROM collection_photos WHERE collection_id = ? AND photo_id = ?"));
        remove.addBindValue(QVariant::fromValue<qint64>(entry.orvikId));
        remove.addBindValue(QVariant::fromValue<qint64>(photo));
        if (!execChange(failed, report, remove))
            return false;
        if (remove.numRowsAffected() > 0)
            ++removed;
    }
    QString readError;
    // Read after the writes above, so the list holds this send's changes as well as the catalog's
    // own. It becomes the base for the next comparison, and so must be what the catalog really
    // holds.
    if (const std::optional<QStringList> theirs = catalogMembers(db, entry.orvikId, &readError)) {
        entry.files = mergeMembers(entry.files, entry.synced, *theirs);
        entry.synced = *theirs;
    } else {
        // Keep both lists: a passing read failure must not take pictures out.
        report.notes << QStringLiteral("“%1”: its pictures could not be read back from ORVIK: %2")
                            .arg(entry.name, readError);
    }
    report.picturesAdded += added;
    report.picturesRemoved += removed;
    // An entry created in this send is counted in created alone.
    if (linked && (changed || added > 0 || removed > 0))
        ++report.updated;
    return true;
}

} // namespace

Report sendToOrvik(const QStringList &ids)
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
    const QStringList order = sendOrder(ids);
    const CatalogConnection connection = openCatalog(path, true);
    if (!connection.error.isEmpty()) {
        report.error = QStringLiteral("ORVIK's library could not be opened: %1").arg(connection.error);
        // The connection is closed on each way out from here on, also when opening failed.
        closeCatalog(connection);
        return report;
    }
    // Sending nothing to a database that is not a catalog would still bind
    // the store to it.
    if (const QString problem = catalogTablesProblem(QSqlDatabase::database(connection.name, false));
        !problem.isEmpty()) {
        report.error = problem;
        closeCatalog(connection);
        return report;
    }
    {
        // The handle and its queries live in a block of their own: Qt wants them gone before a
        // connection is removed.
        QSqlDatabase db = QSqlDatabase::database(connection.name, false);
        bindCatalog(path);
        bool failed = false;
        if (!db.transaction()) {
            report.error = QStringLiteral("ORVIK's library is busy; try again in a moment.");
            reload(); // the links bindCatalog dropped were never saved
        } else {
            QSqlQuery lookup(db);
            lookup.setForwardOnly(true);
            lookup.prepare(QStringLiteral("SELECT id FROM photos WHERE path = ? COLLATE NOCASE"));
            for (const QString &id : order) {
                // sendEntry changes the store's own entry in place, which is why a failed send has
                // to reload the store.
                Collection *entry = find(id);
                if (!entry || entry->kind == 2)
                    continue;
                if (!sendEntry(db, lookup, *entry, failed, report))
                    break;
            }
            // Ended before the commit or rollback, which a statement still reading could hinder.
            lookup.finish();
            if (failed) {
                db.rollback();
                // The entries may hold ids of rows that the rollback has just removed.
                reload();
            } else if (db.commit()) {
                if (report.created != 0 || report.updated != 0)
                    report.notes << QStringLiteral("ORVIK shows them the next time it lists its collections "
                                                   "(open ORVIK again if it is open now).");
                // Saved after the commit so that the store on disk never links to rows that were
                // not kept. If saving fails, the catalog's changes stay and the report only gains
                // a note.
                if (!save())
                    report.notes << saveError();
            } else {
                report.error =
                    QStringLiteral("ORVIK's library could not be changed: %1").arg(db.lastError().text());
                db.rollback();
                reload();
            }
        }
    }
    closeCatalog(connection);
    return report;
}

} // namespace collections
