#pragma once
// The catalog program's database: where it lies, named connections to it,
// the pictures of one of its collections, and the three-way merge of picture
// lists that both directions of the exchange use. Catalog paths are Windows
// paths; this layer alone turns their backslashes into slashes and back.

#include <QString>
#include <QStringList>

#include <optional>

class QSqlDatabase;
class QSqlQuery;

namespace collections {

struct CatalogConnection {
    QString name;
    QString error;
};

QString catalogPath();
// The report's text when catalogPath() finds nothing: the places it looked
// in and the variable that names another.
QString catalogNotFoundText();
// Why the file at `path` is not a catalog the exchange can use (missing, not
// a file, not an SQLite database); empty when it may be one. Checked before
// a connection is opened, which would make an empty database in its place.
QString catalogFileProblem(const QString &path);
// The tables of the catalog that sending writes; empty when all are there,
// else which are missing.
QString catalogTablesProblem(const QSqlDatabase &database);
CatalogConnection openCatalog(const QString &path, bool write);
void closeCatalog(const CatalogConnection &connection);
// How long a statement waits for the catalog program's locks (8000 ms unless
// a test sets another).
int catalogBusyTimeoutMs();
void setCatalogBusyTimeoutMs(int ms);

// The pictures of one catalog collection; nothing when the query failed, with
// its error text in *error.
std::optional<QStringList> catalogMembers(QSqlDatabase &database, qint64 collectionId,
                                          QString *error = nullptr);
QStringList readPicturePaths(QSqlQuery &query);
// A catalog row's path as readPicturePaths keeps it (forward slashes,
// cleaned); a null text when it names no picture.
QString picturePathOf(QString catalogPath);
QStringList mergeMembers(const QStringList &mine, const QStringList &base, const QStringList &theirs);

// A stored picture path in the catalog's own form (backslashes) for lookups.
QString toCatalogPath(const QString &path);

} // namespace collections
