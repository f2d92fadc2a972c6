#pragma once
// The program's own collections, sets and smart collections: one process-wide
// list kept in collections.json, loaded on first use and written back whole
// after every change. Used on the GUI thread only.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace collections {

struct Collection {
    QString id;
    QString parent;
    QString name;
    int kind = 1; // 0 set, 1 collection, 2 smart collection
    QStringList files;
    qint64 orvikId = 0;
    QStringList synced;
    QString syncedName; // null when not linked
    QString rule;
};

// Announces every successful write of the store.
class Notifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

QString storePath();
void load();
std::vector<Collection> &all();
// Writes the whole store through a temporary file. False (and no signal) when
// the write failed; saveError() then says why.
bool save();
QString saveError();
Collection *find(const QString &id);
std::vector<Collection *> children(const QString &parentId);
QString add(const QString &name, int kind, const QString &parentId);
void rename(const QString &id, const QString &name);
void move(const QString &id, const QString &parentId);
void remove(const QString &id);
int addFiles(const QString &id, const QStringList &paths);
int removeFiles(const QString &id, const QStringList &paths);
// Moves renamed pictures (old path -> new path) to their new paths in every
// collection and smart collection that holds them, each in its place; a
// collection that already holds the new path just loses the old one. The
// catalog exchange's record of the last sync stays as it was. Saves when
// anything moved; returns the number of paths moved.
int renameFiles(const QHash<QString, QString> &renamed);
// Drops every link when the catalog differs (ignoring case) from the bound one.
void bindCatalog(const QString &catalog);
QString orvikCatalog();
void reload();
Notifier *notifier();

// The identity of a picture path: cleaned, forward slashes. Only the catalog
// program's Windows paths (a drive letter or a UNC start) turn backslashes
// into slashes and fold case; local paths keep both.
QString pathKey(const QString &path);
// The keys of several paths.
QSet<QString> pathKeys(const QStringList &paths);
// True for a path in the catalog program's Windows form.
bool isCatalogStylePath(const QString &path);
// The cleaned form a path is stored in (absolute, forward slashes for
// catalog paths), case kept.
QString cleanStoredPath(const QString &path);
// A path with forward slashes cleaned as QDir::cleanPath does, case kept.
QString cleanSlashPath(const QString &path);
// Whether cleaning could change the slash-separated path: a doubled
// separator, a "." or ".." segment, or a trailing separator.
bool needsSlashCleaning(QStringView path);

} // namespace collections
