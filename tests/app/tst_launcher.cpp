// The launcher users start: it runs the program beside it in its own process,
// with every argument as given and glibc asked for huge pages from the start,
// so that the program never has to run itself a second time.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString launcher() const { return dir.filePath(QStringLiteral("app/halvex")); }

private slots:
    void initTestCase();
    void runsTheProgramBesideItOnce_data();
    void runsTheProgramBesideItOnce();
    void saysWhenTheProgramIsMissing();
};

void TestLauncher::initTestCase()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!mode.open(QIODevice::ReadOnly) || !mode.readAll().contains("[madvise]"))
        QSKIP("the system does not hand out huge pages on request");
    // The probe stands in for the program: it adopts the memory policy as the
    // program does, and reports its process, tunables and arguments.
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
    QVERIFY(QFile::copy(QStringLiteral(LAUNCHER), launcher()));
    QVERIFY(QFile::copy(QStringLiteral(HUGEPAGES_PROBE), dir.filePath(QStringLiteral("app/halvex-bin"))));
    QVERIFY(QFile::link(launcher(), dir.filePath(QStringLiteral("linked-halvex"))));
}

void TestLauncher::runsTheProgramBesideItOnce_data()
{
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fresh start") << QStringLiteral("app/halvex") << QString()
                                 << QStringLiteral("glibc.malloc.hugetlb=1");
    QTest::newRow("user's settings kept")
        << QStringLiteral("app/halvex") << QStringLiteral("glibc.malloc.arena_max=2")
        << QStringLiteral("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    QTest::newRow("user chose off") << QStringLiteral("app/halvex")
                                    << QStringLiteral("glibc.malloc.hugetlb=0")
                                    << QStringLiteral("glibc.malloc.hugetlb=0");
    QTest::newRow("through a link elsewhere")
        << QStringLiteral("linked-halvex") << QString() << QStringLiteral("glibc.malloc.hugetlb=1");
}

void TestLauncher::runsTheProgramBesideItOnce()
{
    QFETCH(QString, started);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (!current.isEmpty())
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), current);
    QProcess run;
    run.setProcessEnvironment(environment);
    const QStringList arguments{QStringLiteral("two words"), QString(), QStringLiteral("--flag=ü")};
    run.start(dir.filePath(started), arguments);
    QVERIFY(run.waitForStarted());
    const qint64 pid = run.processId();
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitCode(), 0);

    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(u'\n');
    QCOMPARE(lines.size(), 3 + arguments.size() + 1);
    QCOMPARE(lines.at(0).toLongLong(), pid);
    QCOMPARE(lines.at(1), expected);
    // Asked from the start, the program does not run itself again: its one
    // start is the launcher's, made through the path beside the launcher.
    QCOMPARE(lines.at(2), QFileInfo(dir.filePath(QStringLiteral("app/halvex-bin"))).canonicalFilePath());
    QCOMPARE(lines.mid(3, arguments.size()), arguments);
    QCOMPARE(QString::fromUtf8(run.readAllStandardError()).count(QStringLiteral("start-up code ran")), 1);
}

void TestLauncher::saysWhenTheProgramIsMissing()
{
    QTemporaryDir alone;
    QVERIFY(alone.isValid());
    const QString copy = alone.filePath(QStringLiteral("halvex"));
    QVERIFY(QFile::copy(QStringLiteral(LAUNCHER), copy));
    QProcess run;
    run.start(copy, {QStringLiteral("--help")});
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitCode(), 127);
    QCOMPARE(QString::fromLocal8Bit(run.readAllStandardError()),
             QStringLiteral("Could not start %1: No such file or directory\n")
                 .arg(alone.filePath(QStringLiteral("halvex-bin"))));
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
