// The command line: the options in the order of the help text, and the kinds
// of run the options make.

#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void helpListsOptionsInOrder();
    void runKinds_data();
    void runKinds();
    void integerValues_data();
    void integerValues();
};

void TestCommandLine::helpListsOptionsInOrder()
{
    const QStringList expected = {
        "fetch-model",    "export-batch",   "orvik-collections",
        "denoise-dng",    "superscale-dng", "hdr-merge",
        "find-dust",      "brush-spot",     "apply-preset",
        "pick-white",     "pick-print",     "save-preset",
        "save-settings",  "screenshot",     "export",
        "size",           "recipe",         "preview",
        "save-preview",   "bench",          "cropping",
        "select",         "white-balance",  "at",
        "play",           "codec",          "export-lut",
        "loupe",          "save-loupe",     "auto-straighten",
        "switch-mode",    "auto-crop",      "zoom",
        "randomize",      "before",         "show-flash-mask",
        "then",           "save-splash",    "save-export-dialog",
        "export-options", "help",           "help-all",
    };
    const CommandLine cl;
    QStringList listed;
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"),
                                    QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(cl.parser.helpText()); it.hasNext();)
        listed << it.next().captured(1);
    QCOMPARE(listed, expected);

    const QString help = cl.parser.helpText();
    QVERIFY(help.contains(QStringLiteral("--randomize <film|paper|everything>")));
    QVERIFY(help.contains(QStringLiteral("A RAW file to open.")));
}

void TestCommandLine::runKinds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("automationOutput");

    QTest::newRow("plain") << QStringList{"a.dng"} << false << false << false;
    QTest::newRow("screenshot") << QStringList{"--screenshot", "x.png"} << true << true << true;
    QTest::newRow("export=") << QStringList{"--export=out.jpg", "a.dng"} << true << true << true;
    QTest::newRow("export-lut") << QStringList{"--export-lut", "l.cube"} << true << true << true;
    QTest::newRow("save-loupe") << QStringList{"--save-loupe", "l.png"} << true << true << true;
    QTest::newRow("orvik") << QStringList{"--orvik-collections", "send"} << true << true << false;
    QTest::newRow("denoise") << QStringList{"--denoise-dng", "50"} << true << true << false;
    QTest::newRow("superscale") << QStringList{"--superscale-dng", "1"} << true << true << false;
    QTest::newRow("save-settings") << QStringList{"--save-settings", "s.png"} << true << true << false;
    QTest::newRow("hdr-merge") << QStringList{"--hdr-merge", "1", "a.dng"} << false << true << false;
    QTest::newRow("export-batch") << QStringList{"--export-batch", "out"} << false << true << false;
    QTest::newRow("fetch-model") << QStringList{"--fetch-model", "denoise"} << false << true << false;
    QTest::newRow("save-splash") << QStringList{"--save-splash", "s.png"} << false << true << false;
    QTest::newRow("save-export-dialog")
        << QStringList{"--save-export-dialog", "e.png"} << false << true << false;
    QTest::newRow("automation options alone")
        << QStringList{"--zoom", "2", "--bench", "3", "--recipe", "r.json", "a.dng"} << false << false
        << false;
}

void TestCommandLine::runKinds()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, headless);
    QFETCH(bool, unattended);
    QFETCH(bool, automationOutput);
    CommandLine cl;
    QVERIFY2(cl.parser.parse(QStringList{"halvex"} + arguments), qPrintable(cl.parser.errorText()));
    QCOMPARE(cl.headless(), headless);
    QCOMPARE(cl.unattended(), unattended);
    QCOMPARE(cl.automationOutput(), automationOutput);
}

void TestCommandLine::integerValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("number");
    QTest::newRow("number") << QStringLiteral("1536") << 1536;
    QTest::newRow("word") << QStringLiteral("abc") << 0;
    QTest::newRow("hex is no number") << QStringLiteral("0x10") << 0;
    QTest::newRow("negative") << QStringLiteral("-4") << -4;
    QTest::newRow("decimal") << QStringLiteral("2.5") << 0;
}

void TestCommandLine::integerValues()
{
    QFETCH(QString, value);
    QFETCH(int, number);
    CommandLine cl;
    QVERIFY(cl.parser.parse({"halvex", "--preview", value}));
    QCOMPARE(cl.intValue(cl.preview), number);
    QCOMPARE(cl.intValue(cl.bench), 0); // absent
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
