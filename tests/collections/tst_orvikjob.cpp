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

struct Finished {
    int exitCode = -1;
    QStringList lines;
};

} // namespace

class TestOrvikJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The job on this catalog and store: its exit code and output lines.
    Finished run(const QString &value, const QString &catalog, const QString &store)
    {
        programrun::Options options;
        options.env.insert("HALVEX_ORVIK_CATALOG", catalog);
        options.env.insert("HALVEX_COLLECTIONS_FILE", store);
        const programrun::Finished f = programrun::run(dir.path(), {"--orvik-collections", value}, options);
        return {f.code, f.out.split('\n', Qt::SkipEmptyParts)};
    }

    // Adds a collection with one picture to the store file, as the folder
    // panel would have.
    static void addToStore(const QString &store)
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray list = root.value("collections").toArray();
        list.append(QJsonObject{{"id", "0123456789ab-own"},
                                {"name", "Picked 100%"},
                                {"kind", "collection"},
                                {"files", QJsonArray{"C:/Photos/e.png"}}});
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
        QCOMPARE(imported.lines.size(), 3 + 4);
        QVERIFY(QRegularExpression(R"(^  [0-9a-f]{8} \[1\] Best: 3 pictures, ORVIK 2$)")
                    .match(imported.lines.value(4))
                    .hasMatch());

        addToStore(store);
        const Finished sent = run("send", catalog, store);
        QCOMPARE(sent.exitCode, 0);
        QCOMPARE(sent.lines.value(0), QString("1 new, 1 picture added."));
        QVERIFY(sent.lines.last().startsWith("  01234567 [1] Picked 100%: 1 pictures, ORVIK "));
        QCOMPARE(fixture::sqlite(catalog, "SELECT p.id FROM collections c JOIN collection_photos cp ON "
                                          "cp.collection_id = c.id JOIN photos p ON p.id = cp.photo_id "
                                          "WHERE c.name = 'Picked 100%';"),
                 QString("5"));

        const Finished again = run("send", catalog, store);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.lines.value(0), QString("Already the same on both sides."));
    }

    void refusedSendChangesNothing()
    {
        const QString catalog = path("refusing.db");
        const QString store = path("refusing.json");
        QVERIFY(fixture::makeCatalog(
            catalog,
            "CREATE TRIGGER refuse BEFORE INSERT ON collections BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        QFile file(store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"collections": [{"id": "c1", "name": "Mine", "kind": "collection",
                       "files": ["C:/Photos/a.nef"]}]})");
        file.close();
        const QByteArray before = [&] {
            QFile f(store);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const Finished sent = run("send", catalog, store);
        QCOMPARE(sent.exitCode, 1);
        QVERIFY(sent.lines.value(0).startsWith("ORVIK's library could not be changed: no"));
        QCOMPARE(sent.lines.value(1), QString("  c1 [1] Mine: 1 pictures, ORVIK 0"));
        QCOMPARE(fixture::sqlite(catalog, "SELECT count(*) FROM collections;"), QString("6"));
        QFile after(store);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }
};

QTEST_GUILESS_MAIN(TestOrvikJob)
#include "tst_orvikjob.moc"
