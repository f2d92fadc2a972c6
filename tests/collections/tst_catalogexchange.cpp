// The exchange with the catalog program's database: where it is found, the
// report's summary, the three-way merge, and import and send against the test
// catalog, its failures included.
#include "CatalogFixture.h"
#include "library/collections/Catalog.h"
#include "library/collections/Report.h"
#include "library/collections/SmartCollectionPass.h"
#include "library/collections/Store.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace collections;

// Runs the exchange against real SQLite files and checks three things after it: the report, the
// store as read through named() or find(), and the catalog as read by the sqlite3 shell. A slot
// that needs a catalog calls freshExchange, which makes a new one and points the code under test
// to it, and to an empty store, through two environment variables. Those variables and the loaded
// store belong to the whole process, so a slot may leave them changed, and the next freshExchange
// call sets them again. The summary and merge slots are plain tables that need no database.
Q_DECLARE_METATYPE(collections::Report)

class TestCatalogExchange : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Gives each call of freshExchange its own file names. One temporary folder serves the whole
    // class, and running the script on an existing catalog would meet the tables already there.
    int number = 0;

    // A fresh catalog (with the variant's statements) and an empty store.
    QString freshExchange(const QString &variant = {})
    {
        // Counted up before use, so the first call makes catalog-1.db and store-1.json.
        ++number;
        const QString catalog = dir.filePath(QString("catalog-%1.db").arg(number));
        // QVERIFY would not fit here: it leaves with a plain return, and this function returns a
        // string. Going on with half a catalog would only produce misleading failures later, so
        // the run stops.
        if (!fixture::makeCatalog(catalog, variant))
            qFatal("the test catalog could not be made");
        // Both variables must be set before reload(), so that the store comes from the new name,
        // under which no file exists yet.
        qputenv("HALVEX_ORVIK_CATALOG", catalog.toUtf8());
        qputenv("HALVEX_COLLECTIONS_FILE", dir.filePath(QString("store-%1.json").arg(number)).toUtf8());
        reload();
        return catalog;
    }

    // Finds the first collection with that name, or nullptr. The pointer leads into the store
    // itself, so importKeepsWhatChangedHere can edit through it, and a slot looks the collection
    // up again after an import instead of keeping the old pointer.
    static Collection *named(const QString &name)
    {
        for (Collection &c : all())
            if (c.name == name)
                return &c;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Keeps the wait short for busyCatalogKeepsLinks, where the lock is held for the whole
        // send and the time-out has to run out.
        setCatalogBusyTimeoutMs(300);
    }

    // Later rows start from copies of earlier reports: "three" is "two" with another picture
    // count, and "failed" is "all" with a note and an error.
    void summaries_data()
    {
        QTest::addColumn<Report>("report");
        QTest::addColumn<QString>("text");
        // Counts left at zero do not show up in the text: two new and one picture give just those
        // two parts.
        Report two;
        two.created = 2;
        two.picturesAdded = 1;
        QTest::newRow("one picture") << two << "2 new, 1 picture added.";
        Report three = two;
        three.picturesAdded = 3;
        QTest::newRow("three pictures") << three << "2 new, 3 pictures added.";
        Report out;
        out.picturesRemoved = 1;
        QTest::newRow("taken out") << out << "1 taken out.";
        // Hides the store's all() function for the rest of this slot, which does not need it.
        Report all;
        all.created = 1;
        all.updated = 2;
        all.picturesAdded = 3;
        all.picturesRemoved = 4;
        all.notInCatalog = 1;
        QTest::newRow("every count")
            << all
            << "1 new, 2 brought up to date, 3 pictures added, 4 taken out, 1 picture not "
               "in ORVIK's library yet (left out there).";
        // With every count at zero the summary says that both sides agree, then gives the notes
        // after a blank line, one to a line.
        Report noted;
        noted.notes << "First note."
                    << "Second note.";
        QTest::newRow("notes only") << noted
                                    << "Already the same on both sides.\n\nFirst note.\nSecond note.";
        // Carries all the counts and a note on purpose: once an error is set, the summary is the
        // error text and nothing else.
        Report failed = all;
        failed.notes << "ignored";
        failed.error = "ORVIK's library is busy; try again in a moment.";
        QTest::newRow("error alone") << failed << "ORVIK's library is busy; try again in a moment.";
    }

    void summaries()
    {
        QFETCH(Report, report);
        QFETCH(QString, text);
        QCOMPARE(report.summary(), text);
    }

    // The rows fix the merge rule. Start with mine in its own order, drop what base has and theirs
    // lacks, then append what theirs has and neither base nor mine has. Paths are compared by a
    // cleaned key, but the result keeps the spelling met first.
    void merges_data()
    {
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<QStringList>("merged");
        // Without a base nothing can count as deleted, so the result is the union. c:/A.NEF has
        // the same key as C:/a.nef and adds nothing.
        QTest::newRow("empty base") << QStringList{"C:/a.nef", "/l/b.nef"} << QStringList{}
                                    << QStringList{"C:/c.nef", "c:/A.NEF"}
                                    << QStringList{"C:/a.nef", "/l/b.nef", "C:/c.nef"};
        // a.nef is in base but no longer in theirs, so it was taken out there and goes here too.
        QTest::newRow("gone there") << QStringList{"C:/a.nef", "C:/b.nef"}
                                    << QStringList{"C:/a.nef", "C:/b.nef"} << QStringList{"C:/b.nef"}
                                    << QStringList{"C:/b.nef"};
        // b.nef is in base and in theirs but not in mine. Without the base it would look new and
        // come back.
        QTest::newRow("taken out here stays out")
            << QStringList{"C:/a.nef"} << QStringList{"C:/a.nef", "C:/b.nef"}
            << QStringList{"C:/a.nef", "C:/b.nef"} << QStringList{"C:/a.nef"};
        // X.nef is not in base, so its absence there could not remove it, and theirs has it under
        // another spelling anyway. a.NEF repeats the key of a.nef and is dropped, and n.nef is the
        // one new path.
        QTest::newRow("new there joins at the end, own case kept")
            << QStringList{"C:/Photos/X.nef", "C:/a.nef", "C:/a.NEF"} << QStringList{"C:/a.nef"}
            << QStringList{"c:\\photos\\x.nef", "C:/a.nef", "C:/n.nef"}
            << QStringList{"C:/Photos/X.nef", "C:/a.nef", "C:/n.nef"};
        // Paths that start with a slash keep their case in the key, so these are two different
        // files.
        QTest::newRow("local paths differ by case")
            << QStringList{"/l/a.nef"} << QStringList{} << QStringList{"/l/A.nef"}
            << QStringList{"/l/a.nef", "/l/A.nef"};
        // The dotted path cleans to C:/B.nef, which has the same key as c:/b.nef, so one of them
        // stays, in its uncleaned spelling. Case folding must also cover letters outside ASCII,
        // here É and é.
        QTest::newRow("cleaned and non-ASCII keys meet plain ones")
            << QStringList{"C:/\u00c9t\u00e9/A.nef"} << QStringList{}
            << QStringList{"c:\\\u00e9t\u00e9\\a.NEF", "C:\\x\\..\\B.nef", "c:/b.nef"}
            << QStringList{"C:/\u00c9t\u00e9/A.nef", "C:\\x\\..\\B.nef"};
        // In a path that starts with a slash, a backslash is an ordinary character, so /l/a/b.nef
        // is another file. The doubled and the trailing slash are cleaned away and add no entries.
        QTest::newRow("local backslash is a name, local paths cleaned")
            << QStringList{"/l/a\\b.nef"} << QStringList{}
            << QStringList{"/l/a/b.nef", "/l/a\\b.nef/", "/l//a\\b.nef"}
            << QStringList{"/l/a\\b.nef", "/l/a/b.nef"};
        // More keys than any one list holds: the table grows while it fills.
        QStringList many, others, theirsMany, mergedMany;
        // The longest list has 80 entries, but the three bring 120 different keys: 40 own, 40 gone
        // and 40 new. The 40 respelled own paths must meet the keys already stored, also after the
        // table has grown.
        for (int i = 0; i < 40; ++i) {
            many << QString("C:/own/%1.nef").arg(i);
            others << QString("C:/gone/%1.nef").arg(i);
            theirsMany << QString("C:/new/%1.nef").arg(i) << QString("c:\\OWN\\%1.NEF").arg(i);
        }
        // The "gone" paths are in base alone, so they add nothing: 40 own paths, then the 40 new
        // ones in their order there.
        mergedMany << many;
        for (int i = 0; i < 40; ++i)
            mergedMany << QString("C:/new/%1.nef").arg(i);
        QTest::newRow("many keys") << many << others << theirsMany << mergedMany;
        // Makes paths of 1107 characters that differ in case and slash alone, so the key has to be
        // right over its full length.
        const QString longName = QString(1100, 'x');
        QTest::newRow("long paths") << QStringList{"C:/" + longName + ".nef"} << QStringList{}
                                    << QStringList{"c:\\" + longName.toUpper() + ".NEF"}
                                    << QStringList{"C:/" + longName + ".nef"};
    }

    void merges()
    {
        QFETCH(QStringList, mine);
        QFETCH(QStringList, base);
        QFETCH(QStringList, theirs);
        QFETCH(QStringList, merged);
        QCOMPARE(mergeMembers(mine, base, theirs), merged);
    }

    // Several conditions read in one pass give each the list its own query
    // gives: NULL rules leave photos out, binds stay with their condition,
    // and more conditions than one column of bits holds share the pass.
    void smartCollectionsInOnePass()
    {
        const QString catalog = freshExchange();
        // Pairs a condition and its bound values with the files it must find. The two binds of the
        // category row sit between rows with none and with one, so a value given to the wrong
        // condition would change a list.
        const QList<std::pair<SmartCondition, QStringList>> table{
            {{"p.rating >= 4", {}}, {"C:/Photos/a.nef", "C:/Photos/c.jpg", "D:/Pics/x.nef"}},
            {{"p.rating > 2", {}},
             {"C:/Photos/a.nef", "C:/Photos/b.cr3", "C:/Photos/c.jpg", "D:/Pics/x.nef"}},
            {{"(p.category = ? OR p.category LIKE ?)", {"Travel", "Travel/%"}},
             {"C:/Photos/a.nef", "C:/Photos/b.cr3", "C:/Photos/c.jpg", "C:/Photos/Trips/f.nef"}},
            {{"p.camera = ?", {"Fuji X-T5"}}, {"D:/Pics/x.nef", "D:/Pics/sub/y.nef"}},
            {{"p.rating = 9", {}}, {}},
        };
        const CatalogConnection connection = openCatalog(catalog, false);
        QVERIFY(connection.error.isEmpty());
        {
            // The handle lives in this inner block so that it is gone before closeCatalog removes
            // the connection; Qt complains when a connection is removed while a handle still uses
            // it. The false keeps database() from opening it again.
            QSqlDatabase db = QSqlDatabase::database(connection.name, false);
            // Five takes each row once. 130 repeats the table 26 times and is more than two 64-bit
            // integers have bits for.
            for (const int count : {5, 130}) {
                std::vector<SmartCondition> conditions;
                for (int i = 0; i < count; ++i)
                    conditions.push_back(table[i % table.size()].first);
                const std::optional<std::vector<QStringList>> lists = smartPicturesInOnePass(db, conditions);
                QVERIFY(lists);
                QCOMPARE(lists->size(), size_t(count));
                for (int i = 0; i < count; ++i)
                    QCOMPARE((*lists)[size_t(i)], table[i % table.size()].second);
            }
            // One bad condition fails the whole pass, even though the first one is valid: the
            // caller gets no lists, not a partial answer.
            QVERIFY(!smartPicturesInOnePass(db, {{"p.rating >= 4", {}}, {"p.no_such_column = 1", {}}}));
        }
        closeCatalog(connection);
    }

    // A smart collection the catalog cannot search fails the shared pass;
    // read one at a time, only that one is left out.
    void failingSmartCollectionLeftOutAlone()
    {
        // The new collection filters by label, and the column is dropped after the insert. Its
        // condition is then no valid SQL, while the conditions of the other collections still are.
        freshExchange("INSERT INTO collections VALUES (7, NULL, 'Red ones', 2, "
                      "'{\"SimilarTo\":null,\"Labels\":[\"Red\"]}', 7, NULL);"
                      "ALTER TABLE photos DROP COLUMN label;");
        const Report report = importFromOrvik();
        QVERIFY(report.error.isEmpty());
        // The same four collections as in a plain import. The third note is for "Red ones"; the
        // other two are for the collections that a plain import leaves out as well.
        QCOMPARE(report.created, 4);
        QCOMPARE(report.notes.size(), 3);
        QVERIFY(report.notes.last().startsWith("“Red ones” left out: "));
        QVERIFY(report.notes.last().contains("label"));
        // Shows that the failed shared pass cost the other smart collection nothing: its list is
        // the usual one.
        QCOMPARE(named("Top rated")->files,
                 (QStringList{"C:/Photos/a.nef", "C:/Photos/c.jpg", "D:/Pics/x.nef"}));
        QVERIFY(named("Gone"));
        QVERIFY(!named("Red ones"));
    }

    // The environment variable comes first. Without it the search goes through folders below the
    // data location and takes the catalog whose database or log was written last.
    void catalogCandidates()
    {
        // The named path comes back with forward slashes, without a check that the file exists.
        qputenv("HALVEX_ORVIK_CATALOG", "C:\\Users\\me\\catalog.db");
        QCOMPARE(catalogPath(), QString("C:/Users/me/catalog.db"));
        qunsetenv("HALVEX_ORVIK_CATALOG");

        QTemporaryDir data;
        // Moves the standard data location to an empty folder, so that a catalog installed on this
        // computer cannot affect the result.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        QCOMPARE(catalogPath(), QString());
        // Two days back, so the planted times, at most 20 minutes later, all lie in the past.
        const QDateTime base = QDateTime::currentDateTime().addDays(-2);
        // Makes an empty catalog.db and its -wal log with modification times in minutes after
        // base; a negative number leaves that file out. Files written one right after the other
        // could not be told apart by their natural times.
        const auto plant = [&](const QString &folder, int dbMinutes, int walMinutes) {
            QDir(data.path()).mkpath(folder);
            for (const auto &[suffix, minutes] :
                 {std::pair{QString(), dbMinutes}, std::pair{QString("-wal"), walMinutes}}) {
                if (minutes < 0)
                    continue;
                QFile file(data.path() + "/" + folder + "/catalog.db" + suffix);
                file.open(QIODevice::WriteOnly);
                // Qt can set the time only while the file is open, so this comes before the file
                // object closes it.
                file.setFileTime(base.addSecs(minutes * 60), QFileDevice::FileModificationTime);
            }
        };
        // By database time alone ORVIK would win with 15 over 10 and 5. With its log Quillon
        // counts as 20. SQLite in WAL mode writes to the log first, so the database file can look
        // older than its contents.
        plant("ORVIK-Audio", 10, -1);
        plant("Quillon", 5, 20); // its log was written last
        plant("ORVIK", 15, -1);
        QCOMPARE(catalogPath(), data.path() + "/Quillon/catalog.db");
        plant("ORVIK", 20, -1); // a tie keeps the earlier folder
        QCOMPARE(catalogPath(), data.path() + "/Quillon/catalog.db");
        QFile::remove(data.path() + "/Quillon/catalog.db"); // a log without its database
        QCOMPARE(catalogPath(), data.path() + "/ORVIK/catalog.db");
        // The folder is deleted at the end of this slot, so the variable must not go on pointing
        // to it.
        qunsetenv("XDG_DATA_HOME");
    }

    // Qt keeps connections by name for the whole process, and adding one under a used name
    // replaces the old one. Two catalogs open at once therefore need different names, which come
    // from a running number.
    void connectionNames()
    {
        const QString catalog = freshExchange();
        const CatalogConnection first = openCatalog(catalog, false);
        const CatalogConnection second = openCatalog(catalog, true);
        QVERIFY(first.error.isEmpty() && second.error.isEmpty());
        // Read from the first name instead of being assumed, because slots that ran earlier have
        // already used up numbers.
        const int n = first.name.section('-', -1).toInt();
        QCOMPARE(first.name, QString("orvik-collections-%1").arg(n));
        QCOMPARE(second.name, QString("orvik-collections-%1").arg(n + 1));
        closeCatalog(first);
        closeCatalog(second);
        // The folder does not exist, so opening fails. The attempt still takes a number and
        // registers a name, which is why a failed connection has to be closed too.
        const CatalogConnection third = openCatalog(dir.filePath("no-folder/x.db"), false);
        QCOMPARE(third.name, QString("orvik-collections-%1").arg(n + 2));
        QVERIFY(!third.error.isEmpty());
        closeCatalog(third);
        QVERIFY(!QSqlDatabase::contains(third.name));
    }

    void importThenImportAgain()
    {
        const QString catalog = freshExchange();
        const Report report = importFromOrvik();
        // The catalog holds six collections: four come over and two are left out with a note. The
        // six pictures are three in "Best" and three in "Top rated".
        QCOMPARE(report.summary(),
                 QString("4 new, 6 pictures added.\n\n"
                         "“Beach words” left out: it searches for words or by AI, which only "
                         "ORVIK can search.\n"
                         "“Moods” left out: it filters by mood, which only ORVIK can search."));
        QCOMPARE(all().size(), size_t(4));
        const Collection *trips = named("Trips");
        const Collection *best = named("Best");
        const Collection *top = named("Top rated");
        QVERIFY(trips && best && top && named("Gone"));
        // Kind 0 is a set that holds other collections, 1 a plain collection and 2 a smart one.
        QCOMPARE(trips->kind, 0);
        // The parent is given by the store's own id; orvikId is the row id in the catalog. The two
        // must not be mixed up.
        QCOMPARE(best->parent, trips->id);
        QCOMPARE(best->orvikId, qint64(2));
        // The video and the temporary save are no pictures; a missing file is
        // still a member of a plain collection.
        QCOMPARE(best->files, (QStringList{"C:/Photos/a.nef", "C:/Photos/b.cr3", "C:/Photos/gone.nef"}));
        // synced keeps the members both sides had at the last exchange. It is the base of the next
        // merge.
        QCOMPARE(best->synced, best->files);
        QCOMPARE(top->kind, 2);
        QCOMPARE(top->files, (QStringList{"C:/Photos/a.nef", "C:/Photos/c.jpg", "D:/Pics/x.nef"}));
        QCOMPARE(top->rule, QString("rating at least 4"));
        QVERIFY(named("Gone")->files.isEmpty());

        // A second import finds nothing to change, yet it repeats the notes on what it left out.
        const Report again = importFromOrvik();
        QVERIFY(again.summary().startsWith("Already the same on both sides.\n\n“Beach words” left out"));
        QCOMPARE(all().size(), size_t(4));
        // Nothing of it was ever written into the catalog.
        QCOMPARE(fixture::sqlite(catalog,
                                 "SELECT count(*) FROM collections; SELECT count(*) FROM collection_photos;"),
                 QString("6\n5"));
    }

    void importKeepsWhatChangedHere()
    {
        const QString catalog = freshExchange();
        importFromOrvik();
        // Edits the store in place. syncedName and synced keep their old values, and the
        // difference from them is how the import knows what was changed here.
        Collection *best = named("Best");
        best->name = "Mine";
        best->files.removeAll("C:/Photos/b.cr3");
        QVERIFY(save());
        bool ok = false;
        // Changes the other side too: Best loses a.nef (photo 1), gains c.jpg (photo 3) and gets
        // another name; the smart collection is renamed and gains photo 13 through its rating;
        // "Gone" is deleted.
        fixture::sqlite(catalog,
                        "DELETE FROM collection_photos WHERE collection_id = 2 AND photo_id = 1;"
                        "INSERT INTO collection_photos VALUES (2, 3, '2024-06-01T00:00:00');"
                        "UPDATE collections SET name = 'Catalog best' WHERE id = 2;"
                        "UPDATE collections SET name = 'Top' WHERE id = 3;"
                        "UPDATE photos SET rating = 5 WHERE id = 13;"
                        "DELETE FROM collections WHERE id = 5;",
                        &ok);
        QVERIFY(ok);
        const Report report = importFromOrvik();
        // Counts Best's pictures alone, c.jpg in and a.nef out. The smart collection grows from
        // three to four, but that shows up only in updated.
        QCOMPARE(report.picturesAdded, 1);
        QCOMPARE(report.picturesRemoved, 1);
        QCOMPARE(report.updated, 2); // Best's pictures, Top's name and pictures
        QVERIFY(report.notes.contains("“Gone” is no longer in ORVIK; kept here."));
        best = named("Mine");
        QVERIFY(best);
        // The name changed on both sides, so the one given here stays, while syncedName moves on
        // to the catalog's new name.
        QCOMPARE(best->syncedName, QString("Catalog best"));
        // Mine was a and gone, base a, b and gone, theirs b, gone and c. So a leaves, b stays out
        // because it was taken out here, and c joins at the end.
        QCOMPARE(best->files, (QStringList{"C:/Photos/gone.nef", "C:/Photos/c.jpg"}));
        QCOMPARE(named("Top")->files.size(), 4);
        // The collection stays, but its link is cut: 0 means that it has no row in the catalog.
        QCOMPARE(named("Gone")->orvikId, qint64(0));
    }

    // A members read that fails leaves the collection as it was, with a note;
    // a collections read that fails keeps every link.
    void failedReads()
    {
        const QString catalog = freshExchange();
        importFromOrvik();
        const QStringList files = named("Best")->files;
        QVERIFY(fixture::sqlite(catalog, "DROP TABLE collection_photos;").isEmpty());
        const Report report = importFromOrvik();
        QVERIFY(report.error.isEmpty());
        // The failed read must not pass for an empty list: merged as one, it would take every
        // picture out of Best.
        QVERIFY(report.notes.first().startsWith("“Best” left out: "));
        QCOMPARE(named("Best")->files, files);
        QCOMPARE(named("Best")->synced, files);
        QCOMPARE(named("Best")->orvikId, qint64(2));

        QVERIFY(fixture::sqlite(catalog, "DROP TABLE collections;").isEmpty());
        // The copy has another path, so this import meets a catalog the store is not linked to.
        // When it fails, both the links and the remembered catalog path must stay as they were.
        const QString other = dir.filePath("elsewhere.db");
        QFile::copy(catalog, other);
        qputenv("HALVEX_ORVIK_CATALOG", other.toUtf8());
        const Report failed = importFromOrvik();
        QVERIFY(failed.error.startsWith("ORVIK's collections could not be read: "));
        QCOMPARE(named("Best")->orvikId, qint64(2));
        QCOMPARE(orvikCatalog(), catalog);

        // Import and send both have to name the path in the error, and neither may leave a file
        // there.
        const QString missing = dir.filePath("missing-folder/catalog.db");
        qputenv("HALVEX_ORVIK_CATALOG", missing.toUtf8());
        QCOMPARE(importFromOrvik().error, "ORVIK's library " + missing + " does not exist.");
        QCOMPARE(sendToOrvik({}).error, "ORVIK's library " + missing + " does not exist.");
        QVERIFY(!QFileInfo::exists(missing));
        // An empty variable counts as not set, so the usual folders are searched. The check
        // therefore needs a computer that has no catalog in those folders.
        qputenv("HALVEX_ORVIK_CATALOG", "");
        for (const QString &error : {importFromOrvik().error, sendToOrvik({}).error}) {
            QVERIFY2(error.startsWith("ORVIK's library was not found on this computer; looked for ") &&
                         error.contains("/ORVIK/catalog.db") && error.contains("HALVEX_ORVIK_CATALOG"),
                     qPrintable(error));
        }
    }

    void sendCreatesSetsFirst()
    {
        const QString catalog = freshExchange();
        const QString set = add("Own set", 0, {});
        const QString inner = add("Own pictures", 1, set);
        // The tree is "Own set" with "Own pictures" and "Smart" inside, and "Untouched" beside it.
        add("Untouched", 1, {});
        const QString smart = add("Smart", 2, set);
        addFiles(inner, {"C:\\Photos\\A.NEF", "c:/photos/c.jpg", "/home/me/local.nef"});
        // Names one collection. Its parent set goes along because the new row needs a parent id,
        // so the set has to be inserted first; the other two stay behind.
        const Report report = sendToOrvik({inner});
        QCOMPARE(
            report.summary(),
            QString("2 new, 2 pictures added, 1 picture not in ORVIK's library yet (left out there).\n\n"
                    "ORVIK shows them the next time it lists its collections (open ORVIK again if it is open "
                    "now)."));
        QCOMPARE(fixture::sqlite(catalog, "SELECT c.kind, p.name FROM collections c JOIN collections p ON "
                                          "p.id = c.parent_id WHERE c.name = 'Own pictures';"),
                 QString("1|Own set"));
        // The inner query sorts, because group_concat joins the rows in the order in which they
        // reach it.
        QCOMPARE(fixture::sqlite(catalog,
                                 "SELECT group_concat(photo_id) FROM (SELECT photo_id FROM collection_photos "
                                 "WHERE collection_id = (SELECT id FROM collections WHERE name = "
                                 "'Own pictures') ORDER BY photo_id);"),
                 QString("1,3"));
        QCOMPARE(fixture::sqlite(catalog,
                                 "SELECT count(*) FROM collections WHERE name IN ('Untouched', 'Smart');"),
                 QString("0"));
        QVERIFY(find(inner)->orvikId != 0);
        // local.nef stays in files but not in synced. If it were in synced, the next merge would
        // find it missing from the catalog and take it out here.
        QCOMPARE(find(inner)->synced.size(), 2);
        QCOMPARE(find(inner)->files.size(), 3);
        QCOMPARE(find(smart)->orvikId, qint64(0));

        // Nothing was written this time, so the remark about when the changes show up is missing.
        QCOMPARE(sendToOrvik({inner}).summary(),
                 QString("1 picture not in ORVIK's library yet (left out there)."));
        removeFiles(inner, {"/home/me/local.nef"});
        // An empty list means every collection that can be sent. "Untouched" is the one new row;
        // the smart collection is still not sent.
        QCOMPARE(sendToOrvik({}).summary().left(40), QString("1 new.\n\nORVIK shows them the next time i"));
        QCOMPARE(sendToOrvik({}).summary(), QString("Already the same on both sides."));
    }

    void sendFollowsBothSides()
    {
        const QString catalog = freshExchange();
        const QString mine = add("Mine", 1, {});
        addFiles(mine, {"C:/Photos/a.nef", "C:/Photos/b.cr3"});
        sendToOrvik({});
        const qint64 id = find(mine)->orvikId;
        // Renamed here only; a picture taken out here and one added there.
        rename(mine, "Renamed");
        removeFiles(mine, {"C:/Photos/b.cr3"});
        // Photo 12 is D:/Pics/x.nef. It goes in behind the store's back, so synced does not know
        // it.
        fixture::sqlite(catalog, QString("INSERT INTO collection_photos VALUES (%1, 12, 'x');").arg(id));
        // Mine is a, base a and b, theirs a, b and x. The merge gives a and x: b is deleted from
        // the catalog and x comes into the store.
        Report report = sendToOrvik({});
        QCOMPARE(report.updated, 1);
        QCOMPARE(report.picturesRemoved, 1);
        QCOMPARE(fixture::sqlite(catalog, QString("SELECT name FROM collections WHERE id = %1;").arg(id)),
                 QString("Renamed"));
        QCOMPARE(find(mine)->files, (QStringList{"C:/Photos/a.nef", "D:/Pics/x.nef"}));
        QCOMPARE(fixture::sqlite(catalog, "SELECT count(*) FROM photos;"), QString("17")); // photos stay

        // Renamed there only: taken over without a statement.
        fixture::sqlite(catalog, QString("UPDATE collections SET name = 'Theirs' WHERE id = %1;").arg(id));
        // The local name still equals syncedName, so the change was made there and is taken over.
        // The catalog needs no change, so the report counts nothing.
        QCOMPARE(sendToOrvik({}).summary(), QString("Already the same on both sides."));
        QCOMPARE(find(mine)->name, QString("Theirs"));

        // Deleted there: made again with every picture.
        fixture::sqlite(catalog, QString("DELETE FROM collections WHERE id = %1;"
                                         "DELETE FROM collection_photos WHERE collection_id = %1;")
                                     .arg(id));
        // A send does not treat the missing row as a wish to delete: it makes a new row with both
        // pictures. The query below uses the new orvikId, as it may differ from the old id.
        report = sendToOrvik({});
        QCOMPARE(report.created, 1);
        QCOMPARE(report.picturesAdded, 2);
        QCOMPARE(fixture::sqlite(catalog,
                                 QString("SELECT count(*) FROM collection_photos WHERE collection_id = %1;")
                                     .arg(find(mine)->orvikId)),
                 QString("2"));
    }

    // A failing change rolls the whole send back, in the catalog and in the
    // store.
    void sendRollsBack()
    {
        // The variant runs after the script, so the trigger spares the script's own five
        // memberships and refuses the first one that the send adds.
        const QString catalog = freshExchange("CREATE TRIGGER refuse BEFORE INSERT ON collection_photos "
                                              "BEGIN SELECT RAISE(ABORT, 'no more'); END;");
        const QString c = add("Refused", 1, {});
        addFiles(c, {"C:/Photos/a.nef"});
        const Report report = sendToOrvik({});
        QVERIFY(report.error.startsWith("ORVIK's library could not be changed: "));
        QVERIFY(report.error.contains("no more"));
        // Still six collections: the row for "Refused", inserted before its pictures, is gone
        // again too.
        QCOMPARE(fixture::sqlite(catalog,
                                 "SELECT count(*) FROM collections; SELECT count(*) FROM collection_photos;"),
                 QString("6\n5"));
        // The store must forget the new row's id as well, or the next send would look for a row
        // that was rolled back.
        QCOMPARE(find(c)->orvikId, qint64(0));
        QVERIFY(find(c)->syncedName.isNull());
    }

    // A catalog held locked past the busy time-out: the send fails, and the
    // links to the other catalog that binding dropped are back.
    void busyCatalogKeepsLinks()
    {
        const QString first = freshExchange();
        const QString c = add("Linked", 1, {});
        addFiles(c, {"C:/Photos/a.nef"});
        QVERIFY(sendToOrvik({}).error.isEmpty());
        const qint64 linked = find(c)->orvikId;

        // Made without freshExchange, because that would also switch to an empty store and lose
        // the link under test.
        const QString second = dir.filePath("busy.db");
        QVERIFY(fixture::makeCatalog(second));
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(second);
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        // An exclusive transaction keeps other connections from writing until it ends, and it
        // stays open during the whole send.
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        qputenv("HALVEX_ORVIK_CATALOG", second.toUtf8());
        const Report report = sendToOrvik({});
        QVERIFY(!report.error.isEmpty());
        QVERIFY(report.error.startsWith("ORVIK's library"));
        lock.exec("ROLLBACK");
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");

        QCOMPARE(find(c)->orvikId, linked);
        QCOMPARE(orvikCatalog(), first);
        add("Later", 1, {}); // an unrelated save keeps the links on disk
        // Reads the store back from the file that add() has just saved, so links missing on disk
        // would show here.
        reload();
        QCOMPARE(find(c)->orvikId, linked);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The .moc file is included after
// it because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestCatalogExchange)
#include "tst_catalogexchange.moc"
