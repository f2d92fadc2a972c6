// The update check, offer and installer download against feeds in files and
// a loopback HTTP server, with a front that records what the user would see.

#include "FileSizeLimit.h"
#include "HttpServer.h"
#include "net/UpdateSource.h"
#include "net/Updater.h"
#include "platform/AppSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using updater::Release;

// Lets HttpRoute be a column type, so the rows of the downloads test can carry a whole server
// answer through QTest's addColumn and QFETCH.
Q_DECLARE_METATYPE(HttpRoute)

namespace {

// Takes the place of the user interface. Each call adds one string in the order it arrives, so a
// test can compare the exact sequence, including calls that should not have come.
struct RecordingFront : updater::UpdateFront {
    QStringList events;
    // The answer offer() gives: 1 accepts the update, 2 skips this version, 0 puts it off.
    // offerAnswers checks what the updater does with each.
    int offerResult = 0;
    // Runs inside offer(), after the event is recorded and before the answer is returned, so the
    // updater is still waiting for the user at that moment.
    std::function<void()> duringOffer;
    // Empty until showDownload() has run, so a test must wait for the download to begin before
    // calling it.
    std::function<void()> cancel;

    void showChecking() override { events << "checking"; }
    void endChecking() override { events << "end checking"; }
    void inform(const QString &text) override { events << "inform: " + text; }
    int offer(const Release &release) override
    {
        events << "offer: " + release.tag;
        if (duringOffer)
            duringOffer();
        return offerResult;
    }
    void openInBrowser(const QString &url) override { events << "browser: " + url; }
    void showDownload(const QString &label, const std::function<void()> &cancelDownload) override
    {
        events << "download: " + label;
        cancel = cancelDownload;
    }
    // How many steps arrive depends on how the data comes in, so tests compare shown() and look at
    // progress separately.
    void downloadProgress(int permille) override { events << "progress: " + QString::number(permille); }
    void endDownload() override { events << "end download"; }
    void warn(const QString &text) override { events << "warn: " + text; }
    void closeForInstaller() override { events << "close"; }

    // The events without the progress steps.
    QStringList shown() const { return events.filter(QRegularExpression("^(?!progress: )")); }
};

// The version in this text must match the one initTestCase() sets on the application.
const QString latestText = "inform: You have the latest version of Halvex (0.11.8).";

// Builds a feed of one release with one installer. The texts go into the JSON unescaped, so tag
// and url must hold no quotes or backslashes. The asset's name has no version in it, so the saved
// file is "Halvex Setup _x64_.exe", unlike the one from releaseFor().
QByteArray feedFor(const QString &tag, const QString &url, qint64 size, const QByteArray &sha)
{
    // The two-argument arg() fills %1 and %2 in one pass; the size then takes %3, the lowest
    // marker left, and the digest %4. Changing the order of the calls would swap the values.
    return QStringLiteral("[{\"tag_name\":\"%1\",\"assets\":[{\"name\":\"Halvex Setup (x64).exe\","
                          "\"browser_download_url\":\"%2\",\"size\":%3,\"digest\":\"sha256:%4\"}]}]")
        .arg(tag, url)
        .arg(size)
        .arg(QString::fromLatin1(sha))
        .toUtf8();
}

// Gives 64 lower-case hex digits. The case matters: the updater refuses an upper-case digest.
QByteArray sha256Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Makes the same bytes on every run, so size and digest can be worked out again from the size
// alone. The int arithmetic holds up to roughly 16 million bytes, far above the sizes used here.
QByteArray installerBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Byte 1 is 131, byte 2 is 262 & 0xff = 6, byte 7 is (917 + 1) & 0xff = 150. Without the i / 7
    // term the pattern would repeat every 256 bytes, and a block lost or written twice could go
    // unseen in a comparison of contents.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

} // namespace

// A typical test points HALVEX_UPDATE_FEED at a file or at the server, gives an Updater a
// RecordingFront, starts a check or a download, and waits with the event loop running until the
// recorded events or the settings show the result. The folder, the server, the settings and the
// environment are shared by all tests, so init() resets what would leak from one to the next.
class UpdaterTest : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    // Answers by path from its routes and keeps the head of each request in requestHeads. A path
    // without a route gives "Not Found", which several tests use as their failure.
    HttpServer server;
    QString feedFile;

    // An Updater that already exists uses the new feed at its next check; oneCheckAtATime relies
    // on this. A failed QVERIFY here leaves only this helper, not the test that called it.
    void useFeed(const QByteArray &json)
    {
        QFile file(feedFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // Closing flushes the bytes, so the file is complete before its path is published as the
        // feed.
        file.close();
        qputenv("HALVEX_UPDATE_FEED", feedFile.toUtf8());
    }

    // Builds by hand a release whose size and digest fit the body, for tests that skip the check
    // and the offer. It adds no route: the caller must serve the body under the same path.
    Release releaseFor(const QString &path, const QByteArray &body)
    {
        Release release;
        release.version = QVersionNumber(0, 12, 0);
        release.assetName = "Halvex Setup 0.12.0 (x64).exe";
        release.assetUrl = server.url(path);
        release.size = body.size();
        release.sha256 = QString::fromLatin1(sha256Of(body));
        return release;
    }

    // Runs one test download to its end.
    std::pair<QString, QString> fetch(updater::Updater &updater, const Release &release)
    {
        // The optional tells "not answered yet" apart from an answer, whatever strings the answer
        // holds.
        std::optional<std::pair<QString, QString>> outcome;
        updater.testDownload(release, [&](const QString &path, const QString &error) {
            // A second answer during the wait would fail the test, since the callback must come
            // once per download.
            QVERIFY(!outcome);
            outcome = std::make_pair(path, error);
        });
        // Waiting keeps the event loop running, which the download needs to get on. After ten
        // seconds the result is an error text that no test expects, so a stuck download fails
        // instead of hanging the run.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
            return {{}, "no answer"};
        return *outcome;
    }

    // Lists unfinished downloads. The System filter also brings in links whose target does not
    // exist, so a leftover dangling ".part" link would be found too.
    QStringList partFiles() const
    {
        return QDir(updater::downloadFolder())
            .entryList({"*.part"}, QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void initTestCase()
    {
        // The feeds offer 0.12.0, which is newer than this. The same version appears in latestText
        // and in the User-Agent that a later test expects.
        QCoreApplication::setApplicationVersion("0.11.8");
        QVERIFY(temp.isValid());
        // The downloads' private folder lands in the test's own temporary folder.
        qputenv("TMPDIR", temp.path().toUtf8());
        feedFile = temp.filePath("feed.json");
        (void)appSettings(); // a temporary store (HALVEX_TEST_KEYS is set)
    }

    // Runs before each test function and each data row. The feed variable is left as it was, so a
    // test that runs a check sets its own first.
    void init()
    {
        // A leftover skipped version would silence a later automatic check, and a leftover
        // lastCheck would end the wait in silentCheckAndTheSkippedVersion before its check had
        // finished.
        appSettings()->remove("updates/skipped");
        appSettings()->remove("updates/lastCheck");
        appSettings()->remove("updates/source");
        appSettings()->remove("updates/automatic");
        // automaticCheckIsArmedOnce removes this variable, so it is put back here.
        qputenv("HALVEX_TEST_KEYS", "1");
        server.routes.clear();
        server.requestHeads.clear();
    }

    void manualCheckReportsEveryOutcome_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QStringList>("events");
        // Whether the check should leave a time stamp. An empty list is a valid answer and does;
        // an answer that cannot be read does not.
        QTest::addColumn<bool>("lastCheck");
        QTest::newRow("newer") << QByteArray("{\"tags\":[\"version-0.12.0\"]}")
                               << QStringList{"checking", "end checking", "offer: version-0.12.0"} << true;
        QTest::newRow("nothing newer")
            << QByteArray("[]") << QStringList{"checking", "end checking", latestText} << true;
        QTest::newRow("unreadable") << QByteArray("<html>")
                                    << QStringList{"checking", "end checking",
                                                   "inform: Halvex could not check for updates just now. "
                                                   "Check your internet connection and "
                                                   "try again.\n\nThe answer could not be read."}
                                    << false;
    }
    void manualCheckReportsEveryOutcome()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QStringList, events);
        QFETCH(bool, lastCheck);
        useFeed(feed);
        RecordingFront front;
        updater::Updater updater(&front);
        updater.checkNow(false);
        // The answer arrives through the event loop, so the comparison is repeated until it holds
        // or times out.
        QTRY_COMPARE(front.events, events);
        QCOMPARE(appSettings()->contains("updates/lastCheck"), lastCheck);
        if (lastCheck)
            QCOMPARE(appSettings()->value("updates/lastCheck").toDateTime().timeSpec(), Qt::UTC);
    }

    void networkErrorIsShownOnlyWhenAsked()
    {
        qputenv("HALVEX_UPDATE_FEED", server.url("missing").toUtf8());
        RecordingFront front;
        updater::Updater updater(&front);
        updater.checkNow(true);
        // Silence cannot be waited for, so this is a fixed pause. It must also outlast the first
        // check: a manual request made while that one runs would join it, and "checking" and "end
        // checking" would not be recorded.
        QTest::qWait(300);
        QVERIFY(front.events.isEmpty());
        updater.checkNow(false);
        QTRY_COMPARE(front.events.size(), 3);
        QVERIFY(front.events[2].startsWith("inform: Halvex could not check for updates just now."));
        QVERIFY(front.events[2].contains("Not Found"));
        // The first head belongs to the silent check, which shows that it did ask the server and
        // only kept quiet about the failure.
        QVERIFY(server.requestHeads[0].contains("Accept: application/vnd.github+json\r\n"));
        QVERIFY(!appSettings()->contains("updates/lastCheck"));
    }

    // The build's own feed address is a reserved name that never resolves: a
    // manual check says the service is not set up, not that the connection
    // failed, and asks nothing of the network.
    void unsetServiceIsNamed()
    {
        qunsetenv("HALVEX_UPDATE_FEED");
        RecordingFront front;
        updater::Updater updater(&front);
        updater.checkNow(true);
        QTest::qWait(100);
        QVERIFY(front.events.isEmpty());
        updater.checkNow(false);
        QTRY_COMPARE(front.events, (QStringList{"checking", "end checking",
                                                "inform: The update service is not set up in this build of "
                                                "Halvex, so it cannot check for updates."}));
        QVERIFY(!appSettings()->contains("updates/lastCheck"));
    }

    void silentCheckAndTheSkippedVersion_data()
    {
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("nothing skipped") << "" << true << QStringList{"offer: version-0.12.0"};
        QTest::newRow("skipped, silent") << "0.12.0" << true << QStringList{};
        QTest::newRow("newer than skipped") << "0.11.9" << true << QStringList{"offer: version-0.12.0"};
        QTest::newRow("same text only") << "0.12.0.0" << true << QStringList{"offer: version-0.12.0"};
        // A manual check offers the release even though the user skipped it.
        QTest::newRow("skipped, manual")
            << "0.12.0" << false << QStringList{"checking", "end checking", "offer: version-0.12.0"};
    }
    void silentCheckAndTheSkippedVersion()
    {
        QFETCH(QString, skipped);
        QFETCH(bool, automatic);
        QFETCH(QStringList, events);
        // The tag is read as numbers: 0.012.0 becomes 0.12.0, which is what the skipped version is
        // compared with and what the offer shows.
        useFeed("{\"tags\":[\"version-0.012.0\"]}");
        if (!skipped.isEmpty())
            appSettings()->setValue("updates/skipped", skipped);
        RecordingFront front;
        updater::Updater updater(&front);
        updater.checkNow(automatic);
        // When the version is skipped, this stamp is the only sign that the check is over. The
        // events are compared straight after it without waiting, so an offer must already have
        // been made by then.
        QTRY_VERIFY(appSettings()->contains("updates/lastCheck"));
        QCOMPARE(front.events, events);
    }

    void offerAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("skipped");
        // This feed names no installer, so accepting opens the product page instead of starting a
        // download.
        QTest::newRow("get the update") << 1 << QStringList{"browser: " + updater::productPage()} << "";
        QTest::newRow("skip") << 2 << QStringList{} << "0.12.0";
        QTest::newRow("later") << 0 << QStringList{} << "";
    }
    void offerAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, after);
        QFETCH(QString, skipped);
        useFeed("{\"tags\":[\"version-0.12.0\"]}");
        RecordingFront front;
        front.offerResult = answer;
        updater::Updater updater(&front);
        updater.checkNow(true);
        QTRY_VERIFY(!front.events.isEmpty());
        // Gives the event loop time to bring in anything wrongly recorded after the answer.
        QTest::qWait(20);
        QCOMPARE(front.events, QStringList{"offer: version-0.12.0"} + after);
        // The default makes a missing key compare equal to the empty string that the other two
        // answers expect.
        QCOMPARE(appSettings()->value("updates/skipped", QString()).toString(), skipped);
    }

    void oneCheckAtATime()
    {
        // A slow feed: the automatic check is still running when the user asks.
        server.routes["slow"] = HttpRoute{200, "[" + QByteArray(600, ' ') + "]", true, -1, 6};
        qputenv("HALVEX_UPDATE_FEED", server.url("slow").toUtf8());
        RecordingFront front;
        updater::Updater updater(&front);
        updater.checkNow(true);
        // Long enough for the check to begin, short enough that the slow answer is still on its
        // way. Its body is only brackets around spaces, so it reads as an empty list in the end.
        QTest::qWait(30);
        // The manual requests join the running check: no "checking" window is recorded, but the
        // result is now told to the user, once for both.
        updater.checkNow(false);
        updater.checkNow(false);
        QTRY_COMPARE(front.events, QStringList{latestText});
        QCOMPARE(server.requestHeads.size(), 1);

        // No check starts while the dialog is open.
        useFeed("{\"tags\":[\"version-0.12.0\"]}");
        front.events.clear();
        front.duringOffer = [&] {
            updater.checkNow(false);
            // Runs the event loop while the offer is open, so a check started by mistake would
            // have time to record its events.
            QTest::qWait(50);
        };
        updater.checkNow(false);
        QTRY_VERIFY(front.events.contains("offer: version-0.12.0"));
        QTest::qWait(50);
        QCOMPARE(front.events, (QStringList{"checking", "end checking", "offer: version-0.12.0"}));
    }

    void automaticCheckIsArmedOnce()
    {
        RecordingFront front;
        {
            updater::Updater updater(&front);
            updater.scheduleAutomaticCheck();
            // The updater's timer is its child object, so finding none shows that nothing was
            // scheduled. Here HALVEX_TEST_KEYS prevents it; in the next block the user's setting
            // does.
            QVERIFY(!updater.findChild<QTimer *>());
        }
        qunsetenv("HALVEX_TEST_KEYS");
        {
            updater::setAutomaticChecks(false);
            updater::Updater updater(&front);
            updater.scheduleAutomaticCheck();
            QVERIFY(!updater.findChild<QTimer *>());
        }
        updater::setAutomaticChecks(true);
        updater::Updater updater(&front);
        updater.scheduleAutomaticCheck();
        // The updater owns the timer. The last line reads it again after the manual check, so
        // cancelling must stop the timer and not delete it.
        auto *timer = updater.findChild<QTimer *>();
        QVERIFY(timer && timer->isActive() && timer->isSingleShot());
        QCOMPARE(timer->interval(), 5000);
        useFeed("[]");
        updater.checkNow(false); // a manual check cancels the automatic one
        // Checked without waiting: checkNow() must stop the timer before it returns.
        QVERIFY(!timer->isActive());
    }

    void installerNames_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("file");
        QTest::newRow("brackets") << "Halvex Setup 0.12.0 (x64).exe"
                                  << "Halvex Setup 0.12.0 _x64_.exe";
        // Each character outside the allowed set becomes one underscore. These two letters take
        // four bytes in UTF-8 but give two underscores.
        QTest::newRow("all outside") << QString::fromUtf8("\u00c4\u00d6") << "__";
        QTest::newRow("empty") << ""
                               << "Halvex Setup.exe";
        // Slashes are replaced, so the name stays a single file in the download folder; dots are
        // kept.
        QTest::newRow("path") << "../../bin/x.exe"
                              << ".._.._bin_x.exe";
    }
    void installerNames()
    {
        QFETCH(QString, asset);
        QFETCH(QString, file);
        QCOMPARE(updater::installerFileName(asset), file);
    }

    void downloads_data()
    {
        QTest::addColumn<HttpRoute>("route");
        QTest::addColumn<qint64>("sizeChange"); // added to the release's size
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<QString>("error"); // empty: success
        const QByteArray body = installerBytes(300000);
        QTest::newRow("good") << HttpRoute{200, body} << qint64(0) << false << "";
        QTest::newRow("no length") << HttpRoute{200, body, false} << qint64(0) << false << "";
        QTest::newRow("trickle, no length")
            << HttpRoute{200, body.left(4000), false, -1, 97} << qint64(0) << false << "";
        QTest::newRow("wrong digest") << HttpRoute{200, body} << qint64(0) << true
                                      << "The download did not match the release (its SHA-256 differs).";
        // The server sends 1000 bytes where the release says 1005.
        QTest::newRow("short") << HttpRoute{200, body.left(1000)} << qint64(5) << false
                               << "The download was incomplete.";
        // The release says 299000 bytes and the server sends 300000.
        QTest::newRow("longer than the release") << HttpRoute{200, body} << qint64(-1000) << false
                                                 << "The download was larger than the release says.";
        QTest::newRow("404") << HttpRoute{404, "gone"} << qint64(0) << false << "Not Found";
    }
    void downloads()
    {
        QFETCH(HttpRoute, route);
        QFETCH(qint64, sizeChange);
        QFETCH(bool, wrongDigest);
        QFETCH(QString, error);
        server.routes["setup.exe"] = route;
        Release release = releaseFor("setup.exe", route.body);
        // The release describes the body cut or padded to its size: a server
        // that sends less or more than that must not pass.
        release.size += sizeChange;
        // The digest is made to fit the stated size, so that size alone is wrong. For "short" the
        // 1000 bytes get five 'x' added; for "longer than the release" the first 299000 bytes are
        // hashed and nothing is added. An updater that stopped reading at the stated size would
        // find a matching digest and wrongly accept the file.
        QByteArray described = route.body.left(release.size);
        described.append(release.size - described.size(), 'x');
        release.sha256 = QString::fromLatin1(sha256Of(described));
        if (wrongDigest)
            release.sha256 = QString::fromLatin1(sha256Of("something else"));
        RecordingFront front;
        updater::Updater updater(&front);
        const auto [path, got] = fetch(updater, release);
        if (error.isEmpty()) {
            QCOMPARE(got, QString());
            QCOMPARE(path, updater::downloadFolder() + "/Halvex Setup 0.12.0 _x64_.exe");
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), route.body);
            // Other users may neither read nor write the saved installer, and the group may not
            // read it.
            QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
        } else {
            QCOMPARE(path, QString());
            // Only part of the message is compared, because the 404 row gives just the server's
            // reason.
            QVERIFY2(got.contains(error), qPrintable(got));
        }
        QCOMPARE(partFiles(), QStringList{});
        // testDownload() reports through its callback alone, so the front must hear nothing.
        QVERIFY(front.events.isEmpty());
    }

    void failedWritesAreReported()
    {
        const QByteArray body = installerBytes(300000);
        // The body is well over the 65536 bytes allowed below, so a write has to fail partway
        // through.
        server.routes["setup.exe"] = HttpRoute{200, body};
        const Release release = releaseFor("setup.exe", body);
        RecordingFront front;
        updater::Updater updater(&front);
        std::pair<QString, QString> outcome;
        {
            // As on a full disk: no file may grow past 64 KiB.
            FileSizeLimit limit(64 * 1024);
            // The braces keep the limit to the download itself; the checks run after it has gone.
            outcome = fetch(updater, release);
        }
        QCOMPARE(outcome, std::make_pair(QString(), QString("The download could not be saved.")));
        QCOMPARE(partFiles(), QStringList{});
    }

    void downloadsNeedSizeDigestAndHttps_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<bool>("testFeed");
        QTest::addColumn<QString>("error");
        // The served body is "abc", so this digest and the size 3 are both right, and each row
        // spoils one condition only.
        const QString digest = QString::fromLatin1(sha256Of("abc"));
        const QString unchecked =
            "The release gives no size and SHA-256 for its installer, so it cannot be checked.";
        QTest::newRow("no size") << qint64(0) << digest << true << unchecked;
        QTest::newRow("no digest") << qint64(3) << "" << true << unchecked;
        // 60 of the 64 digits: a digest of the wrong length counts as none.
        QTest::newRow("short digest") << qint64(3) << digest.left(60) << true << unchecked;
        QTest::newRow("upper-case digest") << qint64(3) << digest.toUpper() << true << unchecked;
        QTest::newRow("plain http") << qint64(3) << digest << false
                                    << "The installer's address is not a secure (HTTPS) one.";
    }
    void downloadsNeedSizeDigestAndHttps()
    {
        QFETCH(qint64, size);
        QFETCH(QString, sha256);
        QFETCH(bool, testFeed);
        QFETCH(QString, error);
        server.routes["abc.exe"] = HttpRoute{200, "abc"};
        // Only whether the variable is set matters here, as no check reads the feed. While it is
        // set, the server's plain http address is accepted; without it, the same address is
        // refused.
        if (testFeed)
            qputenv("HALVEX_UPDATE_FEED", feedFile.toUtf8());
        else
            qunsetenv("HALVEX_UPDATE_FEED");
        Release release = releaseFor("abc.exe", "abc");
        release.size = size;
        release.sha256 = sha256;
        RecordingFront front;
        updater::Updater updater(&front);
        const auto [path, got] = fetch(updater, release);
        QCOMPARE(path, QString());
        QCOMPARE(got, error);
        // The refusal must come before anything is sent to the server.
        QVERIFY(server.requestHeads.isEmpty());
        QCOMPARE(partFiles(), QStringList{});
    }

    void downloadFolderIsPrivateAndPlantsAreNotFollowed()
    {
        qputenv("HALVEX_UPDATE_FEED", feedFile.toUtf8());
        const QString folder = updater::downloadFolder();
        QVERIFY(!folder.isEmpty());
        QVERIFY(folder.startsWith(temp.path()));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: everything for the owner,
        // nothing for others.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        const QByteArray body = installerBytes(5000);
        server.routes["setup.exe"] = HttpRoute{200, body};
        const Release release = releaseFor("setup.exe", body);
        const QString target = folder + "/Halvex Setup 0.12.0 _x64_.exe";
        // An earlier file of the name is replaced; a link planted at the
        // ".part" name is never written through.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
        old.close();
        const QString outside = temp.filePath("outside.txt");
        QFile victim(outside);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        // The link sits at the exact name the download uses for its unfinished file. Writing
        // through it would overwrite outside.txt, whose contents are compared further down.
        QVERIFY(QFile::link(outside, target + ".part"));

        RecordingFront front;
        updater::Updater updater(&front);
        const auto [path, error] = fetch(updater, release);
        QCOMPARE(error, QString());
        QFile got(path);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), body);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep"));

        // The request names the program and asks for bytes.
        QCOMPARE(server.requestHeads.size(), 1);
        QVERIFY(server.requestHeads[0].contains("User-Agent: Halvex/0.11.8\r\n"));
        QVERIFY(server.requestHeads[0].contains("Accept: application/octet-stream\r\n"));
    }

    void updateNowDownloadsAndKeepsTheInstaller()
    {
        const QByteArray body = installerBytes(200000);
        server.routes["setup.exe"] = HttpRoute{200, body};
        useFeed(feedFor("v0.12.0", server.url("setup.exe"), body.size(), sha256Of(body)));
        RecordingFront front;
        front.offerResult = 1;
        updater::Updater updater(&front);
        updater.checkNow(true);
        QTRY_VERIFY(front.events.contains("end download"));
        // The warning shows the path with the system's own separators, so the expected text is
        // converted in the same way.
        const QString path = QDir::toNativeSeparators(updater::downloadFolder() + "/Halvex Setup _x64_.exe");
        QCOMPARE(
            front.shown(),
            (QStringList{"offer: v0.12.0", "download: Downloading Halvex 0.12.0…", "end download",
                         "warn: The installer could not be started: it is a Windows installer, and Halvex "
                         "has no installer for this system. It is saved here:\n" +
                             path}));
        // The last step is 1000 permille, the whole installer.
        QCOMPARE(front.events.filter("progress: ").constLast(), QString("progress: 1000"));
        QVERIFY(QFile::exists(path));
    }

    void cancelAndFailureInTheWindow()
    {
        const QByteArray body = installerBytes(100000);
        server.routes["stall.exe"] = HttpRoute{200, body, true, -1, 0, true};
        useFeed(feedFor("v0.12.0", server.url("stall.exe"), body.size(), sha256Of(body)));
        RecordingFront front;
        front.offerResult = 1;
        updater::Updater updater(&front);
        updater.checkNow(true);
        // Half the installer has come when the user cancels.
        const QString part = updater::downloadFolder() + "/Halvex Setup _x64_.exe.part";
        // The server stops after half of the 100000 bytes. Waiting for that size on disk makes
        // sure the cancel meets a download in progress with a file to remove.
        QTRY_COMPARE(QFileInfo(part).size(), qint64(50000));
        front.cancel();
        QTRY_VERIFY(front.events.contains("end download"));
        // A cancel is the user's own choice, so no warning follows "end download".
        QCOMPARE(front.shown(),
                 (QStringList{"offer: v0.12.0", "download: Downloading Halvex 0.12.0…", "end download"}));
        QCOMPARE(partFiles(), QStringList{});

        // No route has this name, so the second download fails with a 404. It uses the same
        // updater, which must therefore be ready for a new check after a cancel.
        useFeed(feedFor("v0.12.0", server.url("nothing.exe"), body.size(), sha256Of(body)));
        front.events.clear();
        updater.checkNow(true);
        QTRY_VERIFY(front.events.contains("end download"));
        // The fourth event is the warning, after the offer, the download and its end. Only its
        // opening and closing are compared, as the cause stands between them.
        QTRY_COMPARE(front.shown().size(), 4);
        QVERIFY(front.shown()[3].startsWith("warn: The update could not be downloaded.\n\n"));
        QVERIFY(front.shown()[3].endsWith("\n\nYou can download it yourself from the Halvex releases page."));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "tst_updater.moc"
