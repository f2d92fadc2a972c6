// The single-instance transport: the socket's name and place, the hand-over
// from a new start, and the running side reading whole lines only.

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Runs real servers and hand-overs over Unix sockets in a temporary folder. initTestCase points
// the environment there before the tests run, and they then find the socket through
// localServerPath(), whose result follows those variables. A test that changes a variable
// therefore has to put it back for the ones after it. Tests that serve make a RunningLock first
// and pass it to listen(); both are locals, so the server is destroyed before its lock. Signals
// are counted with QSignalSpy while the event loop runs.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void serverName_data();
    void serverName();
    void socketInPrivateRuntimeFolder();
    void handOverSendsAbsolutePath();
    void noInstanceAnswers();
    void messageInPiecesOpensOnce();
    void twoStartsAtOnceServeOnce_data();
    void twoStartsAtOnceServeOnce();
    void deadInstanceIsReplaced();

private:
    QTemporaryDir root_;
    // Kept because socketInPrivateRuntimeFolder restores XDG_RUNTIME_DIR from it and
    // deadInstanceIsReplaced writes a lock file into it.
    QString runtime_;
};

void TestSingleInstance::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none runs against paths built from
    // a folder that was not created.
    QVERIFY(root_.isValid());
    // The expected names start with this; without it Qt would fall back to the name of the test
    // executable.
    QCoreApplication::setApplicationName(QStringLiteral("Halvex"));
    runtime_ = root_.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime_));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root_.filePath(QStringLiteral("cache"))));
    qputenv("USER", "tester");
}

void TestSingleInstance::serverName_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QString>("name");
    QTest::newRow("USER") << QByteArray("ann") << QByteArray("ANN-WIN") << QStringLiteral("Halvex-ann");
    // A null QByteArray stands for a variable that is unset, so this row shows USERNAME being used
    // when USER is missing.
    QTest::newRow("USERNAME only") << QByteArray() << QByteArray("bob") << QStringLiteral("Halvex-bob");
    QTest::newRow("neither") << QByteArray() << QByteArray() << QStringLiteral("Halvex-");
}

void TestSingleInstance::serverName()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, username);
    QFETCH(QString, name);
    const auto set = [](const char *variable, const QByteArray &value) {
        // Tests for null, not empty: QByteArray("") would set the variable to an empty value
        // instead of removing it.
        if (value.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, value);
    };
    set("USER", user);
    set("USERNAME", username);
    QCOMPARE(instance::localServerName(), name);
    // The later tests expect the socket to be named Halvex-tester.
    qputenv("USER", "tester");
    qunsetenv("USERNAME");
}

void TestSingleInstance::socketInPrivateRuntimeFolder()
{
    QCOMPARE(instance::localServerPath(), runtime_ + QStringLiteral("/Halvex-tester"));

    const instance::RunningLock lock;
    instance::InstanceServer server;
    QVERIFY(server.listen(lock));
    QCOMPARE(server.serverPath(), instance::localServerPath());
    // The struct keyword is needed because stat also names the function called below.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(instance::localServerPath()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    // The mask keeps the group and other bits: mode 0700 gives 0, while 0755 would give 055 and
    // fail.
    QCOMPARE(info.st_mode & 077, 0u); // only the user may connect

    // Without a usable runtime folder the socket goes to the cache folder.
    qputenv("XDG_RUNTIME_DIR", "relative/run");
    // The path is taken first and the variable restored before the checks, because a failing check
    // returns from the test at once.
    const QString fallback = instance::localServerPath();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
    QVERIFY(QDir::isAbsolutePath(fallback));
    QVERIFY(fallback.startsWith(root_.filePath(QStringLiteral("cache"))));
}

void TestSingleInstance::handOverSendsAbsolutePath()
{
    const instance::RunningLock lock;
    instance::InstanceServer server;
    QVERIFY(server.listen(lock));
    QSignalSpy received(&server, &instance::InstanceServer::pathReceived);

    const QString before = QDir::currentPath();
    // The relative path handed over below has to resolve against the sender's current folder, so
    // that folder is moved to a known place.
    QDir::setCurrent(root_.path());
    const bool taken = instance::handOver(QStringLiteral("Ünïcode dir/pic.dng"));
    // Restored before the result is checked, so a failed hand-over does not leave the process in
    // the temporary folder.
    QDir::setCurrent(before);
    QVERIFY(taken);
    // The server lives on this thread, so its signal may need the event loop, which QTRY_COMPARE
    // runs while it waits.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toString(), root_.filePath(QStringLiteral("Ünïcode dir/pic.dng")));

    // A start without a file only brings the instance forward.
    QVERIFY(instance::handOver(QString()));
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(1).at(0).toString(), QString());
}

void TestSingleInstance::noInstanceAnswers()
{
    // Leaves nothing at the path at all; deadInstanceIsReplaced covers a socket file with nobody
    // behind it.
    QFile::remove(instance::localServerPath());
    QVERIFY(!instance::handOver(QStringLiteral("/a.dng"), 200));
}

void TestSingleInstance::messageInPiecesOpensOnce()
{
    const instance::RunningLock lock;
    instance::InstanceServer server;
    QVERIFY(server.listen(lock));
    QSignalSpy received(&server, &instance::InstanceServer::pathReceived);

    QLocalSocket first;
    QLocalSocket second;
    first.connectToServer(instance::localServerPath());
    second.connectToServer(instance::localServerPath());
    QVERIFY(first.waitForConnected(1000));
    QVERIFY(second.waitForConnected(1000));

    // Two connections, each in pieces, interleaved: each opens once, whole.
    first.write("/photos/long fold");
    // Sends the piece now; otherwise it could wait in the socket's buffer and leave joined to the
    // rest of its line.
    first.flush();
    second.write("/other/");
    second.flush();
    // Gives the server time to read both halves, without which a count of 0 would prove nothing.
    QTest::qWait(50);
    QCOMPARE(received.size(), 0);
    first.write("er/a.dng\n");
    first.flush();
    // The second line is still unfinished here, so a count of 1 shows that the connections do not
    // share a buffer.
    QTRY_COMPARE(received.size(), 1);
    // The two spaces before the newline are missing from the path expected below, while the space
    // inside "long folder" stays.
    second.write("b.dng  \n");
    second.flush();
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/photos/long folder/a.dng"));
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("/other/b.dng"));

    // A peer that never ends its line is cut off rather than buffered forever.
    QLocalSocket flood;
    flood.connectToServer(instance::localServerPath());
    QVERIFY(flood.waitForConnected(1000));
    // 204800 bytes without a newline.
    flood.write(QByteArray(200 * 1024, 'x'));
    flood.flush();
    QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.size(), 2);
}

void TestSingleInstance::twoStartsAtOnceServeOnce_data()
{
    QTest::addColumn<bool>("holderFirst");
    QTest::newRow("the lock holder listens first") << true;
    QTest::newRow("the other listens first") << false;
}

// Two starts close together both become instances; the lock decides which
// one serves, and the other leaves the socket alone.
void TestSingleInstance::twoStartsAtOnceServeOnce()
{
    QFETCH(bool, holderFirst);
    // The order of these two lines matters: the first takes the lock, so the second finds it taken
    // even within one process.
    const instance::RunningLock first;
    const instance::RunningLock second;
    QVERIFY(first.held());
    QVERIFY(!second.held());

    instance::InstanceServer firstServer;
    instance::InstanceServer secondServer;
    QSignalSpy toFirst(&firstServer, &instance::InstanceServer::pathReceived);
    QSignalSpy toSecond(&secondServer, &instance::InstanceServer::pathReceived);
    if (holderFirst) {
        QVERIFY(firstServer.listen(first));
        QVERIFY(!secondServer.listen(second));
    } else {
        // No server listens yet, so this refusal has to come from the lock and not from a socket
        // already in use.
        QVERIFY(!secondServer.listen(second));
        QVERIFY(firstServer.listen(first));
    }
    QVERIFY(secondServer.serverPath().isEmpty());

    QVERIFY(instance::handOver(QStringLiteral("/pictures/a.dng")));
    QTRY_COMPARE(toFirst.size(), 1);
    QCOMPARE(toFirst.at(0).at(0).toString(), QStringLiteral("/pictures/a.dng"));
    // Leaves time for a wrong second delivery to show up before the count is checked.
    QTest::qWait(50);
    QCOMPARE(toSecond.size(), 0);
}

// A crashed instance leaves its lock file and its socket behind: the next
// start takes the lock, removes the socket and serves.
void TestSingleInstance::deadInstanceIsReplaced()
{
    // The test is only meaningful if RunningLock uses this same file, so the name must follow any
    // change there.
    const QString lockPath = QDir(runtime_).filePath(QStringLiteral("HalvexAppRunning.lock"));
    {
        QFile stale(lockPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("2147483646\nHalvex\n\n"); // a process that does not exist
    }
    const QByteArray socketPath = QFile::encodeName(instance::localServerPath());
    // bind() fails with EADDRINUSE if anything already exists at the path.
    QFile::remove(instance::localServerPath());
    // A plain socket is used because closing its descriptor does not remove the file, whereas
    // QLocalServer cleans up after itself on close.
    const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(leftover >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so at least one zero byte from the initializer remains after the copy to end
    // the path.
    QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QCOMPARE(::bind(leftover, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ::close(leftover); // the socket file stays, with nobody behind it
    QVERIFY(QFileInfo::exists(instance::localServerPath()));
    // The file exists, but connecting to it is refused, so the hand-over must report that nobody
    // took the path.
    QVERIFY(!instance::handOver(QStringLiteral("/a.dng"), 200));

    const instance::RunningLock lock;
    QVERIFY(lock.held());
    instance::InstanceServer server;
    QSignalSpy received(&server, &instance::InstanceServer::pathReceived);
    QVERIFY(server.listen(lock));
    // Shows that the path now leads to the new server and not to the leftover socket.
    QVERIFY(instance::handOver(QStringLiteral("/b.dng")));
    QTRY_COMPARE(received.size(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
