// The collections store: collections.json read and written by its rules, the
// tree operations, path identity, and a write that fails.
#include "FileSizeLimit.h"
#include "library/collections/Store.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace collections;

// Each test points the store at a file through the HALVEX_COLLECTIONS_FILE environment variable,
// reloads it, drives it with the free functions of the collections namespace, then checks the
// objects in memory, the bytes on disk or the count of changed signals. The store is shared by the
// whole process, so a test has to load its own file before touching it. Kinds are plain numbers
// here: 0 is a set, 1 a collection and 2 a smart collection.
class TestCollectionsStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Incremented before use, so the first file is collections-1.json and no test meets a file
    // left by an earlier one.
    int fileNumber = 0;

    // A fresh store file with this text (none when null), loaded.
    QString useStore(const QByteArray &text = {})
    {
        const QString path = dir.filePath(QString("collections-%1.json").arg(++fileNumber));
        // Null and empty differ: the default argument is null and leaves the path without a file,
        // while "{}" writes a valid but empty store. The braces also matter, because QFile flushes
        // and closes when it goes out of scope, before reload() reads the path.
        if (!text.isNull()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        qputenv("HALVEX_COLLECTIONS_FILE", path.toUtf8());
        reload();
        return path;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    static QStringList names(const std::vector<Collection *> &list)
    {
        QStringList out;
        for (const Collection *c : list)
            out << c->name;
        return out;
    }

private slots:
    // Qt Test runs this before the other tests and skips them all if it fails, so none runs
    // without a usable directory.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void readAndWriteTheFile()
    {
        const QString path = useStore(R"({
  "version": 1, "orvikCatalog": "C:/Users/me/catalog.db",
  "collections": [
    {"id": "s1", "name": "Trips", "kind": "set", "files": ["/x/stray.nef"], "synced": ["/x/stray.nef"]},
    {"id": "c1", "name": "Best", "kind": "collection", "parent": "s1", "files": ["/p/a.nef", "C:/Photos/B.NEF"],
     "orvikId": 7, "syncedName": "Best", "synced": ["C:/Photos/B.NEF"]},
    {"id": "c2", "name": "Odd", "kind": "SET"},
    {"id": "", "name": "no id"},
    {"name": "no id either"},
    {"id": "m1", "name": "Smart", "kind": "smart", "files": ["C:/x.jpg"], "rule": "rating at least 4",
     "orvikId": 9.7, "syncedName": "Smart", "synced": []},
    {"id": "s2", "name": "Linked set", "kind": "set", "orvikId": 3, "syncedName": "LS", "synced": ["q"]},
    {"id": "c3", "name": 5, "kind": 1, "orvikId": 0, "syncedName": "x", "synced": ["y"]}
  ]})");
        // Eight entries are read and six stay: the one with an empty id and the one with no id are
        // dropped.
        QCOMPARE(all().size(), size_t(6));
        QCOMPARE(orvikCatalog(), QString("C:/Users/me/catalog.db"));
        // Kind names match by exact case, so "SET" is not a set. It falls back to a plain
        // collection, as does the number 1 given as the kind of c3.
        QCOMPARE(find("c2")->kind, 1);
        QVERIFY(find("c2")->files.isEmpty());
        // A fractional id is cut, not rounded: 9.7 becomes 9.
        QCOMPARE(find("m1")->orvikId, qint64(9));
        QVERIFY(!find("c1")->syncedName.isNull());
        QVERIFY(find("c3")->name.isEmpty());
        QCOMPARE(find("c3")->kind, 1);

        QVERIFY(save());
        // Entries keep their order while keys come out sorted. Sets lose their files and synced
        // lists, so s1 shrinks to three keys, yet s2 keeps orvikId and syncedName because it is
        // linked. An orvikId of 0 means not linked, so c3 loses its syncedName and synced too.
        // Empty lists are still written for collections and smart collections.
        const QByteArray expected = R"({
    "collections": [
        {
            "id": "s1",
            "kind": "set",
            "name": "Trips"
        },
        {
            "files": [
                "/p/a.nef",
                "C:/Photos/B.NEF"
            ],
            "id": "c1",
            "kind": "collection",
            "name": "Best",
            "orvikId": 7,
            "parent": "s1",
            "synced": [
                "C:/Photos/B.NEF"
            ],
            "syncedName": "Best"
        },
        {
            "files": [
            ],
            "id": "c2",
            "kind": "collection",
            "name": "Odd"
        },
        {
            "files": [
                "C:/x.jpg"
            ],
            "id": "m1",
            "kind": "smart",
            "name": "Smart",
            "orvikId": 9,
            "rule": "rating at least 4",
            "synced": [
            ],
            "syncedName": "Smart"
        },
        {
            "id": "s2",
            "kind": "set",
            "name": "Linked set",
            "orvikId": 3,
            "syncedName": "LS"
        },
        {
            "files": [
            ],
            "id": "c3",
            "kind": "collection",
            "name": ""
        }
    ],
    "orvikCatalog": "C:/Users/me/catalog.db",
    "version": 1
}
)";
        QCOMPARE(contents(path), expected);
    }

    // Odd texts and large ids are written exactly as Qt's JSON writer writes
    // them, and read back unchanged.
    void oddTextsAsQtWritesThem()
    {
        // The name goes through add(), but the other fields are set directly on the object, so no
        // path cleaning alters the text before it is written. In the long paths the prefix
        // "C:/Photos/Trips/2024/" takes 21 characters, which puts the odd character at index 21 or
        // 22, past the first sixteen.
        const QString path = useStore("{}");
        const QString odd =
            QString::fromUtf8("quote \" back \\ tab \t line \n bell \x07 del \x7f é 日本 😀 /");
        bindCatalog(odd);
        const QString c = add(odd, 1, {});
        find(c)->files << odd << "C:/Photos/plain.nef";
        // The id must not be 0, or syncedName would be left out of the file and the round trip
        // would not cover it.
        find(c)->orvikId = 1'000'000;
        find(c)->syncedName = odd;
        find(c)->rule = odd;
        // One odd character in the second sixteen of a long path, or in a
        // short one.
        for (const QString &late :
             {QString::fromUtf8("C:/Photos/Trips/2024/\u00c9t\u00e9/long-file-name.nef"),
              QString::fromUtf8("C:/Photos/Trips/2024/\U0001F600/long-file-name.nef"),
              QString("C:/Photos/Trips/2024/x\x7f/long-file-name.nef"),
              QString("C:/Photos/Trips/2024/x\\y/long-file-name.nef"), QString("C:/a\\b.nef"),
              QString("C:/\\.nef")})
            find(add("Late", 1, {}))->files << "C:/Photos/Trips/2024/plain.nef" << late;
        const QString big = add("Big", 0, c);
        // 2 to the power 50 is below 2 to the power 53, so it stays exact even where a JSON number
        // is held as a double.
        find(big)->orvikId = qint64(1) << 50;
        // Empty but not null. The check after the reload makes sure the two are still told apart.
        find(big)->syncedName = "";
        QVERIFY(save());
        const QByteArray written = contents(path);
        // Parsing the output and writing it again with Qt must give the same bytes, so any
        // difference in escaping, key order or indentation fails here.
        QCOMPARE(written, QJsonDocument::fromJson(written).toJson(QJsonDocument::Indented));
        reload();
        QCOMPARE(find(c)->name, odd);
        QCOMPARE(find(c)->files.first(), odd);
        QCOMPARE(find(c)->orvikId, qint64(1'000'000));
        QCOMPARE(find(big)->orvikId, qint64(1) << 50);
        QVERIFY(!find(big)->syncedName.isNull());
        QCOMPARE(orvikCatalog(), odd);
    }

    void brokenOrMissingFiles()
    {
        useStore("{ not json");
        QVERIFY(all().empty());
        const QString path = useStore();
        QVERIFY(all().empty());
        // add() saves by itself, so the missing file exists afterwards without a call to save().
        add("First", 1, {});
        QVERIFY(contents(path).contains("\"First\""));
    }

    void addRenameMove()
    {
        const QString path = useStore("{}");
        QSignalSpy changed(notifier(), &Notifier::changed);
        const QString blank = add("   ", 1, {});
        QCOMPARE(find(blank)->name, QString("Untitled"));
        const QString set = add("  Holidays ", 0, {});
        QCOMPARE(find(set)->name, QString("Holidays"));
        // A UUID without braces: 32 hex digits and 4 hyphens make 36 characters.
        QCOMPARE(find(set)->id.size(), 36);
        QVERIFY(!find(set)->id.contains('{'));
        QCOMPARE(find(set)->id, find(set)->id.toLower());
        QCOMPARE(changed.count(), 2);

        const QByteArray before = contents(path);
        // Three renames that change nothing: a blank name, the same name once trimmed, and an
        // unknown id. None may write or signal. The namespace is spelled out because two string
        // literals would otherwise match the C library's rename() better than one taking QString.
        collections::rename(set, "   ");
        collections::rename(set, " Holidays  ");
        collections::rename("nobody", "x");
        QCOMPARE(changed.count(), 2);
        QCOMPARE(contents(path), before);
        collections::rename(set, "Trips");
        QCOMPARE(find(set)->name, QString("Trips"));

        const QString inner = add("Inner", 0, set);
        const QString deepest = add("Deepest", 0, inner);
        // The rename and the two adds above have signalled too, so the count starts again from
        // zero.
        changed.clear();
        // Moving a set into itself, its child or its grandchild would cut the branch off from the
        // top level in a loop, so each is refused without a signal.
        collections::move(set, set);
        collections::move(set, inner);
        collections::move(set, deepest);
        collections::move(inner, set); // already there
        QCOMPARE(changed.count(), 0);
        QVERIFY(find(set)->parent.isEmpty());
        // An empty parent id stands for the top level.
        collections::move(deepest, {});
        QVERIFY(find(deepest)->parent.isEmpty());
        QCOMPARE(changed.count(), 1);
    }

    void removeTakesEverythingBelow()
    {
        useStore("{}");
        const QString a = add("A", 1, {});
        const QString top = add("Top", 0, {});
        const QString mid = add("Mid", 0, top);
        add("Leaf", 1, mid);
        add("Sibling", 1, top);
        const QString b = add("B", 1, {});
        // Created after the adds, so it counts only the removals.
        QSignalSpy changed(notifier(), &Notifier::changed);
        collections::remove(top);
        // Top takes Mid, Leaf and Sibling with it, Leaf being two levels down. A and B stay in
        // their old order, and the whole branch costs one signal.
        QCOMPARE(all().size(), size_t(2));
        QCOMPARE(all()[0].id, a);
        QCOMPARE(all()[1].id, b);
        collections::remove("nobody");
        QCOMPARE(changed.count(), 2); // a remove always writes
    }

    void childrenSetsFirstByName()
    {
        useStore("{}");
        add("beta", 1, {});
        add("Zeta", 0, {});
        add("alpha", 2, {});
        add("Gamma", 0, {});
        const QString inner = add("Inner", 0, {});
        add("child", 1, inner);
        // Only direct children are listed, so "child" is absent here. After the sets, kind no
        // longer counts: alpha is smart and still comes before beta. The qualification is needed
        // because QObject::children() would hide the store's function inside this class.
        QCOMPARE(names(collections::children({})), (QStringList{"Gamma", "Inner", "Zeta", "alpha", "beta"}));
        QCOMPARE(names(collections::children(inner)), QStringList{"child"});
    }

    void addAndRemoveFiles()
    {
        useStore("{}");
        const QString set = add("Set", 0, {});
        const QString smart = add("Smart", 2, {});
        const QString c = add("Pictures", 1, {});
        // Only a plain collection takes files; a set, a smart collection and an unknown id all
        // report 0 added.
        QCOMPARE(addFiles(set, {"/p/a.nef"}), 0);
        QCOMPARE(addFiles(smart, {"/p/a.nef"}), 0);
        QCOMPARE(addFiles("nobody", {"/p/a.nef"}), 0);

        // Four paths give three files: the first cleans to "/p/a.nef", which makes the second a
        // duplicate, while "/p/A.nef" differs in case and counts as another local file.
        QCOMPARE(addFiles(c, {"/p//x/../a.nef", "/p/a.nef", "C:\\Photos\\B.nef", "/p/A.nef"}), 3);
        QCOMPARE(find(c)->files, (QStringList{"/p/a.nef", "C:/Photos/B.nef", "/p/A.nef"}));
        // Catalog paths ignore case and separators; local paths keep their case.
        QCOMPARE(addFiles(c, {"c:/photos/b.NEF", "C:\\PHOTOS\\b.nef"}), 0);
        // A relative path is made absolute against the current directory before it is stored.
        QCOMPARE(addFiles(c, {"rel.jpg"}), 1);
        QCOMPARE(find(c)->files.last(), QDir::current().absoluteFilePath("rel.jpg"));

        QSignalSpy changed(notifier(), &Notifier::changed);
        QCOMPARE(removeFiles(c, {"/p/nothing.nef"}), 0);
        QCOMPARE(changed.count(), 0);
        // Removal matches by the same path identity as adding, so the lower-case backslash
        // spelling finds "C:/Photos/B.nef". "/p/A.nef" survives and moves to the front.
        QCOMPARE(removeFiles(c, {"c:\\photos\\B.NEF", "/p/a.nef"}), 2);
        QCOMPARE(find(c)->files.first(), QString("/p/A.nef"));
    }

    void pathKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // The drive letter marks a catalog path: backslashes turn into slashes, the doubled one
        // collapses, "Trips/.." cancels out and the rest is lower-cased.
        QTest::newRow("catalog path folds") << "C:\\Photos\\\\Trips\\..\\A.NEF"
                                            << "c:/photos/a.nef";
        QTest::newRow("catalog path with slashes") << "D:/Pics/./X.nef/"
                                                   << "d:/pics/x.nef";
        QTest::newRow("local path keeps case") << "/home/Me//Pics/../A.nef"
                                               << "/home/Me/A.nef";
        // A local file name may contain a backslash, so it must not be turned into a separator.
        QTest::newRow("local backslash is a name") << "/home/me/a\\b.nef"
                                                   << "/home/me/a\\b.nef";
    }

    void pathKeys()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QCOMPARE(pathKey(path), key);
    }

    // The quick check that skips cleaning agrees with Qt's cleaning.
    void cleaningAgreesWithQt()
    {
        // Names such as ".b.nef", "..b", "b." and "..." look like dot segments but are ordinary
        // names and must survive. The expected value is computed by Qt for each path, not written
        // out.
        for (const char *path : {"C:/a/b.nef", "C:/a//b.nef", "C:/a/./b.nef", "C:/a/../b.nef", "C:/a/b/",
                                 "C:/a/.b.nef", "C:/a/..b/c.nef", "C:/a/b.", "C:/a/.", "C:/a/..", "./a",
                                 "../a", "/", "//server/share/x.nef", "", "C:/a/...", "a/b/../../.."})
            QCOMPARE(cleanSlashPath(path), QDir::cleanPath(path));
    }

    void bindingDropsLinksOfAnotherCatalog()
    {
        useStore(R"({"orvikCatalog": "C:/Cat/catalog.db", "collections": [
            {"id": "c1", "name": "A", "orvikId": 4, "syncedName": "A", "synced": ["C:/a.nef"]}]})");
        // The same catalog spelled in another case, so the links stay.
        bindCatalog("c:/cat/CATALOG.db");
        QCOMPARE(find("c1")->orvikId, qint64(4));
        // Collection ids belong to one catalog, so a different path clears all three link fields:
        // the id to 0, synced to empty and syncedName to null.
        bindCatalog("/other/catalog.db");
        QCOMPARE(find("c1")->orvikId, qint64(0));
        QVERIFY(find("c1")->synced.isEmpty());
        QVERIFY(find("c1")->syncedName.isNull());
        QCOMPARE(orvikCatalog(), QString("/other/catalog.db"));
    }

    // A write that fails is reported and announces nothing; the change stays
    // in memory.
    void failedWrite()
    {
        // A plain file stands where the store's path needs a directory, so
        // "a-file/collections.json" cannot be created.
        QFile blocker(dir.filePath("a-file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("HALVEX_COLLECTIONS_FILE", dir.filePath("a-file/collections.json").toUtf8());
        reload();
        QSignalSpy changed(notifier(), &Notifier::changed);
        // add() still returns a usable id when its write fails; only the absent signal, save() and
        // saveError() show the failure.
        const QString id = add("Kept", 1, {});
        QCOMPARE(changed.count(), 0);
        QVERIFY(!save());
        QVERIFY(saveError().contains("a-file/collections.json"));
        QCOMPARE(find(id)->name, QString("Kept"));
    }

    // A disk that fills during the write: reported, and the file already
    // there is kept whole.
    void fullDiskKeepsTheFile()
    {
        const QString path = useStore();
        add("First", 1, {});
        QVERIFY(save());
        const QByteArray before = contents(path);
        {
            // Half the old size is too little for the new text, which holds two collections and is
            // longer than the old one. The inner block ends the object's life before the file is
            // checked and before anything else is written.
            FileSizeLimit full(before.size() / 2);
            add("Second", 1, {});
            QVERIFY(!save());
        }
        QVERIFY(saveError().contains(path));
        QCOMPARE(contents(path), before);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCollectionsStore)
#include "tst_collectionsstore.moc"
