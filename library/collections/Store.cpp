/*
 * Holds the collections as one flat list, tied into a tree by parent ids, and mirrors it in a JSON
 * file. The list is read on first use; the editing functions change it in memory and then call
 * save(), which writes the whole file anew and announces the change once the file is in place.
 * File lists store cleaned paths but compare them by pathKey, so that different spellings of a
 * path can count as one file. Binding a catalog or reloading changes the memory only. Entry
 * pointers handed out point into the list and must not be kept once it grows, shrinks or is
 * reloaded.
 */
#include "library/collections/Store.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace collections {
namespace {

struct StoreState {
    std::vector<Collection> entries;
    QString orvikCatalog;
    bool loaded = false;
    QString saveError;
};

StoreState &state()
{
    static StoreState s;
    return s;
}

int kindOf(const QString &text)
{
    if (text == QLatin1String("set"))
        return 0;
    if (text == QLatin1String("smart"))
        return 2;
    return 1;
}

QString kindName(int kind)
{
    return kind == 0   ? QStringLiteral("set")
           : kind == 2 ? QStringLiteral("smart")
                       : QStringLiteral("collection");
}

QStringList textsOf(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

Collection entryOf(const QJsonObject &o)
{
    Collection c;
    c.id = o.value("id").toString();
    c.parent = o.value("parent").toString();
    c.name = o.value("name").toString();
    c.kind = kindOf(o.value("kind").toString());
    c.files = textsOf(o.value("files"));
    // JSON numbers are read as doubles here, so ids are exact up to 2^53. A missing one gives 0,
    // which means not linked.
    c.orvikId = static_cast<qint64>(o.value("orvikId").toDouble());
    c.synced = textsOf(o.value("synced"));
    if (o.contains("syncedName"))
        c.syncedName = o.value("syncedName").toString();
    c.rule = o.value("rule").toString();
    return c;
}

// The store written as Qt's indented JSON writer writes it (four spaces a
// level, keys in ascending order), without building a JSON tree of every
// path: stores of imported catalogs hold hundreds of thousands.
class StoreWriter {
public:
    QByteArray out;

    // DEL and everything beyond ASCII count as not plain, so each accepted character is one byte
    // in the output and can be copied without escapes.
    static bool isPlain(const QString &value)
    {
        for (const QChar c : value)
            if (c.unicode() < 0x20 || c.unicode() >= 0x7f || c == u'"' || c == u'\\')
                return false;
        return true;
    }
    static char *quoted(char *d, const QString &value)
    {
        *d++ = '"';
        for (const QChar c : value)
            *d++ = char(c.unicode());
        *d++ = '"';
        return d;
    }
    void text(const QString &value)
    {
        if (isPlain(value)) {
            const qsizetype at = out.size();
            out.resize(at + value.size() + 2);
            quoted(out.data() + at, value);
        } else { // Qt's own escaping
            // Wrapped in an array of one, since QJsonDocument takes only arrays and objects; the
            // first and last byte, the brackets, are then cut off.
            const QByteArray one = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            out += one.mid(1, one.size() - 2);
        }
    }
    void number(double value)
    {
        const QByteArray one = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += one.mid(1, one.size() - 2);
    }
    void key(int level, const char *name)
    {
        out.append(4 * level, ' ');
        out += '"';
        out += name;
        out += "\": ";
    }
    // Writes the characters as bytes; false when any of them is not plain
    // (a control character, quote, backslash, DEL or beyond ASCII), and then
    // the bytes written are of no use. Without branches in the loop, so the
    // compiler vectorises it: an import of a large catalog writes hundreds of
    // thousands of paths, and the import has one second on one core.
    static bool narrowPlain(char *d, const QString &value)
    {
        const char16_t *s = reinterpret_cast<const char16_t *>(value.constData());
        const qsizetype n = value.size();
        unsigned bad = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = s[i];
            bad |= unsigned(u < 0x20) | unsigned(u >= 0x7f) | unsigned(u == u'"') | unsigned(u == u'\\');
            d[i] = char(u);
        }
        return bad == 0;
    }

    void texts(int level, const QStringList &list)
    {
        out += "[\n";
        const int indent = 4 * (level + 1);
        // Paths are nearly always plain ASCII: size the whole list once and
        // write it in one pass, checking as it goes.
        bool plain = !list.isEmpty();
        if (plain) {
            // Besides its text a line takes the indent, two quotes, a comma and a line break; the
            // last line has no comma, hence the minus one below. At indent 16, the values ab and c
            // take 22 + 21 - 1 = 42 bytes.
            qsizetype bytes = 0;
            for (const QString &value : list)
                bytes += indent + value.size() + 4;
            const qsizetype at = out.size();
            out.resize(at + bytes - 1);
            char *d = out.data() + at;
            for (qsizetype i = 0; i < list.size() && plain; ++i) {
                d = std::fill_n(d, indent, ' ');
                *d++ = '"';
                plain = narrowPlain(d, list[i]);
                d += list[i].size();
                *d++ = '"';
                if (i + 1 < list.size())
                    *d++ = ',';
                *d++ = '\n';
            }
            // One value that needs escaping drops the whole fast attempt, and the list is written
            // again from its start, value by value.
            if (!plain)
                out.truncate(at);
        }
        if (!plain) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                out.append(indent, ' ');
                text(list[i]);
                out += i + 1 < list.size() ? ",\n" : "\n";
            }
        }
        out.append(4 * level, ' ');
        out += ']';
    }

    // The caller has already indented the opening brace. Sets are written without file lists, and
    // the keys of the catalog link appear only for a nonzero orvikId; entryOf reads missing lists
    // back as empty and a missing orvikId as 0.
    void entry(const Collection &c, int level)
    {
        // Members in ascending key order, as the JSON writer sorts them.
        const bool linked = c.orvikId != 0;
        const bool holds = c.kind != 0;
        bool first = true;
        const auto next = [&](const char *name) {
            if (!first)
                out += ",\n";
            first = false;
            key(level + 1, name);
        };
        out += "{\n";
        if (holds) {
            next("files");
            texts(level + 1, c.files);
        }
        next("id");
        text(c.id);
        next("kind");
        text(kindName(c.kind));
        next("name");
        text(c.name);
        if (linked) {
            next("orvikId");
            number(static_cast<double>(c.orvikId));
        }
        if (!c.parent.isEmpty()) {
            next("parent");
            text(c.parent);
        }
        if (!c.rule.isEmpty()) {
            next("rule");
            text(c.rule);
        }
        if (linked && holds) {
            next("synced");
            texts(level + 1, c.synced);
        }
        if (linked) {
            next("syncedName");
            text(c.syncedName);
        }
        out += '\n';
        out.append(4 * level, ' ');
        out += '}';
    }
};

QByteArray storeText(const std::vector<Collection> &entries, const QString &catalog)
{
    StoreWriter w;
    // Only a guess that spares repeated growth; longer paths still fit, since the buffer grows on
    // its own.
    qsizetype estimate = 64;
    for (const Collection &c : entries)
        estimate += 256 + (c.files.size() + c.synced.size()) * 96;
    w.out.reserve(estimate);
    w.out += "{\n";
    w.key(1, "collections");
    w.out += "[\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        w.out.append(8, ' ');
        w.entry(entries[i], 2);
        w.out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    w.out += "    ],\n";
    if (!catalog.isEmpty()) {
        w.key(1, "orvikCatalog");
        w.text(catalog);
        w.out += ",\n";
    }
    w.key(1, "version");
    w.out += "1\n}\n";
    return w.out;
}

void unlink(Collection &c)
{
    c.orvikId = 0;
    c.synced.clear();
    c.syncedName = QString();
}

} // namespace

QString storePath()
{
    if (qEnvironmentVariableIsSet("HALVEX_COLLECTIONS_FILE"))
        return qEnvironmentVariable("HALVEX_COLLECTIONS_FILE");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    return folder + "/collections.json";
}

void load()
{
    StoreState &s = state();
    if (s.loaded)
        return;
    // Set before the file is read, so a missing or unreadable file counts as an empty store and is
    // not tried again until reload().
    s.loaded = true;
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    s.orvikCatalog = root.value("orvikCatalog").toString();
    for (const QJsonValue &v : root.value("collections").toArray()) {
        Collection c = entryOf(v.toObject());
        if (!c.id.isEmpty())
            s.entries.push_back(std::move(c));
    }
}

std::vector<Collection> &all()
{
    load();
    return state().entries;
}

bool save()
{
    // Loads first, so that saving before any other call does not replace the file with an empty
    // list.
    load();
    StoreState &s = state();
    const QString path = storePath();
    // QSaveFile writes to a temporary file and puts it in place on commit(), so leaving early on
    // an error keeps the old file. The changes stay in memory, and the next save that succeeds
    // writes them too.
    QSaveFile file(path);
    const QByteArray bytes = storeText(s.entries, s.orvikCatalog);
    // Flushed before the commit, whose own flush error Qt drops: a full disk
    // must not leave a cut-short file in place of the collections.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit()) {
        s.saveError =
            QStringLiteral("The collections could not be saved to %1: %2").arg(path, file.errorString());
        return false;
    }
    s.saveError.clear();
    emit notifier()->changed();
    return true;
}

QString saveError()
{
    return state().saveError;
}

Collection *find(const QString &id)
{
    for (Collection &c : all())
        if (c.id == id)
            return &c;
    return nullptr;
}

// An empty parentId gives the top level. Sets come first, then the rest, each group by name in the
// locale's order; entries with equal names keep their order in the list.
std::vector<Collection *> children(const QString &parentId)
{
    std::vector<Collection *> out;
    for (Collection &c : all())
        if (c.parent == parentId)
            out.push_back(&c);
    QCollator collator;
    std::stable_sort(out.begin(), out.end(), [&collator](const Collection *a, const Collection *b) {
        const bool aSet = a->kind == 0, bSet = b->kind == 0;
        if (aSet != bSet)
            return aSet;
        return collator.compare(a->name, b->name) < 0;
    });
    return out;
}

QString add(const QString &name, int kind, const QString &parentId)
{
    load();
    Collection c;
    c.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.name = name.trimmed().isEmpty() ? QStringLiteral("Untitled") : name.trimmed();
    c.kind = kind;
    c.parent = parentId;
    // The list gets a copy, so the id can still be returned from c even if a listener changes the
    // list during save().
    state().entries.push_back(c);
    save();
    return c.id;
}

void rename(const QString &id, const QString &name)
{
    Collection *c = find(id);
    const QString trimmed = name.trimmed();
    if (!c || trimmed.isEmpty() || trimmed == c->name)
        return;
    c->name = trimmed;
    save();
}

void move(const QString &id, const QString &parentId)
{
    Collection *c = find(id);
    if (!c || c->parent == parentId || parentId == id)
        return;
    QSet<QString> walked;
    // Walks from the new parent to the top. Meeting id means the move would close a ring: with A
    // holding B and B holding C, moving A under C passes C and B and reaches A. walked ends the
    // walk on a ring that is already in the data, and an unknown parent ends it without refusing
    // the move.
    for (QString up = parentId; !up.isEmpty();) {
        if (up == id || walked.contains(up))
            return;
        walked.insert(up);
        const Collection *step = find(up);
        if (!step)
            break;
        up = step->parent;
    }
    c->parent = parentId;
    save();
}

void remove(const QString &id)
{
    std::vector<Collection> &list = all();
    QSet<QString> doomed{id};
    // Repeats until a round finds nothing new, because a child may stand before its parent in the
    // list. With the order grandchild, child, parent, the first round takes the child, the second
    // the grandchild, and the third finds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Collection &c : list)
            if (doomed.contains(c.parent) && !doomed.contains(c.id)) {
                doomed.insert(c.id);
                grew = true;
            }
    }
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const Collection &c) { return doomed.contains(c.id); }),
        list.end());
    save();
}

int addFiles(const QString &id, const QStringList &paths)
{
    Collection *c = find(id);
    // Only plain collections take files here; sets and smart collections give 0.
    if (!c || c->kind != 1)
        return 0;
    QSet<QString> keys;
    for (const QString &f : c->files)
        keys.insert(pathKey(f));
    int added = 0;
    for (const QString &p : paths) {
        const QString stored = cleanStoredPath(p);
        const QString key = pathKey(stored);
        if (keys.contains(key))
            continue;
        // Noted at once, so that a file that comes twice in paths goes in once, even in two
        // spellings.
        keys.insert(key);
        c->files << stored;
        ++added;
    }
    if (added > 0)
        save();
    return added;
}

int removeFiles(const QString &id, const QStringList &paths)
{
    Collection *c = find(id);
    if (!c || c->kind != 1)
        return 0;
    QSet<QString> keys;
    for (const QString &p : paths)
        keys.insert(pathKey(cleanStoredPath(p)));
    const qsizetype before = c->files.size();
    c->files.removeIf([&keys](const QString &f) { return keys.contains(pathKey(f)); });
    const int removed = static_cast<int>(before - c->files.size());
    if (removed > 0)
        save();
    return removed;
}

int renameFiles(const QHash<QString, QString> &renamed)
{
    if (renamed.isEmpty())
        return 0;
    load();
    // Looked up once per stored file and by its old name, so with a to b and b to c each file
    // moves one step, whatever the order of the hash.
    QHash<QString, QString> newPathByKey;
    for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it)
        newPathByKey.insert(pathKey(cleanStoredPath(it.key())), cleanStoredPath(it.value()));
    int moved = 0;
    for (Collection &c : state().entries) {
        if (c.kind == 0)
            continue;
        if (std::none_of(c.files.cbegin(), c.files.cend(),
                         [&](const QString &f) { return newPathByKey.contains(pathKey(f)); }))
            continue;
        const QSet<QString> held = pathKeys(c.files);
        QStringList files;
        files.reserve(c.files.size());
        QSet<QString> added;
        for (const QString &f : std::as_const(c.files)) {
            const auto found = newPathByKey.constFind(pathKey(f));
            if (found == newPathByKey.constEnd()) {
                files << f;
                continue;
            }
            // Counts each renamed entry, also one that is then left out because its new path is
            // already there.
            ++moved;
            // A new path the collection holds and keeps (not renamed on in
            // turn, as b is when a became b and b became c) goes in once.
            const QString newKey = pathKey(*found);
            // When only the case of a catalog-style path changes, old and new key are equal;
            // newPathByKey then has the key, so the entry is not skipped and the new spelling is
            // stored.
            if ((held.contains(newKey) && !newPathByKey.contains(newKey)) || added.contains(newKey))
                continue;
            added.insert(newKey);
            files << *found;
        }
        c.files = files;
    }
    if (moved > 0)
        save();
    return moved;
}

void bindCatalog(const QString &catalog)
{
    load();
    StoreState &s = state();
    // The links belong to one catalog, so binding another clears them in every entry, while the
    // same path in other case keeps them. The change reaches the file with the next save().
    if (catalog.compare(s.orvikCatalog, Qt::CaseInsensitive) == 0)
        return;
    for (Collection &c : s.entries)
        unlink(c);
    s.orvikCatalog = catalog;
}

QString orvikCatalog()
{
    load();
    return state().orvikCatalog;
}

void reload()
{
    StoreState &s = state();
    s.entries.clear();
    s.loaded = false;
    load(); // orvikCatalog stays as it is when the file cannot be read
}

Notifier *notifier()
{
    static Notifier instance;
    return &instance;
}

bool isCatalogStylePath(const QString &path)
{
    if (path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.startsWith(QLatin1String("\\\\"));
}

QString cleanStoredPath(const QString &path)
{
    if (isCatalogStylePath(path))
        return cleanSlashPath(QString(path).replace('\\', '/'));
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A cheap test that spares QDir::cleanPath for paths it would not change. The loop looks for a
// double slash and for . or .. as whole segments: a/../b is found, a/.b and a/..b are not. The
// comparisons with n come first so that nothing past the end is read.
bool needsSlashCleaning(QStringView path)
{
    const qsizetype n = path.size();
    if (n > 1 && path.endsWith('/'))
        return true;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (path[i] != '/')
            continue;
        const QChar next = path[i + 1];
        if (next == '/')
            return true;
        if (next == '.' &&
            (i + 2 == n || path[i + 2] == '/' || (path[i + 2] == '.' && (i + 3 == n || path[i + 3] == '/'))))
            return true;
    }
    return path.startsWith(QLatin1String("./")) || path.startsWith(QLatin1String("../"));
}

QString cleanSlashPath(const QString &path)
{
    return needsSlashCleaning(path) ? QDir::cleanPath(path) : path;
}

QString pathKey(const QString &path)
{
    // Other paths keep their case, so a.jpg and A.jpg are two files there.
    if (!isCatalogStylePath(path))
        return cleanSlashPath(path);
    // One pass for the separators and ASCII case; other letters fold after.
    QString key = path;
    bool plainAscii = true;
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            c = u'/';
        else if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
        else if (u >= 128)
            plainAscii = false;
    }
    key = cleanSlashPath(key);
    // C:\Pics\A.JPG and c:/pics/a.jpg both give c:/pics/a.jpg; toLower() runs only when a
    // character beyond ASCII was seen.
    return plainAscii ? key : key.toLower();
}

QSet<QString> pathKeys(const QStringList &paths)
{
    QSet<QString> keys;
    keys.reserve(paths.size());
    for (const QString &p : paths)
        keys.insert(pathKey(p));
    return keys;
}

} // namespace collections
