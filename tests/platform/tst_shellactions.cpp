// Shell actions hand paths over intact, as one absolute file:// URI, and fall
// back to opening the folder when the file manager cannot be asked. The
// D-Bus road is checked against a file manager of our own on a private bus.
#include "platform/ShellActions.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// Stands in for the desktop: remembers what it was given.
struct Recorder {
    // One entry per showItems call, each holding the whole list of URIs of that call.
    QList<QStringList> shown;
    QList<QUrl> opened;
    bool fileManagerAnswers = true;
    bool openerStarts = true;

    // The functions hold a pointer to this Recorder, so it must stay at its address while the
    // launcher is installed. The two flags are read when a call comes, not when the launcher is
    // made.
    shell::Launcher launcher()
    {
        shell::Launcher l;
        // Answers before returning, so tests using the recorder need no event loop; the real bus
        // answers later.
        l.showItems = [this](const QStringList &uris, std::function<void(bool)> done) {
            shown.append(uris);
            done(fileManagerAnswers);
        };
        l.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return openerStarts;
        };
        return l;
    }
};

} // namespace

// The file manager's D-Bus face, answering on a bus of the test's own.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> uriLists;
    QStringList startupIds;
    bool refuse = false;

public slots:
    // Reached over the bus as a method of the interface named above. The call is recorded before
    // any refusal, so a refused request can still be counted.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        uriLists.append(uris);
        startupIds.append(startupId);
        if (refuse)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
    }
};

// initTestCase() starts one private bus for the whole run; init() and cleanup() wrap each test and
// each table row with a fresh recorder and the temporary working folder. Tests talk to the
// recorder unless they call useRealBus(), which sends showItems over the private bus and leaves
// openUrl recorded.
class ShellActionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void revealHandsOverOneAbsoluteUri_data();
    void revealHandsOverOneAbsoluteUri();
    void revealFallsBackToTheFolder();
    void failureIsToldOnlyWhenNothingStarts();
    void openHandsOverAbsoluteUrl_data();
    void openHandsOverAbsoluteUrl();
    void emptyPathDoesNothing();

    void busWithoutFileManagerOpensTheFolder();
    void busFileManagerGetsUrisAndEmptyStartupId();
    void busFileManagerRefusalOpensTheFolder();

private:
    // The real D-Bus road with a recording openUrl; records what showItems reported.
    void useRealBus();
    void startFakeFileManager(bool refuse);
    void stopFakeFileManager();

    // The working folder during a test, against which relative paths are resolved.
    QTemporaryDir work_;
    QString savedCwd_;
    Recorder recorder_;
    shell::Launcher original_;

    // Declared before bus_, so the daemon's process object is destroyed before the folder holding
    // its socket is removed.
    QTemporaryDir busDir_;
    QProcess bus_;
    QString busAddress_;
    // Empty until the bus road has reported, which tells "no answer yet" from "answered no".
    std::optional<bool> busShown_;
    FakeFileManager fileManager_;
};

void ShellActionsTest::initTestCase()
{
    QVERIFY(work_.isValid());
    QVERIFY(busDir_.isValid());
    savedCwd_ = QDir::currentPath();

    // A private bus with no activatable services, so nothing real starts.
    const QString config = busDir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow "
                       "own=\"*\"/></policy></busconfig>\n")
            .arg(busDir_.path())
            .toUtf8());
    // Closing writes out the buffered text before the daemon reads the file.
    file.close();
    // Without forking, the daemon stays the child that bus_ can end later; address 1 is standard
    // output, read below.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    QVERIFY2(bus_.waitForStarted(), "dbus-daemon could not start");
    // Data may arrive in parts, so wait until a whole line is there; a half-read address would be
    // useless.
    while (!bus_.canReadLine())
        QVERIFY2(bus_.waitForReadyRead(10000), "dbus-daemon printed no address");
    busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QVERIFY(!busAddress_.isEmpty());
    // Before the first use of the session bus, which reads this once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
}

void ShellActionsTest::cleanupTestCase()
{
    // Closes the connection opened by startFakeFileManager() while the daemon is still running.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    bus_.terminate();
    bus_.waitForFinished(5000);
}

void ShellActionsTest::init()
{
    // Assigning keeps recorder_ at its address, which the launcher installed below points to.
    recorder_ = Recorder{};
    busShown_.reset();
    // setLauncher() hands back the launcher it replaces, kept so that cleanup() can restore it.
    original_ = shell::setLauncher(recorder_.launcher());
    QVERIFY(QDir::setCurrent(work_.path()));
}

void ShellActionsTest::cleanup()
{
    shell::setLauncher(original_);
    QDir::setCurrent(savedCwd_);
}

// None of these files is created: a path is handed over by its name alone, whether or not it
// exists.
void ShellActionsTest::revealHandsOverOneAbsoluteUri_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("relativeToWork"); // where it must end up

    QTest::newRow("blanks") << QStringLiteral("My Photos/a b.raw") << QStringLiteral("My Photos/a b.raw");
    QTest::newRow("quotes") << QStringLiteral("it's \"x\".nef") << QStringLiteral("it's \"x\".nef");
    QTest::newRow("leading dash") << QStringLiteral("-rf --select.raw") << QStringLiteral("-rf --select.raw");
    QTest::newRow("line feed and return") << QStringLiteral("a\nb\rc.raw") << QStringLiteral("a\nb\rc.raw");
    // Left unencoded, everything from the # would be read as a URL fragment and cut off the file
    // name.
    QTest::newRow("url characters") << QStringLiteral("100%#1?x=2.raw") << QStringLiteral("100%#1?x=2.raw");
    QTest::newRow("non-ASCII and backslash")
        << QStringLiteral("Über\\ñ.raw") << QStringLiteral("Über\\ñ.raw");
    // sub does not exist either, so the dot-dot has to be resolved in the text of the path.
    QTest::newRow("dot-dot is resolved") << QStringLiteral("sub/../pic.raw") << QStringLiteral("pic.raw");
    QTest::newRow("absolute stays") << QStringLiteral("%WORK%/abs dir/p.raw")
                                    << QStringLiteral("abs dir/p.raw");
}

void ShellActionsTest::revealHandsOverOneAbsoluteUri()
{
    QFETCH(QString, path);
    QFETCH(QString, relativeToWork);
    // Puts the temporary folder's real path into the "absolute stays" row; the other rows do not
    // hold the marker.
    path.replace(QStringLiteral("%WORK%"), work_.path());

    revealInExplorer(path);

    QCOMPARE(recorder_.shown.size(), 1);
    const QStringList uris = recorder_.shown.first();
    QCOMPARE(uris.size(), 1);
    // One token that no line- or blank-splitting receiver can break apart.
    QVERIFY(!uris.first().contains(QLatin1Char(' ')) && !uris.first().contains(QLatin1Char('\n')));
    // Strict parsing rejects a badly encoded URI instead of repairing it, which would hide the
    // mistake.
    const QUrl url(uris.first(), QUrl::StrictMode);
    QVERIFY2(url.isValid() && url.isLocalFile(), qPrintable(uris.first()));
    // Decoding must give back the exact name, so %, # and line feeds have survived the encoding.
    QCOMPARE(url.toLocalFile(), work_.path() + QLatin1Char('/') + relativeToWork);
    QVERIFY(recorder_.opened.isEmpty());
}

void ShellActionsTest::revealFallsBackToTheFolder()
{
    recorder_.fileManagerAnswers = false;
    shell::setLauncher(recorder_.launcher());

    revealInExplorer(QStringLiteral("-x dir/a\nb.raw"));

    // The file manager is asked first, once, and the folder is opened after its "no".
    QCOMPARE(recorder_.shown.size(), 1);
    QCOMPARE(recorder_.opened.size(), 1);
    QVERIFY(recorder_.opened.first().isLocalFile());
    QCOMPARE(recorder_.opened.first().toLocalFile(), work_.path() + QStringLiteral("/-x dir"));
}

// Told only when nothing at all could be started.
void ShellActionsTest::failureIsToldOnlyWhenNothingStarts()
{
    int failures = 0;
    const auto count = [&] { ++failures; };
    // Of the four combinations just one, no file manager and no opener, may call count.
    for (const bool fileManager : {true, false})
        for (const bool opener : {true, false}) {
            recorder_.fileManagerAnswers = fileManager;
            recorder_.openerStarts = opener;
            shell::setLauncher(recorder_.launcher());
            failures = 0;
            revealInExplorer(QStringLiteral("a.raw"), count);
            QCOMPARE(failures, !fileManager && !opener ? 1 : 0);
            // Opening does not involve the file manager: the result follows the opener alone.
            QCOMPARE(openWithDefaultProgram(QStringLiteral("a.raw")), opener);
        }
    // The loop ends with both flags false, so this call fails entirely and must cope with having
    // no callback.
    revealInExplorer(QStringLiteral("a.raw")); // no one to tell
}

void ShellActionsTest::openHandsOverAbsoluteUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("relativeToWork");

    QTest::newRow("relative file") << QStringLiteral("out/a b.jpg") << QStringLiteral("out/a b.jpg");
    QTest::newRow("folder") << QStringLiteral("exports") << QStringLiteral("exports");
    QTest::newRow("leading dash, quote, line feed")
        << QStringLiteral("-n \"q\"\nx.jpg") << QStringLiteral("-n \"q\"\nx.jpg");
}

void ShellActionsTest::openHandsOverAbsoluteUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, relativeToWork);

    // Unlike the fallback of a reveal, this opens the path itself and not the folder around it.
    openWithDefaultProgram(path);

    QCOMPARE(recorder_.opened.size(), 1);
    QVERIFY(recorder_.opened.first().isLocalFile());
    QCOMPARE(recorder_.opened.first().toLocalFile(), work_.path() + QLatin1Char('/') + relativeToWork);
    QVERIFY(recorder_.shown.isEmpty());
}

void ShellActionsTest::emptyPathDoesNothing()
{
    revealInExplorer(QString());
    openWithDefaultProgram(QString());
    QVERIFY(recorder_.shown.isEmpty());
    QVERIFY(recorder_.opened.isEmpty());
}

void ShellActionsTest::useRealBus()
{
    shell::Launcher launcher = shell::defaultLauncher();
    // A copy taken before showItems is replaced; calling launcher.showItems from the wrapper would
    // lead back to the wrapper.
    auto realShow = launcher.showItems;
    launcher.showItems = [this, realShow](const QStringList &uris, std::function<void(bool)> done) {
        realShow(uris, [this, done](bool shown) {
            // The bus tests look at recorder_.opened as soon as busShown_ has a value, so they
            // count on done() running the fallback in this same callback.
            busShown_ = shown;
            done(shown);
        });
    };
    // The function points at recorder_ and not at the temporary launcher it is taken from, so it
    // outlives this line.
    launcher.openUrl = recorder_.launcher().openUrl;
    shell::setLauncher(launcher);
}

void ShellActionsTest::startFakeFileManager(bool refuse)
{
    // One object serves several tests, so what an earlier one recorded is cleared first.
    fileManager_.uriLists.clear();
    fileManager_.startupIds.clear();
    fileManager_.refuse = refuse;
    // A named connection of its own, apart from the session bus connection, makes the fake a
    // separate client. Later calls with this name get the same connection until cleanupTestCase()
    // drops it.
    QDBusConnection connection =
        QDBusConnection::connectToBus(busAddress_, QStringLiteral("fake-file-manager"));
    QVERIFY(connection.isConnected());
    QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager_,
                                      QDBusConnection::ExportAllSlots));
    // The name is claimed last: once a caller can find the service, its object is already there.
    QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
}

void ShellActionsTest::stopFakeFileManager()
{
    // Looks up the open connection by name; it does not make a new one.
    QDBusConnection connection(QStringLiteral("fake-file-manager"));
    // With the name given up, a later test finds no file manager on the bus again.
    connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

void ShellActionsTest::busWithoutFileManagerOpensTheFolder()
{
    useRealBus();
    revealInExplorer(QStringLiteral("shots/a b.raw"));
    // Keeps the event loop turning while it waits, without which the reply from the bus could not
    // be delivered.
    QTRY_VERIFY(busShown_.has_value());
    QCOMPARE(*busShown_, false);
    QCOMPARE(recorder_.opened.size(), 1);
    QCOMPARE(recorder_.opened.first().toLocalFile(), work_.path() + QStringLiteral("/shots"));
}

void ShellActionsTest::busFileManagerGetsUrisAndEmptyStartupId()
{
    startFakeFileManager(false);
    useRealBus();
    const QString name = QStringLiteral("-a \"b\"\nc d.raw");
    revealInExplorer(name);
    // The fake lives in this same thread, so this loop both serves the request and receives its
    // reply; the fake may be stopped only afterwards.
    QTRY_VERIFY(busShown_.has_value());
    stopFakeFileManager();

    QCOMPARE(*busShown_, true);
    QVERIFY(recorder_.opened.isEmpty());
    QCOMPARE(fileManager_.uriLists.size(), 1);
    QCOMPARE(fileManager_.uriLists.first().size(), 1);
    QCOMPARE(QUrl(fileManager_.uriLists.first().first()).toLocalFile(),
             work_.path() + QLatin1Char('/') + name);
    // A list of one empty string: a single call came, and its startup id was empty.
    QCOMPARE(fileManager_.startupIds, QStringList{QString()});
}

void ShellActionsTest::busFileManagerRefusalOpensTheFolder()
{
    startFakeFileManager(true);
    useRealBus();
    revealInExplorer(QStringLiteral("pics/x.raw"));
    QTRY_VERIFY(busShown_.has_value());
    stopFakeFileManager();

    QCOMPARE(*busShown_, false);
    // The request did arrive, so the "no" is the fake's refusal and not a missing service; the
    // folder is opened in both cases.
    QCOMPARE(fileManager_.uriLists.size(), 1);
    QCOMPARE(recorder_.opened.size(), 1);
    QCOMPARE(recorder_.opened.first().toLocalFile(), work_.path() + QStringLiteral("/pics"));
}

QTEST_GUILESS_MAIN(ShellActionsTest)
#include "tst_shellactions.moc"
