// The --orvik-collections job as a user runs it: the program started on a
// test catalog and store, its lines, its exit code and the catalog afterwards.
#include "CatalogFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

    Finished run(const QString &value, const QString &catalog, const QString &store)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"home", "config", "cache", "data", "run"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        QFile::setPermissions(path("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HALVEX_ORVIK_CATALOG", catalog);
        env.insert("HALVEX_COLLECTIONS_FILE", store);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() + "/halvex", {"--orvik-collections", value});
        if (!process.waitForFinished(240'000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                out.split('\n', Qt::SkipEmptyParts)};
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
