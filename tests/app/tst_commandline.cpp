// The command line: the options in the order of the help text, and the kinds
// of run the options make.

#include "app/CommandLine.h"
#include "app/HdrMergeJob.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

// Feeds argument lists to the program's command line parser and checks what it concludes from
// them, without opening a window or exporting anything. Qt Test calls each function ending in
// _data first, then its partner once per row, which fetches the columns by name and type. Each
// call builds its own CommandLine, so no parsed option carries over to the next row. The HDR merge
// test also goes through the process environment, which is shared state, so it clears its
// variables before and after use.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void helpListsOptionsInOrder();
    void runKinds_data();
    void runKinds();
    void editsBeforeExport_data();
    void editsBeforeExport();
    void integerValues_data();
    void integerValues();
    void hdrMergeTestSwitches_data();
    void hdrMergeTestSwitches();
};

void TestCommandLine::helpListsOptionsInOrder()
{
    // The comparison is of whole lists, so an option added, removed, renamed or moved in the
    // parser fails until this list follows it.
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
    // Matches only lines indented by exactly two spaces, with an optional one-letter form before
    // the long name: "  -h, --help" yields "help". Descriptions wrapped onto deeper indented lines
    // are passed over even when they mention an option. Without the multiline option, ^ would
    // match only at the start of the whole text.
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"),
                                    QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(cl.parser.helpText()); it.hasNext();)
        listed << it.next().captured(1);
    QCOMPARE(listed, expected);

    const QString help = cl.parser.helpText();
    // The list above holds names only, so the value placeholder and the positional argument's
    // description are checked separately.
    QVERIFY(help.contains(QStringLiteral("--randomize <film|paper|everything>")));
    QVERIFY(help.contains(QStringLiteral("A RAW file to open.")));
}

// The three answers are separate: an export batch is unattended but not headless, and a DNG
// denoise is both yet gives no automation output.
void TestCommandLine::runKinds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("automationOutput");

    QTest::newRow("plain") << QStringList{"a.dng"} << false << false << false;
    QTest::newRow("screenshot") << QStringList{"--screenshot", "x.png"} << true << true << true;
    // Written as one argument with an equals sign, where most rows pass the value separately; both
    // spellings have to be recognised.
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
    // These options only adjust a run, so even three of them together with a file leave all three
    // answers false.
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
    // The first element is taken as the program's name and skipped, hence "halvex" in front.
    // parse() reports an error by returning false, whereas process() would end the test program.
    QVERIFY2(cl.parser.parse(QStringList{"halvex"} + arguments), qPrintable(cl.parser.errorText()));
    QCOMPARE(cl.headless(), headless);
    QCOMPARE(cl.unattended(), unattended);
    QCOMPARE(cl.automationOutput(), automationOutput);
}

// The edits that may change a scripted export's decode, so that the export
// decodes afresh rather than take the picture decoded at the start.
void TestCommandLine::editsBeforeExport_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("edits");
    // Each entry joins name and value with an equals sign, so that a single string serves as both
    // the row's name and one complete argument.
    const QStringList editing = {"--recipe=r.json",          "--apply-preset=p.json",
                                 "--pick-white=1,1",         "--pick-print=1,1",
                                 "--brush-spot=heal:5:1,1",  "--find-dust=50",
                                 "--white-balance=daylight", "--switch-mode=1",
                                 "--randomize=film",         "--bench=3"};
    for (const QString &option : editing)
        QTest::newRow(qPrintable(option)) << QStringList{option} << true;
    // These options must leave the answer false, although some of them, such as --auto-crop, act
    // on the picture.
    const QStringList keeping = {
        "--zoom=2",      "--auto-straighten",   "--auto-crop", "--loupe=1,1,2,2",
        "--select=mask", "--save-preset=a|b|c", "--before",    "--export-options=q=80",
        "--preview=900", "--save-preview=p.png"};
    for (const QString &option : keeping)
        QTest::newRow(qPrintable(option)) << QStringList{option} << false;
    // One editing option is enough: --zoom=2 alone gives false, and adding --bench=3 turns the
    // answer true.
    QTest::newRow("a view and an edit") << QStringList{"--zoom=2", "--bench=3"} << true;
}

void TestCommandLine::editsBeforeExport()
{
    QFETCH(QStringList, options);
    QFETCH(bool, edits);
    CommandLine cl;
    QVERIFY2(cl.parser.parse(QStringList{"halvex", "--export", "out.jpg"} + options + QStringList{"a.dng"}),
             qPrintable(cl.parser.errorText()));
    QCOMPARE(cl.editsBeforeExport(), edits);
}

// Only whole decimal numbers count. "2.5" gives 0 rather than 2, and "0x10" gives 0 rather than
// 16. Zero is also the answer for an absent option, so the result alone cannot tell the two apart.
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
    // The value is a separate argument, so "-4" also shows that a leading dash is taken as the
    // value of --preview and not as another option.
    QVERIFY(cl.parser.parse({"halvex", "--preview", value}));
    QCOMPARE(cl.intValue(cl.preview), number);
    QCOMPARE(cl.intValue(cl.bench), 0); // absent
}

// The --hdr-merge job's options: the method clamped, and each test switch
// read from the environment over the job's defaults.
void TestCommandLine::hdrMergeTestSwitches_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("environment"); // NAME=value, or NAME alone
    QTest::addColumn<QString>("expected");        // method deghost noise edges dark green bake synthetic
    QTest::newRow("defaults") << "1" << QStringList{} << "1 2 0 0.5 0.3 0 0 0";
    // Method 7 comes out as 2, while the other seven fields keep their defaults.
    QTest::newRow("method clamped") << "7" << QStringList{} << "2 2 0 0.5 0.3 0 0 0";
    QTest::newRow("every switch") << "0"
                                  << QStringList{"HALVEX_TEST_HDR_DEGHOST=3",  "HALVEX_TEST_HDR_NOISE=0.25",
                                                 "HALVEX_TEST_HDR_EDGES=0.75", "HALVEX_TEST_HDR_DARK=0.1",
                                                 "HALVEX_TEST_HDR_GREEN=40",   "HALVEX_TEST_HDR_BAKE",
                                                 "HALVEX_TEST_HDR_SYNTH"}
                                  << "0 3 0.25 0.75 0.1 40 1 1";
    QTest::newRow("noise clamped to 0..1")
        << "0" << QStringList{"HALVEX_TEST_HDR_NOISE=4"} << "0 2 1 0.5 0.3 0 0 0";
}

void TestCommandLine::hdrMergeTestSwitches()
{
    QFETCH(QString, method);
    QFETCH(QStringList, environment);
    QFETCH(QString, expected);
    const QStringList names{"HALVEX_TEST_HDR_DEGHOST", "HALVEX_TEST_HDR_NOISE", "HALVEX_TEST_HDR_EDGES",
                            "HALVEX_TEST_HDR_DARK",    "HALVEX_TEST_HDR_GREEN", "HALVEX_TEST_HDR_BAKE",
                            "HALVEX_TEST_HDR_SYNTH"};
    // A variable left set in the calling shell would otherwise alter the rows that expect
    // defaults. A switch used in a new row must be added to this list too, or it stays set for
    // later rows.
    for (const QString &name : names)
        qunsetenv(name.toLatin1().constData());
    for (const QString &entry : environment) {
        const QStringList parts = entry.split('=');
        // An entry without an equals sign has no second part and is set to "1", which is how the
        // bake and synthetic switches are turned on.
        qputenv(parts[0].toLatin1().constData(), parts.value(1, "1").toLatin1());
    }
    // The environment is read here, so the variables must be set before this call.
    const hdrdng::Options o = hdrMergeOptions(method, testswitches::hdrMerge());
    // Cleared before comparing, because a failing QCOMPARE returns from the function at once and
    // would skip any cleanup below it.
    for (const QString &name : names)
        qunsetenv(name.toLatin1().constData());
    // One string covers all eight fields, so a failure shows them together. Numbers print without
    // trailing zeros, as in "0.5" or "1", and the expected strings must be written the same way.
    const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                            .arg(o.method)
                            .arg(o.deghost)
                            .arg(o.shadowNoise)
                            .arg(o.edges)
                            .arg(o.darkBlend)
                            .arg(o.defringe.greenAmount)
                            .arg(int(o.bake))
                            .arg(int(o.synthetic));
    QCOMPARE(got, expected);
    // No row changes alignment or strength, so both must hold their defaults whichever switches
    // are set.
    QVERIFY(o.align);
    QCOMPARE(o.strength, 0.7);
}

// Creates a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
