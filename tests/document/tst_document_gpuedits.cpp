// The GPU-edits switch: its value from the first line of main on, set by
// HALVEX_CPU_EDITS while static objects are initialised, and what the
// Document makes of the setting "gpuEdits". The switch is set before main
// runs, so each case runs this binary again as a child with its own
// environment.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "platform/AppSettings.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// What main saw before anything else ran.
bool switchAtEntry = false;

// The child: seeds the setting ("missing", "true" or "false"), makes a
// Document and prints the switch before and after.
int reportSwitch(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString seed = QString::fromLatin1(argv[2]);
    if (seed == QLatin1String("missing"))
        appSettings()->remove(QStringLiteral("gpuEdits"));
    else
        appSettings()->setValue(QStringLiteral("gpuEdits"), seed == QLatin1String("true"));
    {
        DocumentRig rig;
        std::printf("entry=%d document=%d\n", int(switchAtEntry), int(gpuEditsEnabled()));
    }
    return 0;
}

} // namespace

class GpuEditsTest : public QObject {
    Q_OBJECT
private slots:
    void switchFollowsVariableThenSetting_data()
    {
        QTest::addColumn<bool>("variableSet");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no variable, no setting") << false << ""
                                                 << "missing"
                                                 << "entry=1 document=1";
        QTest::newRow("no variable, setting off") << false << ""
                                                  << "false"
                                                  << "entry=1 document=0";
        QTest::newRow("no variable, setting on") << false << ""
                                                 << "true"
                                                 << "entry=1 document=1";
        QTest::newRow("variable empty, setting on") << true << ""
                                                    << "true"
                                                    << "entry=0 document=0";
        QTest::newRow("variable 1, no setting") << true << "1"
                                                << "missing"
                                                << "entry=0 document=0";
        QTest::newRow("variable 0 still counts as set") << true << "0"
                                                        << "true"
                                                        << "entry=0 document=0";
    }
    void switchFollowsVariableThenSetting()
    {
        QFETCH(bool, variableSet);
        QFETCH(QString, value);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("HALVEX_CPU_EDITS"));
        if (variableSet)
            env.insert(QStringLiteral("HALVEX_CPU_EDITS"), value);
        env.insert(QStringLiteral("GPU_EDITS_HOME"), home.path());
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--report"), setting});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
    }

    // Once running, the switch changes only through setGpuEdits.
    void setterExchangesTheValue()
    {
        const bool before = gpuEditsEnabled();
        setGpuEdits(!before);
        QCOMPARE(gpuEditsEnabled(), !before);
        setGpuEdits(before);
        QCOMPARE(gpuEditsEnabled(), before);
    }
};

int main(int argc, char **argv)
{
    switchAtEntry = gpuEditsEnabled();
    if (argc == 3 && std::strcmp(argv[1], "--report") == 0) {
        isolateFolders(qEnvironmentVariable("GPU_EDITS_HOME"));
        return reportSwitch(argc, argv);
    }
    QGuiApplication app(argc, argv);
    GpuEditsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_document_gpuedits.moc"
