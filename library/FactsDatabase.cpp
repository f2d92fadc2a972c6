#include "library/FactsDatabase.h"

#include "library/FactsReader.h"
#include "platform/WorkerPool.h"
#include "readers/XmpPacket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadStorage>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <vector>

namespace library {

namespace {

const QString selectRow = QStringLiteral("SELECT stamp, data FROM facts WHERE path = ?");
const QString storeRow = QStringLiteral("INSERT OR REPLACE INTO facts (path, stamp, data) VALUES (?, ?, ?)");

std::atomic<int> connectionCounter{0};

// The thread's connection name; the connection goes when the thread ends.
struct ThreadConnection {
    QString name;
    ~ThreadConnection()
    {
        if (name.isEmpty() || !QCoreApplication::instance())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

QThreadStorage<ThreadConnection *> threadConnection;

int teamSize(int items)
{
    return std::min(items, std::clamp(workers::poolSize(), 2, 8));
}

Facts storedFacts(const QByteArray &data, const QString &currentStamp)
{
    Facts facts = factsFromJson(QJsonDocument::fromJson(data).object());
    facts.stamp = currentStamp;
    return facts;
}

QByteArray compactJson(const Facts &facts)
{
    return QJsonDocument(factsToJson(facts)).toJson(QJsonDocument::Compact);
}

} // namespace

QString stamp(const QString &path)
{
    const QFileInfo file(path);
    QString text = QStringLiteral("4|%1|%2")
                       .arg(file.exists() ? file.size() : 0)
                       .arg(file.lastModified().toMSecsSinceEpoch());
    // Every candidate the readers look at, in their order: a sidecar the
    // reader would use can never change without changing the stamp.
    for (const QString &sidecar : xmp::xmpSidecarCandidates(path)) {
        const QFileInfo info(sidecar);
        if (info.exists())
            text += QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    return text;
}

QSqlDatabase database()
{
    if (!threadConnection.hasLocalData())
        threadConnection.setLocalData(new ThreadConnection);
    ThreadConnection *own = threadConnection.localData();
    if (!own->name.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(own->name, false);
        if (!db.isOpen())
            db.open();
        return db;
    }
    own->name = QStringLiteral("library-%1").arg(++connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), own->name);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    db.setDatabaseName(folder + QStringLiteral("/library.db"));
    if (db.open()) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA busy_timeout=3000"));
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS facts (path TEXT PRIMARY KEY, stamp TEXT NOT NULL, "
                              "data TEXT NOT NULL)"));
    }
    return db;
}

Facts factsFor(const QString &path)
{
    const QString current = stamp(path);
    QSqlDatabase db = database();
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.prepare(selectRow);
        q.addBindValue(path);
        if (q.exec() && q.next() && q.value(0).toString() == current)
            return storedFacts(q.value(1).toByteArray(), current);
    }
    Facts facts = readFacts(path);
    facts.stamp = current;
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.prepare(storeRow);
        q.addBindValue(path);
        q.addBindValue(current);
        q.addBindValue(QString::fromUtf8(compactJson(facts)));
        q.exec();
    }
    return facts;
}

QHash<QString, Facts> loadFacts(const QList<QString> &paths, const std::function<void(int, int)> &progress)
{
    QHash<QString, Facts> result;
    const int n = int(paths.size());
    if (n == 0)
        return result;

    std::vector<QString> stamps(n);
    workers::forPieces(n, n, teamSize(n), [&](int first, int last) {
        for (int i = first; i < last; ++i)
            stamps[i] = stamp(paths[i]);
    });

    std::vector<int> misses;
    QSqlDatabase db = database();
    if (db.isOpen()) {
        db.transaction();
        QSqlQuery q(db);
        q.prepare(selectRow);
        for (int i = 0; i < n; ++i) {
            q.addBindValue(paths[i]);
            if (q.exec() && q.next() && q.value(0).toString() == stamps[i])
                result.insert(paths[i], storedFacts(q.value(1).toByteArray(), stamps[i]));
            else
                misses.push_back(i);
            q.finish();
        }
        db.commit();
    } else {
        for (int i = 0; i < n; ++i)
            misses.push_back(i);
    }

    const int m = int(misses.size());
    if (progress)
        progress(n - m, n);
    if (m == 0)
        return result;

    std::vector<Facts> read(m);
    std::atomic<int> finished{0};
    workers::forPieces(m, m, teamSize(m), [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            read[k] = readFacts(paths[misses[k]]);
            read[k].stamp = stamps[misses[k]];
            const int done = ++finished;
            if (progress && done % 50 == 0)
                progress(done + n - m, n);
        }
    });

    if (db.isOpen()) {
        db.transaction();
        QSqlQuery q(db);
        q.prepare(storeRow);
        for (int k = 0; k < m; ++k) {
            q.addBindValue(paths[misses[k]]);
            q.addBindValue(read[k].stamp);
            q.addBindValue(QString::fromUtf8(compactJson(read[k])));
            q.exec();
        }
        db.commit();
    }
    for (int k = 0; k < m; ++k)
        result.insert(paths[misses[k]], std::move(read[k]));
    return result;
}

void forgetMissingFacts(const QString &folder)
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    QSqlQuery q(db);
    // substr rather than LIKE: paths may hold "%" and "_".
    q.prepare(QStringLiteral("SELECT path FROM facts WHERE substr(path, 1, ?) = ?"));
    q.addBindValue(int(prefix.size()));
    q.addBindValue(prefix);
    if (!q.exec())
        return;
    QStringList gone;
    while (q.next()) {
        const QString path = q.value(0).toString();
        if (!path.mid(prefix.size()).contains(QLatin1Char('/')) && !QFileInfo::exists(path))
            gone.append(path);
    }
    q.finish();
    db.transaction();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM facts WHERE path = ?"));
    for (const QString &path : gone) {
        remove.addBindValue(path);
        remove.exec();
    }
    db.commit();
}

} // namespace library
