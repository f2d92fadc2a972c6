// The program started beside a damaged film pack: every kind of start ends
// with a message naming the damaged file and its own exit code, never with
// an abort.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using programrun::Finished;

class TestDamagedPack : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString program;

    QString packs() const { return dir.filePath("app/packs"); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The program reads the pack beside itself: a copy of it (and of
        // its launcher) beside a copy of the pack.
        QVERIFY(QDir().mkpath(dir.filePath("app")));
        program = dir.filePath("app/halvex");
        for (const QString name : {"halvex", "halvex-bin"})
            QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + '/' + name,
                                dir.filePath("app/" + name)));
    }

    void startsEndWithTheDamagedFileNamed_data()
    {
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("code");
        QTest::newRow("index, batch export")
            << "index.json" << QStringList{"--export-batch", "out", "a.dng"} << false << 1;
        QTest::newRow("shared tables, HDR merge")
            << "shared.json" << QStringList{"--hdr-merge", "0", "a.dng", "b.dng"} << false << 1;
        QTest::newRow("index, command-line export")
            << "index.json" << QStringList{"--export", "a.jpg", "a.dng"} << false << 1;
        QTest::newRow("shared tables, the window") << "shared.json" << QStringList{} << true << 2;
    }

    void startsEndWithTheDamagedFileNamed()
    {
        QFETCH(QString, damaged);
        QFETCH(QStringList, arguments);
        QFETCH(bool, window);
        QFETCH(int, code);
        QDir(packs()).removeRecursively();
        QVERIFY(QDir().mkpath(packs()));
        const QDir shipped(QCoreApplication::applicationDirPath() + "/packs");
        for (const QString &name : shipped.entryList(QDir::Files))
            QVERIFY(QFile::copy(shipped.filePath(name), QDir(packs()).filePath(name)));
        // Cut short, as a full disk or an interrupted copy leaves it.
        QFile file(QDir(packs()).filePath(damaged));
        QVERIFY(file.resize(file.size() / 2));

        programrun::Options options;
        options.program = program;
        options.window = window;
        options.timeoutMs = 60'000;
        const Finished run = programrun::run(dir.path(), arguments, options);
        QVERIFY(!run.timedOut);
        QVERIFY2(run.code == code, qPrintable(QStringLiteral("exit %1: %2").arg(run.code).arg(run.err)));
        QVERIFY2(
            run.err.contains("The film library could not be read: " + QDir(packs()).filePath(damaged) + ": "),
            qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestDamagedPack)
#include "tst_damagedpack.moc"
