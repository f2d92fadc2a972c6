/*
 * Finds the catalog program's database, opens named SQLite connections to it and turns its rows
 * into cleaned slash paths of picture files. A caller takes a path from catalogPath, checks it
 * with catalogFileProblem, opens it with openCatalog and hands the connection to closeCatalog. In
 * between, catalogMembers runs a query whose rows pass through readPicturePaths and picturePathOf.
 * mergeMembers needs no database: it combines two edited lists with the list both last agreed on.
 */
#include "library/collections/Catalog.h"

#include "library/ThumbnailCache.h"
#include "library/collections/CatalogSql.h"
#include "library/collections/PathKeyTable.h"
#include "library/collections/Store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <vector>

namespace collections {
namespace {

// Grows with each open so that no two connections share a name; Qt replaces an earlier connection
// added under the same name.
std::atomic<int> connectionCounter{0};
std::atomic<int> busyTimeoutMs{8000};

// A short ASCII suffix lower-cased into one number; 0 for any other.
quint64 packedSuffix(QStringView suffix)
{
    if (suffix.isEmpty() || suffix.size() > 8)
        return 0;
    quint64 packed = 0;
    for (const QChar c : suffix) {
        char16_t u = c.unicode();
        if (u == 0 || u >= 128)
            return 0;
        if (u >= u'A' && u <= u'Z')
            u += 32;
        // "jpg" and "JPG" both give 0x6A7067. As zero characters are refused above, suffixes of
        // different lengths cannot give the same number, and eight characters just fill the 64
        // bits.
        packed = packed << 8 | u;
    }
    return packed;
}

// The picture test of thumbs::isPictureFile on a slash-separated path,
// without a file-information object or a lower-cased copy per row (catalogs
// list many thousands).
bool isPictureName(const QString &path)
{
    static const QSet<QString> suffixes = [] {
        QSet<QString> set(thumbs::rawSuffixes().cbegin(), thumbs::rawSuffixes().cend());
        for (const char *other : {"jpg", "jpeg", "png", "tif", "tiff"})
            set.insert(QLatin1String(other));
        return set;
    }();
    // Built from the set above, so it has to follow it. A suffix that packs to 0 may land here,
    // but 0 is never searched for; the set answers for such suffixes.
    static const std::vector<quint64> packed = [] {
        std::vector<quint64> out;
        for (const QString &suffix : suffixes)
            out.push_back(packedSuffix(suffix));
        std::sort(out.begin(), out.end());
        return out;
    }();
    const QStringView name = QStringView(path).mid(path.lastIndexOf('/') + 1);
    if (name.startsWith(QLatin1String(".~quillon-save-")))
        return false;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QStringView suffix = name.mid(dot + 1);
    if (const quint64 key = packedSuffix(suffix))
        return std::binary_search(packed.begin(), packed.end(), key);
    return suffixes.contains(suffix.toString().toLower()); // empty, long or beyond ASCII
}

// Where the catalog program keeps its database, in the order looked at.
QStringList catalogPlaces()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList places;
    for (const char *folder : {"ORVIK-Audio", "Quillon", "ORVIK"})
        places << base + '/' + QLatin1String(folder) + QStringLiteral("/catalog.db");
    return places;
}

} // namespace

// A path from the variable is returned without checking that it exists. Otherwise the most
// recently written catalog among the known places wins, the first listed on a tie; empty when
// there is none.
QString catalogPath()
{
    if (qEnvironmentVariableIsSet("HALVEX_ORVIK_CATALOG"))
        return qEnvironmentVariable("HALVEX_ORVIK_CATALOG").replace(kCatalogSeparator, '/');
    QString best;
    QDateTime bestTime;
    for (const QString &candidate : catalogPlaces()) {
        const QFileInfo db(candidate);
        if (!db.exists())
            continue;
        QDateTime time = db.lastModified();
        // In write-ahead mode SQLite writes changes to the -wal file first, so the database's own
        // time can lag. A database of 10:00 with a -wal of 12:00 beats one written at 11:00.
        const QFileInfo wal(candidate + QStringLiteral("-wal"));
        if (wal.exists() && wal.lastModified() > time)
            time = wal.lastModified();
        if (best.isEmpty() || time > bestTime) {
            best = candidate;
            bestTime = time;
        }
    }
    return best;
}

QString catalogNotFoundText()
{
    QStringList places;
    for (const QString &place : catalogPlaces())
        places << QDir::toNativeSeparators(place);
    return QStringLiteral("ORVIK's library was not found on this computer; looked for %1. Set "
                          "HALVEX_ORVIK_CATALOG to the path of ORVIK's catalog.db to use another.")
        .arg(places.join(QLatin1String(", ")));
}

QString catalogFileProblem(const QString &path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!info.exists())
        return QStringLiteral("ORVIK's library %1 does not exist.").arg(shown);
    if (!info.isFile())
        return QStringLiteral("ORVIK's library %1 is not a file.").arg(shown);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("ORVIK's library %1 could not be read: %2").arg(shown, file.errorString());
    // Every SQLite database file starts with these 16 bytes.
    static const QByteArray magic("SQLite format 3\0", 16);
    // A file shorter than 16 bytes, an empty one included, fails here too, as read returns only
    // what there is.
    if (file.read(magic.size()) != magic)
        return QStringLiteral("%1 is not ORVIK's library: it is not an SQLite database.").arg(shown);
    return {};
}

QString catalogTablesProblem(const QSqlDatabase &database)
{
    const QStringList tables = database.tables();
    QStringList missing;
    for (const char *table : {"collections", "collection_photos", "photos"})
        if (!tables.contains(QLatin1String(table), Qt::CaseInsensitive))
            missing << QLatin1String(table);
    if (missing.isEmpty())
        return {};
    return QStringLiteral("%1 is not ORVIK's library: it has no table %2.")
        .arg(QDir::toNativeSeparators(database.databaseName()), missing.join(QLatin1String(", ")));
}

// On failure the error is set but the connection stays registered under its name, so closeCatalog
// is due either way.
CatalogConnection openCatalog(const QString &path, bool write)
{
    CatalogConnection connection;
    connection.name = QStringLiteral("orvik-collections-%1").arg(++connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection.name);
    db.setDatabaseName(path);
    const QString timeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs.load());
    db.setConnectOptions(write ? timeout : QStringLiteral("QSQLITE_OPEN_READONLY;") + timeout);
    if (!db.open()) {
        connection.error = db.lastError().text();
        return connection;
    }
    // Smart collections each scan and sort the whole photo table: a cache
    // that holds it (64 MiB, this connection's only) keeps the table read
    // once and the sorts in memory rather than spilled to temporary files.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -65536"));
    return connection;
}

void closeCatalog(const CatalogConnection &connection)
{
    {
        // This handle gets its own block because removeDatabase must find no database object or
        // query still using the connection; callers have to drop theirs first as well. Passing
        // false looks the connection up without opening it.
        QSqlDatabase db = QSqlDatabase::database(connection.name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection.name);
}

int catalogBusyTimeoutMs()
{
    return busyTimeoutMs.load();
}

void setCatalogBusyTimeoutMs(int ms)
{
    busyTimeoutMs = ms;
}

// A failed prepare, run or row read gives nothing rather than a short list, which mergeMembers
// would take for pictures removed from the collection.
std::optional<QStringList> catalogMembers(QSqlDatabase &database, qint64 collectionId, QString *error)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(
            QStringLiteral("SELECT p.path FROM collection_photos cp JOIN photos p ON p.id = "
                           "cp.photo_id WHERE cp.collection_id = ? ORDER BY p.sort_date, p.path"))) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    query.addBindValue(QVariant::fromValue<qint64>(collectionId));
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    QStringList paths = readPicturePaths(query);
    if (query.lastError().isValid()) { // a row read that failed half-way
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    return paths;
}

// Reads column 0 of an already executed query. next() returns false both at the end and on an
// error, so the caller must check lastError to tell a whole list from a broken one.
QStringList readPicturePaths(QSqlQuery &query)
{
    QStringList out;
    while (query.next())
        if (QString path = picturePathOf(query.value(0).toString()); !path.isNull())
            out << std::move(path);
    return out;
}

QString picturePathOf(QString catalogPath)
{
    // Separators are turned first because isPictureName finds the file name after the last slash.
    QString path = cleanSlashPath(catalogPath.replace(kCatalogSeparator, '/'));
    return isPictureName(path) ? path : QString();
}

// Starts from mine and applies what changed in theirs since base. With base {a, b}, mine {a, b, c}
// and theirs {a, d}, b is dropped as gone there, c stays as added here and d is appended, giving
// {a, c, d}. The order of mine comes first, then that of the additions.
QStringList mergeMembers(const QStringList &mine, const QStringList &base, const QStringList &theirs)
{
    // One table of keys with what is known of each, so every path is keyed
    // once a pass rather than once for each of three sets.
    enum : quint8 { Theirs = 1, InBase = 2, Taken = 4 };
    PathKeyTable keys(std::max({mine.size(), base.size(), theirs.size()}));
    const std::vector<qint32> theirKeys = keys.numbers(theirs);
    const std::vector<qint32> baseKeys = keys.numbers(base);
    const std::vector<qint32> myKeys = keys.numbers(mine);
    // Sized only after all three lists are numbered, so that each key number has its place; all
    // flags start clear.
    std::vector<quint8> seen(size_t(keys.size())); // the flags of each key number
    for (const qint32 n : theirKeys)
        seen[size_t(n)] |= Theirs;
    for (const qint32 n : baseKeys)
        seen[size_t(n)] |= InBase;

    QStringList result;
    result.reserve(mine.size() + theirs.size());
    for (qsizetype i = 0; i < mine.size(); ++i) {
        quint8 &flags = seen[size_t(myKeys[size_t(i)])];
        const bool goneThere = (flags & InBase) && !(flags & Theirs);
        // Taken drops later repeats of a key, so the first spelling is the one kept.
        if (goneThere || (flags & Taken))
            continue;
        flags |= Taken;
        result << mine[i];
    }
    for (qsizetype i = 0; i < theirs.size(); ++i) {
        quint8 &flags = seen[size_t(theirKeys[size_t(i)])];
        // A path in base that mine lacks was removed here, so InBase keeps it from coming back.
        if (flags & (InBase | Taken))
            continue;
        flags |= Taken;
        result << theirs[i];
    }
    return result;
}

// Paths that isCatalogStylePath turns down come back unchanged, with their slashes.
QString toCatalogPath(const QString &path)
{
    if (!isCatalogStylePath(path))
        return path;
    return QString(path).replace('/', kCatalogSeparator);
}

} // namespace collections
