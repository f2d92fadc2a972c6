// The program as a whole, started as its own process: the kinds of run its
// command line makes, the start-up steps of a timing run, the hand-over to a
// running instance, the splash drawn to a file and the data-folder moves.
// It runs halvex_traced: the program's own run, which also prints
// "openFile <path>" to standard error for each file its window is asked to
// open.

#include "RealSamples.h"
#include "SplashPixels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Starts halvex_traced as a process of its own and judges it by its exit code, its printed text
// and the files it leaves. Before each test or data row init() makes a new temporary root, and
// environment() points the program's home, settings, cache, data and runtime folders into it.
// start() launches a process; run() also waits for its end and returns a StartupRun, whose code
// stays -1 after a timeout or a crash. Hand-over tests keep a first process running, gather its
// standard error, and use run() for the later starts. Settings are written through userSettings()
// before the process that reads them starts.
struct StartupRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Makes missing parent folders and closes the file on return, so a process started next finds the
// content. A failed check marks the test as failed but returns from this function alone; the
// caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLineOutcomes_data();
    void commandLineOutcomes();
    void fetchModelWithFilesPresent();
    void timingRunReportsSteps();
    void deviceProbeKeepsItsFailuresToItself();
    void forcedCpuRoadLoadsNoGpuDriver();
    void pendingMoveAppliedAtStart();
    void secondStartHandsOverToFirst();
    void clipsHandedOverAreRefused();
    void splashSavedToPicture_data();
    void splashSavedToPicture();
    void exportDialogSavedToPicture();
    void settingsSavedToPictures();
    void dataMoveTest_data();
    void dataMoveTest();

private:
    // An absolute name comes back unchanged. The root changes with each init(), so a result must
    // not be kept from one test to the next.
    QString path(const QString &name) const { return QDir(root_->path()).filePath(name); }
    QString program() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/halvex_traced");
    }
    QProcessEnvironment environment() const;
    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &env,
               const QString &folder = QString()) const;
    StartupRun run(const QStringList &arguments, const QProcessEnvironment &env,
                   const QString &folder = QString());
    StartupRun run(const QStringList &arguments) { return run(arguments, environment()); }
    QSettings userSettings() const;

    // Null between cleanup() and the next init(); path() and what builds on it need it set.
    std::unique_ptr<QTemporaryDir> root_;
};

void TestStartup::init()
{
    // init() runs before each data row as well, so no row sees settings, locks or pictures left by
    // another.
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    for (const char *folder : {"home", "config", "cache", "data", "run", "tmp"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    // The XDG rules want a runtime folder open to its owner alone, and Qt complains about wider
    // rights, which would add to the error text the tests look at.
    QFile::setPermissions(path(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestStartup::cleanup()
{
    // Deletes the whole tree, so a test has to end the processes it started before it returns.
    root_.reset();
}

QProcessEnvironment TestStartup::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries inside the loop does not disturb it.
    // Dropping these names keeps the tester's own switches and locale out of the runs; a test that
    // needs one inserts it afterwards.
    for (const QString &name : env.keys()) {
        if (name.startsWith(QStringLiteral("HALVEX_")) || name.startsWith(QStringLiteral("LC_")))
            env.remove(name);
    }
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    // The hand-over test expects this name in run/Halvex-tester.
    env.insert(QStringLiteral("USER"), QStringLiteral("tester"));
    // Draws windows in memory, so no display is needed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TestStartup::start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &env,
                        const QString &folder) const
{
    process.setProgram(program());
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    // Relative names on the command line are resolved from here: "s.png" becomes home/s.png unless
    // a test names another folder.
    process.setWorkingDirectory(folder.isEmpty() ? path(QStringLiteral("home")) : folder);
    process.start();
    // A failure here returns from start() alone. In run() the wait that follows then fails at once
    // and the result keeps its code of -1.
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
}

StartupRun TestStartup::run(const QStringList &arguments, const QProcessEnvironment &env,
                            const QString &folder)
{
    QProcess process;
    start(process, arguments, env, folder);
    StartupRun finished;
    // Blocks without running the test's event loop, so signals of another process, such as the
    // first one in the hand-over tests, are delivered later, in the waits that do run it.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // An exit code means nothing after a crash, so a crash becomes -1, which no test expects.
    finished.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

QSettings TestStartup::userSettings() const
{
    // The file the program finds through XDG_CONFIG_HOME. Each call makes a new object: a
    // temporary one writes its changes when the statement ends, and a later one reads what the
    // program has written since.
    return QSettings(path(QStringLiteral("config/Halvex/Halvex.conf")), QSettings::IniFormat);
}

void TestStartup::commandLineOutcomes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("output"); // standard output and error together
    QTest::addColumn<QByteArray>("absent"); // must not be in the output, when not empty

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--fetch-model <id>") << QByteArray();
    // In this table a command line that cannot be parsed ends with 1, and options that parse but
    // lack their picture end with 2.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << QByteArray("Unknown option 'bogus'.")
                                    << QByteArray();
    QTest::newRow("value missing") << QStringList{"--size"} << 1
                                   << QByteArray("Missing value after '--size'.") << QByteArray();
    // "x.png" is taken as the option's value, as "50" is in the next row, so no picture is left on
    // the command line.
    QTest::newRow("screenshot without a file")
        << QStringList{"--screenshot", "x.png"} << 2 << QByteArray("--screenshot and --export need a file\n")
        << QByteArray();
    QTest::newRow("denoise without a file")
        << QStringList{"--denoise-dng", "50"} << 2
        << QByteArray("--denoise-dng needs the picture as a file after the options\n") << QByteArray();
    // The splash is asked for as well, so that its missing picture shows the fetch took the whole
    // run. The list of models is cut after its first entry and may grow without breaking the row.
    QTest::newRow("model not in the catalog")
        << QStringList{"--fetch-model", "no-such-model", "--save-splash", "s.png"} << 1
        << QByteArray("no-such-model: not fetched\n--fetch-model: \"no-such-model\" is not a model Halvex "
                      "knows; it takes one of sky, ")
        << QByteArray("Downloading"); // refused before any download is tried
    // No confirmed address for the sky model's file: refused, never fetched;
    // the file it needs and where to put it are named.
    QTest::newRow("model in the catalog")
        << QStringList{"--fetch-model", "sky", "--save-splash", "s.png"} << 1
        << QByteArray("skyseg/skyseg.onnx (175,997,079 bytes)\n\nThe AI models folder is\n") << QByteArray();
}

void TestStartup::commandLineOutcomes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, absent);
    const StartupRun finished = run(arguments);
    QCOMPARE(finished.code, code);
    // The row gives a part to be found, and the streams are joined so that it need not say which
    // of them carries it.
    QVERIFY2((finished.out + finished.err).contains(output), finished.out + finished.err);
    if (!absent.isEmpty())
        QVERIFY2(!(finished.out + finished.err).contains(absent), finished.out + finished.err);
    // The fetch ran alone: no splash was drawn.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("home/s.png"))));
}

void TestStartup::fetchModelWithFilesPresent()
{
    // The noise-removal model's three files at their exact sizes (sparse):
    // the fetch finds them in place and reaches for no network.
    const QString models = path(QStringLiteral("datafolder/models/rawdenoise-nind/"));
    QDir().mkpath(models);
    // The contents are nothing but zeros, so the expected "present" rests on names and sizes. Each
    // size is in bytes.
    for (const auto &[name, size] :
         {std::pair{"model_bayer.onnx", 31056425}, std::pair{"model_linear.onnx", 31053823},
          std::pair{"config.json", 1641}}) {
        QFile file(models + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    QProcessEnvironment env = environment();
    // Must come after environment(), which strips the names starting with HALVEX_.
    env.insert(QStringLiteral("HALVEX_DATA_FOLDER"), path(QStringLiteral("datafolder")));
    // A request that follows this proxy setting stays on this machine, so an attempted download
    // does not quietly succeed.
    env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:9"));
    const StartupRun finished = run({"--fetch-model", "denoise"}, env);
    QCOMPARE(finished.code, 0);
    // The whole text is compared, so a warning or a line about a download would fail the test.
    QCOMPARE(finished.err, QByteArray("denoise: present\n"));
    QVERIFY(QFileInfo::exists(models + "config.json"));
}

void TestStartup::timingRunReportsSteps()
{
    const QString last = path(QStringLiteral("photos/last.jpg"));
    writeFile(last, "jpeg");
    // Without a remembered picture the check at the end, that none is reopened, would hold for no
    // reason.
    userSettings().setValue(QStringLiteral("lastFile"), last);

    QProcessEnvironment env = environment();
    // Also makes the program end by itself; a plain start without arguments stays open, and run()
    // would kill it after 60 seconds.
    env.insert(QStringLiteral("HALVEX_STARTUP_TIMES"), QStringLiteral("1"));
    const StartupRun finished = run({}, env);
    QCOMPARE(finished.code, 0);

    // The time is padded to six places, as in "    12 ms  motion", or has six digits and more.
    // Lines of another form are other output and are passed over.
    const QRegularExpression line(QStringLiteral("^( {0,5}\\d{1,5}|\\d{6,}) ms  (.+)$"));
    QStringList labels;
    for (const QByteArray &text : finished.err.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch()) {
            // The pattern also accepts too little padding: "  12 ms" matches with a width of 4 and
            // is caught here.
            QVERIFY2(match.captured(1).size() >= 6, text.constData());
            labels << match.captured(2);
        }
    }
    // Four labels are fixed at the start and two at the end; with at least six the two slices
    // below do not overlap. Steps in between are left open.
    QVERIFY2(labels.size() >= 6, finished.err.constData());
    QCOMPARE(labels.mid(0, 4), (QStringList{"splash up", "film library and engine", "setting up", "motion"}));
    QCOMPARE(labels.mid(labels.size() - 2), (QStringList{"window built", "window shown"}));
    // A timing run reopens no picture.
    QVERIFY2(!finished.err.contains("openFile"), finished.err.constData());
}

// Without a usable GPU (offscreen here) Qt's own complaints about the devices
// it could not make stay unprinted; the road taken is one line, on request.
void TestStartup::deviceProbeKeepsItsFailuresToItself()
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HALVEX_STARTUP_TIMES"), QStringLiteral("1"));
    const StartupRun quiet = run({}, env);
    QCOMPARE(quiet.code, 0);
    // "compute device" is on the list too: the line about the road taken must stay away until it
    // is asked for.
    for (const char *text : {"QVulkanInstance", "QRhiGles2", "Failed to", "compute device"})
        QVERIFY2(!quiet.err.contains(text), quiet.err.constData());

    env.insert(QStringLiteral("HALVEX_GPU_STATS"), QStringLiteral("1"));
    const StartupRun told = run({}, env);
    QCOMPARE(told.code, 0);
    // Counted and not just searched for, so a road reported twice fails as well.
    QCOMPARE(told.err.count("compute device: "), qsizetype(1));
    QVERIFY2(!told.err.contains("QVulkanInstance"), told.err.constData());
}

// The dynamic loader lists every library it opens; a forced CPU road opens no
// Vulkan or OpenGL driver (nor the LLVM the software ones bring).
void TestStartup::forcedCpuRoadLoadsNoGpuDriver()
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("HALVEX_STARTUP_TIMES"), QStringLiteral("1"));
    env.insert(QStringLiteral("HALVEX_COMPUTE"), QStringLiteral("cpu"));
    // Makes the loader of glibc write each library file it handles to standard error, where run()
    // collects it.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const StartupRun finished = run({}, env);
    QCOMPARE(finished.code, 0);
    // Shows that the trace was really on; without it the searches below would pass on an empty
    // text.
    QVERIFY2(finished.err.contains("file="), "the loader printed nothing");
    // Parts of file names. The underscore in "libvulkan_" matches driver files and leaves out
    // libvulkan.so, the library that would load them.
    for (const char *driver : {"libvulkan_", "libLLVM", "_dri.so", "libGLX_mesa", "libEGL_mesa"})
        QVERIFY2(!finished.err.contains(driver), driver);
}

// A pending move waits through a batch run, whose settings are a copy thrown
// away at its end; the next start that keeps its settings moves the caches
// and models and records the new folder, and the AI step of a run after it
// finds its model there.
void TestStartup::pendingMoveAppliedAtStart()
{
    const QString old = path(QStringLiteral("old"));
    const QString fresh = path(QStringLiteral("fresh"));
    writeFile(old + QStringLiteral("/Thumbnails/t.jpg"), "t");
    // The tests' stand-in Super Scale network, placed as a user who has the model would.
    const QString network = QStringLiteral("/models/upscale-realplksr/model_x2.onnx");
    QVERIFY(QDir().mkpath(QFileInfo(old + network).absolutePath()));
    // Read from the test's own environment, from which nothing was stripped; the copy fails, and
    // the test with it, if the model is not there.
    QVERIFY(QFile::copy(qEnvironmentVariable("HALVEX_AI_TEST_MODELS") + "/upscale-realplksr/model_x2.onnx",
                        old + network));
    {
        // The block ends this object's life, which writes all three values to disk before the
        // first process starts.
        QSettings settings = userSettings();
        settings.setValue(QStringLiteral("dataFolder"), old);
        settings.setValue(QStringLiteral("dataFolderPending"), fresh);
        settings.setValue(QStringLiteral("dataFolderMove"), true);
    }
    QProcessEnvironment env = environment();
    // Neither picture exists. The complaint about them is enough to show that the run reached its
    // own work with the move still pending.
    const StartupRun batch = run({"--hdr-merge", "1", path("picture.jpg"), path("other.jpg")}, env);
    QVERIFY2(batch.err.contains("is not a RAW file"), batch.err.constData());
    QVERIFY(QFileInfo::exists(old + network));
    // Both halves matter: the files are still in the old folder and the request is still recorded
    // for the next start.
    QCOMPARE(userSettings().value(QStringLiteral("dataFolderPending")).toString(), fresh);

    env.insert(QStringLiteral("HALVEX_STARTUP_TIMES"), QStringLiteral("1"));
    QCOMPARE(run({}, env).code, 0);

    QVERIFY(QFileInfo::exists(fresh + QStringLiteral("/Thumbnails/t.jpg")));
    QVERIFY(QFileInfo::exists(fresh + network));
    QVERIFY(!QFileInfo::exists(old + QStringLiteral("/models")));
    // A new object, so the values are those the program left behind. The pending entry must be
    // gone, or the next start would find the move requested again.
    const QSettings settings = userSettings();
    QCOMPARE(settings.value(QStringLiteral("dataFolder")).toString(), fresh);
    QVERIFY(!settings.contains(QStringLiteral("dataFolderPending")));

    // Stands after the checks of the move, because what follows is the part that uses a real
    // sample.
    REQUIRE_REAL_SAMPLES();
    QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("home/shot.dng")));
    // No data folder is given in the environment, so the run depends on the one recorded by the
    // move. The name is relative to home, where the sample was copied.
    const StartupRun scaled = run({"--superscale-dng", "1", "shot.dng"});
    QVERIFY2(scaled.code == 0, scaled.err.constData());
    // The size of a missing file is 0, so this covers both an absent and an empty result.
    QVERIFY(QFileInfo(path("home/shot-2x.dng")).size() > 0);
}

void TestStartup::secondStartHandsOverToFirst()
{
    const QString last = path(QStringLiteral("photos/last.jpg"));
    writeFile(last, "jpeg");
    userSettings().setValue(QStringLiteral("lastFile"), last);
    const QProcessEnvironment env = environment();

    QProcess first;
    QByteArray firstErr;
    // Output arrives in pieces that may split a line, so it is gathered and searched as a whole.
    connect(&first, &QProcess::readyReadStandardError, this,
            [&] { firstErr += first.readAllStandardError(); });
    // Without arguments and without the timing switch the program stays open, which makes it the
    // instance that later starts find.
    start(first, {}, env);
    // It reopens the last picture once it listens.
    QTRY_VERIFY_WITH_TIMEOUT(firstErr.contains("openFile " + QFile::encodeName(last) + '\n'), 30000);
    QVERIFY(QFileInfo::exists(path(QStringLiteral("run/Halvex-tester"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("run/HalvexAppRunning.lock"))));

    // A second start with a relative path hands it over, absolute, and ends.
    QDir().mkpath(path(QStringLiteral("pics")));
    // The picture need not exist, as the path alone is checked. It has to be completed from the
    // second start's folder, pics, and not from home, where the first one runs.
    const StartupRun second =
        run({QStringLiteral("pic.dng"), QStringLiteral("ignored.dng")}, env, path(QStringLiteral("pics")));
    QCOMPARE(second.code, 0);
    // The line end belongs to the text, so a longer path that begins the same way does not match.
    const QByteArray expected = "openFile " + QFile::encodeName(path(QStringLiteral("pics/pic.dng"))) + '\n';
    QTRY_VERIFY_WITH_TIMEOUT(firstErr.contains(expected), 10000);
    QVERIFY(!firstErr.contains("ignored.dng"));

    // An unattended run does its own work instead of handing over.
    const QString splash = path(QStringLiteral("splash.png"));
    const StartupRun drawing =
        run({QStringLiteral("--save-splash"), splash, QStringLiteral("other.dng")}, env);
    QCOMPARE(drawing.code, 0);
    QVERIFY(QFileInfo::exists(splash));
    // Gives a wrong hand-over time to show. It also runs the event loop, without which output
    // printed during run() would not have reached firstErr.
    QTest::qWait(300);
    QVERIFY2(!firstErr.contains("other.dng"), firstErr.constData());

    // So does the drawing of the Export dialog.
    const QString dialog = path(QStringLiteral("export.png"));
    const StartupRun dialogDrawing =
        run({QStringLiteral("--save-export-dialog"), dialog, QStringLiteral("third.dng")}, env);
    QCOMPARE(dialogDrawing.code, 0);
    QVERIFY(QFileInfo::exists(dialog));
    QTest::qWait(300);
    QVERIFY2(!firstErr.contains("third.dng"), firstErr.constData());

    QCOMPARE(first.state(), QProcess::Running);
    // The window does not close by itself, and it must be gone before cleanup() deletes the
    // folders it uses.
    first.kill();
    first.waitForFinished(10000);
}

// Clips handed to the running window, one after the other: each command
// ends with the refusal and an error status, writing nothing; the window
// answers with one box that blocks nothing, and still takes a picture after.
void TestStartup::clipsHandedOverAreRefused()
{
    const QString last = path(QStringLiteral("photos/last.jpg"));
    writeFile(last, "jpeg");
    userSettings().setValue(QStringLiteral("lastFile"), last);
    const QString clip = path(QStringLiteral("clips/clip.mp4"));
    // The content is no video, so the refusal has to come from the file's name.
    writeFile(clip, "not really a movie");
    const QProcessEnvironment env = environment();

    QProcess first;
    QByteArray firstErr;
    connect(&first, &QProcess::readyReadStandardError, this,
            [&] { firstErr += first.readAllStandardError(); });
    start(first, {}, env);
    QTRY_VERIFY_WITH_TIMEOUT(firstErr.contains("openFile " + QFile::encodeName(last) + '\n'), 30000);

    const QString preview = path(QStringLiteral("p.png"));
    const QByteArray opened = "openFile " + QFile::encodeName(clip) + '\n';
    // The second round shows that boxes do not pile up: after it there must be two lines that each
    // say "boxes 1", not one for 1 and one for 2.
    for (int round = 1; round <= 2; ++round) {
        const StartupRun handed = run(
            {QStringLiteral("--at"), QStringLiteral("99"), QStringLiteral("--save-preview"), preview, clip}, env);
        QCOMPARE(handed.code, 1);
        QVERIFY2(handed.err.contains("Video files aren't supported in this version."), handed.err.constData());
        // The refusal comes before any output, so the preview asked for must not exist, not even
        // as an empty file.
        QVERIFY(!QFileInfo::exists(preview));
        QTRY_COMPARE_WITH_TIMEOUT(firstErr.count(opened), round, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(firstErr.count("boxes 1, modal no\n"), round, 10000);
    }
    // Looked at after both rounds, so it covers each box that was reported.
    QVERIFY2(!firstErr.contains("modal yes"), firstErr.constData());

    const QString picture = path(QStringLiteral("photos/next.jpg"));
    writeFile(picture, "jpeg");
    // Ending with 0 here shows that the 1 above belongs to the clip and not to handing over as
    // such.
    QCOMPARE(run({picture}, env).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(firstErr.contains("openFile " + QFile::encodeName(picture) + '\n'), 10000);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

void TestStartup::splashSavedToPicture_data()
{
    QTest::addColumn<QString>("at"); // HALVEX_SPLASH_AT, null for unset
    QTest::addColumn<QString>("locale");
    // Two pixels for each layout unit, so a full bar ends at 2 * (340 + 452) = 1584.
    QTest::addColumn<int>("barEnd"); // pixel column where the fill stops

    QTest::newRow("default 0.42") << QString() << QString() << 1060; // 340 + 189.84 units
    QTest::newRow("beyond full") << QStringLiteral("1.5") << QString() << 1584;
    // A value that is set but is no number gives an empty bar, 2 * 340 = 680, and not the default
    // of 0.42.
    QTest::newRow("a word") << QStringLiteral("half") << QString() << 680;
    // German writes a decimal comma, yet "0.5" must be read the same way: 2 * (340 + 226) = 1132.
    QTest::newRow("German locale") << QStringLiteral("0.5") << QStringLiteral("de_DE.UTF-8") << 1132;
}

void TestStartup::splashSavedToPicture()
{
    QFETCH(QString, at);
    QFETCH(QString, locale);
    QFETCH(int, barEnd);
    QProcessEnvironment env = environment();
    // A null string leaves the variable unset, which is what brings in the default of 0.42.
    if (!at.isNull())
        env.insert(QStringLiteral("HALVEX_SPLASH_AT"), at);
    if (!locale.isEmpty())
        env.insert(QStringLiteral("LC_ALL"), locale);

    const QString png = path(QStringLiteral("splash.png"));
    QCOMPARE(run({QStringLiteral("--save-splash"), png}, env).code, 0);
    const QImage image = QImage(png).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(1680, 1000));
    QVERIFY(splashpixels::cornersTransparent(image));
    QVERIFY2(qAbs(splashpixels::barEnd(image) - barEnd) <= 1,
             qPrintable(QString::number(splashpixels::barEnd(image))));

    // A picture that cannot be written fails the run.
    writeFile(path(QStringLiteral("plain")), "x");
    // "plain" is a file, so nothing can be created below it. Unlike withdrawn write permission,
    // this also stops a run as root.
    QCOMPARE(run({QStringLiteral("--save-splash"), path(QStringLiteral("plain/splash.png"))}, env).code, 1);
}

void TestStartup::exportDialogSavedToPicture()
{
    const QString png = path(QStringLiteral("dialog.png"));
    QCOMPARE(run({QStringLiteral("--save-export-dialog"), png}).code, 0);
    const QImage image(png);
    // Limits instead of an exact size. An image that failed to load has width 0 and fails here
    // too.
    QVERIFY(image.width() >= 560 && image.height() > image.width() / 2);
    // A picture that cannot be written fails the run.
    writeFile(path(QStringLiteral("plain")), "x");
    QCOMPARE(run({QStringLiteral("--save-export-dialog"), path(QStringLiteral("plain/dialog.png"))}).code, 1);
}

void TestStartup::settingsSavedToPictures()
{
    const QString png = path(QStringLiteral("settings.png"));
    QCOMPARE(run({QStringLiteral("--save-settings"), png}).code, 0);
    QCOMPARE(QImage(png).size(), QSize(520, 640));
    // A second picture is written beside the first, with "_menu" added to its name; a null image
    // means it is missing or unreadable.
    QVERIFY(!QImage(path(QStringLiteral("settings_menu.png"))).isNull());
}

void TestStartup::dataMoveTest_data()
{
    QTest::addColumn<QString>("value"); // "src" and "dst" stand for the test's folders
    QTest::addColumn<int>("code");
    QTest::newRow("two folders") << QStringLiteral("src|dst") << 0;
    QTest::newRow("no bar") << QStringLiteral("src") << 2;
    QTest::newRow("empty target") << QStringLiteral("src|") << 2;
    QTest::newRow("relative target") << QStringLiteral("src|relative/dst") << 2;
    QTest::newRow("three parts") << QStringLiteral("src|dst|more") << 2;
}

void TestStartup::dataMoveTest()
{
    QFETCH(QString, value);
    QFETCH(int, code);
    const QString source = path(QStringLiteral("src"));
    // One file in a subfolder and one hidden file at the top, 10 + 7 = 17 bytes, so a move that
    // overlooks either reports another total.
    writeFile(source + QStringLiteral("/a/one.bin"), QByteArray(10, '1'));
    writeFile(source + QStringLiteral("/.two"), QByteArray(7, '2'));

    QProcessEnvironment env = environment();
    QString resolved = value;
    // Tied to the start, so just the leading "src" is replaced. The next pattern includes the bar,
    // which leaves "src|relative/dst" with its relative target.
    resolved.replace(QRegularExpression(QStringLiteral("^src")), source);
    resolved.replace(QRegularExpression(QStringLiteral("\\|dst")),
                     QLatin1Char('|') + path(QStringLiteral("dst")));
    env.insert(QStringLiteral("HALVEX_TEST_MOVE_DATA"), resolved);
    // Options are not looked at in this mode.
    const StartupRun finished = run({QStringLiteral("--screenshot"), QStringLiteral("x.png")}, env);
    QCOMPARE(finished.code, code);

    if (code == 0) {
        // The time differs from run to run, so any number of milliseconds is accepted while the
        // byte count is fixed.
        QVERIFY2(QRegularExpression(QStringLiteral("^moved 17 bytes in \\d+ ms\n$"))
                     .match(QString::fromUtf8(finished.out))
                     .hasMatch(),
                 finished.out.constData());
        QVERIFY(QFileInfo::exists(path(QStringLiteral("dst/a/one.bin"))));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("dst/.two"))));
        // The source folder itself has to go, not just its contents.
        QVERIFY(!QFileInfo::exists(source));
    } else {
        // A screenshot without a picture also ends with 2, so this text is what shows that the
        // move mode gave the refusal.
        QVERIFY(finished.err.contains("HALVEX_TEST_MOVE_DATA needs two absolute folders"));
        QVERIFY(QFileInfo::exists(source + QStringLiteral("/a/one.bin")));
        QVERIFY(QFileInfo::exists(source + QStringLiteral("/.two")));
    }
}

// The windows belong to the started processes; the test itself just reads images, which needs no
// GUI application.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
