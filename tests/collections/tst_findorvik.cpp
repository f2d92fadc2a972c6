// Finding the catalog program: a running ORVIK.exe first, then the registry
// shim's command and installation, the per-user Programs folder and the
// remembered path, each taken only when it is a trusted executable; and
// starting it with the path as one argument.
#include "ProgramStub.h"
#include "platform/AppSettings.h"
#include "platform/CatalogProgram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Checks which program orvik::findOrvik returns and how orvik::startOrvik launches it, using stub
// programs planted in a temporary directory. initTestCase points the XDG config and data folders
// there, which is where shim() writes its registry text and where the Programs folder is looked
// for. searchOrder adds places from the last one consulted to the first and leaves the earlier
// finds on disk, so each new result shows that its place outranks them. Its steps therefore depend
// on their order.
class TestFindOrvik : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    void shim(const QString &text)
    {
        // QFile::open creates no folders, so the one for the registry text has to exist first.
        QDir().mkpath(path("config/Halvex"));
        QFile file(path("config/Halvex/registry.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
    }

    void commandLines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
        // The closing quote ends the program, not the blank inside "Program Files".
        QTest::newRow("quoted after blanks") << "   \"C:\\Program Files\\ORVIK\\ORVIK.exe\" --browse \"%1\""
                                             << "C:\\Program Files\\ORVIK\\ORVIK.exe";
        // Without quotes the first blank ends the program.
        QTest::newRow("unquoted") << "C:\\ORVIK\\ORVIK.exe --browse %1"
                                  << "C:\\ORVIK\\ORVIK.exe";
        QTest::newRow("empty") << ""
                               << "";
    }

    void commandLines()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QCOMPARE(orvik::commandProgram(command), program);
    }

    void searchOrder()
    {
        // Nothing is planted yet, so an empty result here shows that later finds come from the
        // test's own files.
        QCOMPARE(orvik::findOrvik(), QString());

        // The remembered path: only a trusted executable, and a deleted one is skipped.
        const QString remembered = path("remembered/ORVIK.exe");
        programstub::plant(remembered, false);
        appSettings()->setValue("orvikPath", remembered);
        QCOMPARE(orvik::findOrvik(), QString());
        programstub::plant(remembered);
        QCOMPARE(orvik::findOrvik(), remembered);
        // The relative form finds nothing although the stub is on disk; the absolute path is put
        // back before the removal so that only the missing file explains the next empty result.
        appSettings()->setValue("orvikPath", "remembered/ORVIK.exe");
        QCOMPARE(orvik::findOrvik(), QString());
        appSettings()->setValue("orvikPath", remembered);
        QFile::remove(remembered);
        QCOMPARE(orvik::findOrvik(), QString());
        // Planted again so that the remembered path competes with every place added below.
        programstub::plant(remembered);

        const QString programs = path("data/Programs/ORVIK/ORVIK.exe");
        programstub::plant(programs);
        QCOMPARE(orvik::findOrvik(), programs);

        const QString machine = path("machine/ORVIK.exe");
        const QString user = path("user/ORVIK.exe");
        programstub::plant(machine);
        programstub::plant(user);
        // Holds the rest of the section header, with its closing bracket, to follow either hive's
        // name.
        const QString uninstall = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORVIK_is1]\n";
        shim("[HKEY_LOCAL_MACHINE" + uninstall + "InstallLocation=" + path("machine") + "\n");
        QCOMPARE(orvik::findOrvik(), machine);
        // The user's key names a folder without the program, so the search must go on to the
        // machine's key.
        shim("[HKEY_LOCAL_MACHINE" + uninstall + "InstallLocation=" + path("machine") +
             "\n[HKEY_CURRENT_USER" + uninstall + "InstallLocation=" + path("nothing-here") + "\n");
        QCOMPARE(orvik::findOrvik(), machine);
        // With both folders valid the user's wins, though its section comes second in the text.
        shim("[HKEY_LOCAL_MACHINE" + uninstall + "InstallLocation=" + path("machine") +
             "\n[HKEY_CURRENT_USER" + uninstall + "InstallLocation=" + path("user") + "\n");
        QCOMPARE(orvik::findOrvik(), user);

        const QString registered = path("registered dir/ORVIK.exe");
        programstub::plant(registered);
        // The user's installation stays valid, so this result shows the command outranks it.
        shim("[HKEY_CURRENT_USER" + uninstall + "InstallLocation=" + path("user") +
             "\n[HKEY_CURRENT_USER\\Software\\Classes\\Directory\\shell\\ORVIK.Browse\\command]\n@=  \"" +
             registered + "\" --browse \"%1\"\n");
        QCOMPARE(orvik::findOrvik(), registered);

        // A running ORVIK.exe, started from anywhere, comes before the shim.
        const QString running = path("elsewhere/ORVIK.exe");
        QDir().mkpath(path("elsewhere"));
        // A copy of sleep gives a real process whose executable has the wanted name; 30 seconds
        // outlast the check.
        QVERIFY(QFile::copy("/bin/sleep", running));
        QProcess process;
        process.start(running, {"30"});
        QVERIFY(process.waitForStarted());
        QCOMPARE(orvik::findOrvik(), running);
        process.kill();
        // Waits until the process is gone, or the next search could still meet it.
        process.waitForFinished();
        QCOMPARE(orvik::findOrvik(), registered);
    }

    void startWithOneArgument()
    {
        const QString program = path("start/ORVIK.exe");
        programstub::plant(program);
        // Blanks, quotes and a leading dash would show any splitting or unquoting of the path.
        const QString shown = "/home/me/My Pictures/-a \"b\".nef";
        QVERIFY(orvik::startOrvik(program, shown));
        const auto text = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // The program's notes appear some time after the start, so they are polled; a missing file
        // reads as empty text.
        QTRY_COMPARE_WITH_TIMEOUT(text(program + ".args"), "--browse\n" + shown + "\n", 10'000);
        QCOMPARE(text(program + ".cwd").trimmed(), path("start"));
        QVERIFY(!orvik::startOrvik(path("start/none.exe"), shown));
    }
};

QTEST_GUILESS_MAIN(TestFindOrvik)
#include "tst_findorvik.moc"
