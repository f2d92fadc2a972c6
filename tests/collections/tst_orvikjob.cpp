// The --orvik-collections job as a user runs it: the program started on a
// test catalog and store, its lines, its exit code and the catalog afterwards.
#include "CatalogFixture.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the job as a separate process and checks its exit code, its printed lines and what is left
// on disk. Each test prepares a catalog and a store file, and run() names them to the process
// through environment variables and returns a Finished. The results are then compared with the
// SQLite catalog and the JSON store read directly, not only with what the job says. importThenSend
// is one chain: the import makes the store, a collection is added to it, and two sends follow.
struct Finished {
    // Differs from the codes 0, 1 and 2 expected below, so an unfilled result matches none of
    // them.
    int exitCode = -1;
    QStringList lines;
};

} // namespace

// The tests share one temporary directory and keep apart by using their own file names in it.
class TestOrvikJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The job on this catalog (none named: the places ORVIK keeps it) and
    // store: its exit code and output lines, and its error lines after them.
    Finished run(const QString &value, const QString &catalog, const QString &store)
    {
        programrun::Options options;
        // Only a null string leaves the variable unset; an empty one would still be passed on.
        if (!catalog.isNull())
            options.env.insert("HALVEX_ORVIK_CATALOG", catalog);
        options.env.insert("HALVEX_COLLECTIONS_FILE", store);
        const programrun::Finished f = programrun::run(dir.path(), {"--orvik-collections", value}, options);
        return {f.code, (f.out + f.err).split('\n', Qt::SkipEmptyParts)};
    }

    // A file that is missing or cannot be opened gives empty bytes, so a store that was never made
    // also counts as containing nothing.
    static QByteArray contentOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Adds a collection with one picture to the store file, as the folder
    // panel would have.
    static void addToStore(const QString &store)
    {
        // The store must already exist, so an import has to come before this.
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        // Closed because the same QFile is opened again below, for writing.
        file.close();
        QJsonArray list = root.value("collections").toArray();
        list.append(QJsonObject{{"id", "0123456789ab-own"},
                                {"name", "Picked 100%"},
                                {"kind", "collection"},
                                {"files", QJsonArray{"C:/Photos/e.png"}}});
        // toArray() gave a copy, so the longer list has to be put back into the root.
        root.insert("collections", list);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(root).toJson());
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void importThenSend()
    {
        const QString catalog = path("catalog.db");
        const QString store = path("collections.json");
        QVERIFY(fixture::makeCatalog(catalog));

        const Finished imported = run("import", catalog, store);
        QCOMPARE(imported.exitCode, 0);
        QCOMPARE(imported.lines.value(0), QString("4 new, 6 pictures added."));
        // The exact count makes an additional or a lost line fail the test.
        QCOMPARE(imported.lines.size(), 3 + 4);
        // The id differs from import to import, so only its shape is checked: eight hex digits.
        // The number after ORVIK is the collection's id in the catalog.
        QVERIFY(QRegularExpression(R"(^  [0-9a-f]{8} \[1\] Best: 3 pictures, ORVIK 2$)")
                    .match(imported.lines.value(4))
                    .hasMatch());

        addToStore(store);
        const Finished sent = run("send", catalog, store);
        QCOMPARE(sent.exitCode, 0);
        QCOMPARE(sent.lines.value(0), QString("1 new, 1 picture added."));
        // The id is printed cut to eight characters: "0123456789ab-own" becomes "01234567". The
        // catalog's number is left open because the catalog hands it out during the send.
        QVERIFY(sent.lines.last().startsWith("  01234567 [1] Picked 100%: 1 picture, ORVIK "));
        // The joins give a row only if the collection, its membership and the photo are all
        // linked. A lone "5" means exactly one picture, the catalog's photo 5.
        QCOMPARE(fixture::sqlite(catalog, "SELECT p.id FROM collections c JOIN collection_photos cp ON "
                                          "cp.collection_id = c.id JOIN photos p ON p.id = cp.photo_id "
                                          "WHERE c.name = 'Picked 100%';"),
                 QString("5"));

        // Nothing changed since the last send, so a second one must find nothing to add; a
        // collection not matched to its catalog row would be added twice.
        const Finished again = run("send", catalog, store);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.lines.value(0), QString("Already the same on both sides."));
    }

    void refusedSendChangesNothing()
    {
        const QString catalog = path("refusing.db");
        const QString store = path("refusing.json");
        // The trigger aborts any insert into collections, so the send fails while writing, after
        // the catalog itself was accepted. Its text "no" returns in the error line.
        QVERIFY(fixture::makeCatalog(
            catalog,
            "CREATE TRIGGER refuse BEFORE INSERT ON collections BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"collections": [{"id": "c1", "name": "Mine", "kind": "collection",
                       "files": ["C:/Photos/a.nef"]}]})");
        file.close();
        // Taken before the run and compared byte for byte afterwards, so even a rewrite with the
        // same meaning would show.
        const QByteArray before = [&] {
            QFile f(store);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const Finished sent = run("send", catalog, store);
        QCOMPARE(sent.exitCode, 1);
        QVERIFY(sent.lines.value(0).startsWith("ORVIK's library could not be changed: no"));
        // "c1" is shorter than eight characters and is printed whole; 0 stands where a sent
        // collection has its catalog id.
        QCOMPARE(sent.lines.value(1), QString("  c1 [1] Mine: 1 picture, ORVIK 0"));
        QCOMPARE(fixture::sqlite(catalog, "SELECT count(*) FROM collections;"), QString("6"));
        QFile after(store);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    // A catalog kept with slash paths: a smart collection of one folder
    // (not its subfolders) takes the four pictures directly in it; a
    // collection whose rules text is broken is left out, and the note says so.
    void slashPathsAndBrokenRules()
    {
        const QString catalog = path("slashes.db");
        const QString store = path("slashes.json");
        // The two folder rules also differ in the slash at the end of their path, so both
        // spellings are tried.
        QVERIFY(fixture::makeCatalog(
            catalog,
            "INSERT INTO photos(id, path, sort_date, missing, kind) VALUES "
            "(20, '/home/ann/Pictures/a.nef', '2024-05-01', 0, 1), (21, '/home/ann/Pictures/b.nef', "
            "'2024-05-02', 0, 1), "
            "(22, '/home/ann/Pictures/c.jpg', '2024-05-03', 0, 2), (23, '/home/ann/Pictures/d.dng', "
            "'2024-05-04', 0, 1), "
            "(24, '/home/ann/Pictures/trip/e.nef', '2024-05-05', 0, 1), (25, '/home/ann/PicturesOld/f.nef', "
            "'2024-05-06', 0, 1);"
            "INSERT INTO collections(id, parent_id, name, kind, query, sort_order) VALUES "
            "(7, NULL, 'Folder only', 2, '{\"SimilarTo\":null,\"Source\":{\"Kind\":\"folder\",\"Path\":"
            "\"/home/ann/Pictures/\",\"Recursive\":false}}', 7), "
            "(8, NULL, 'Whole folder', 2, '{\"SimilarTo\":null,\"Source\":{\"Kind\":\"folder\",\"Path\":"
            "\"/home/ann/Pictures\",\"Recursive\":true}}', 8), "
            "(9, NULL, 'Broken', 2, '{\"Rating\": 4,', 9);"));
        // Leaving out one unreadable collection does not make the import fail.
        const Finished imported = run("import", catalog, store);
        QCOMPARE(imported.exitCode, 0);
        const QString all = imported.lines.join('\n');
        // The lines are joined into one text, so the multiline option is needed for $ to match at
        // each line's end.
        QVERIFY2(
            QRegularExpression(R"(\] Folder only: 4 pictures, ORVIK 7$)", QRegularExpression::MultilineOption)
                .match(all)
                .hasMatch(),
            qPrintable(all));
        // Photos 20 to 23 and trip/e.nef make five. PicturesOld/f.nef begins with the same text
        // but lies in another folder; a plain prefix comparison would count six.
        QVERIFY2(QRegularExpression(R"(\] Whole folder: 5 pictures, ORVIK 8$)",
                                    QRegularExpression::MultilineOption)
                     .match(all)
                     .hasMatch(),
                 qPrintable(all));
        // The text stops at the bracket because the parser's own message follows it.
        QVERIFY2(all.contains("“Broken” left out: its rules could not be read ("), qPrintable(all));
        // The rules must be reported as unreadable, not under the other reason for leaving a
        // collection out.
        QVERIFY2(!all.contains("Broken” left out: it searches"), qPrintable(all));
        QVERIFY2(!all.contains("] Broken:"), qPrintable(all));
    }

    // A direction it does not know, no catalog where ORVIK keeps it, and
    // files that are not a catalog: each said, exit code not 0, and nothing
    // made or recorded.
    void refusedDirectionsAndCatalogs()
    {
        // Every run in this test gets the same store, so anything a refused run recorded would
        // still be there at the later checks.
        const QString store = path("none.json");
        // A direction that is not accepted ends with 2, while a job that cannot be done ends with
        // 1.
        const Finished foo = run("foo", path("catalog.db"), store);
        QCOMPARE(foo.exitCode, 2);
        QCOMPARE(
            foo.lines.value(0),
            QString(
                R"(--orvik-collections: "foo" is not accepted; it takes "import" (from ORVIK) or "send" (to ORVIK))"));

        // The null catalog keeps the variable unset, so the job looks in its default places.
        const Finished nowhere = run("import", QString(), store);
        QCOMPARE(nowhere.exitCode, 1);
        const QString said = nowhere.lines.value(0);
        QVERIFY2(said.startsWith("ORVIK's library was not found on this computer; looked for ") &&
                     said.contains(path("data/ORVIK/catalog.db")) &&
                     said.contains(path("data/Quillon/catalog.db")) && said.contains("HALVEX_ORVIK_CATALOG"),
                 qPrintable(said));

        QFile text(path("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // Eight bytes are fewer than the 16-byte text an SQLite file begins with.
        text.write("12345678");
        text.close();
        // The temporary QFile creates the file and closes it at the end of the statement, leaving
        // zero bytes. SQLite itself would open such a file as an empty database, so the job has to
        // refuse it on its own.
        QFile(path("empty.db")).open(QIODevice::WriteOnly);
        const struct {
            QString file;
            QString why;
        } cases[] = {{path("notes.txt"), "is not ORVIK's library: it is not an SQLite database."},
                     {path("empty.db"), "is not ORVIK's library: it is not an SQLite database."},
                     {path("missing.db"), "does not exist."}};
        for (const auto &c : cases) {
            for (const QString direction : {"send", "import"}) {
                const Finished f = run(direction, c.file, store);
                QCOMPARE(f.exitCode, 1);
                QVERIFY2(f.lines.value(0).contains(c.why), qPrintable(f.lines.join('\n')));
                // A catalog that cannot be read must not pass for one with nothing to exchange.
                QVERIFY(!f.lines.contains("Already the same on both sides."));
            }
            // The store must not mention the refused file by name, after either direction.
            QVERIFY(!contentOf(store).contains(QFileInfo(c.file).fileName().toUtf8()));
        }
        QCOMPARE(contentOf(path("notes.txt")), QByteArray("12345678"));
        QCOMPARE(QFileInfo(path("empty.db")).size(), 0);
        // SQLite by default creates a missing file when it opens one, so this shows the job did
        // not let it.
        QVERIFY(!QFile::exists(path("missing.db")));

        // An SQLite database without the catalog's tables.
        QVERIFY(fixture::sqlite(path("other.db"), "CREATE TABLE t(x);").isEmpty());
        // This file is a real database and gets past the check of its format; the refusal then
        // names all three missing tables at once.
        const Finished other = run("send", path("other.db"), store);
        QCOMPARE(other.exitCode, 1);
        QVERIFY2(other.lines.value(0).endsWith("is not ORVIK's library: it has no table collections, "
                                               "collection_photos, photos."),
                 qPrintable(other.lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestOrvikJob)
#include "tst_orvikjob.moc"
