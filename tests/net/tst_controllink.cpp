// The control link over real loopback sockets on a port the system picks: the
// reply envelope, framing, presets and actions, change pushes, and the peers,
// lines and unread backlogs it refuses.

#include "LinkClient.h"
#include "LinkFakes.h"
#include "net/ControlLink.h"
#include "net/PresetGroups.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using controllink::PresetEntry;

namespace {

// In a forked child, as the given user: connects `times` times, sends "hello"
// and waits for the link to close the connection. Only calls that are safe
// after fork. 0 when every connection was closed unanswered.
int helloAsAnotherUser(uid_t uid, gid_t gid, quint16 port, int times)
{
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0)
        return 3;
    static const char hello[] = "{\"cmd\":\"hello\"}\n";
    for (int i = 0; i < times; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
            return 4;
        ::send(fd, hello, sizeof hello - 1, MSG_NOSIGNAL);
        // POLLIN also reports the end of the stream, so poll wakes for a close as well as for an
        // answer. A timeout returns 0 and counts as left open.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 3000) <= 0)
            return 2;
        char byte;
        // Only a received byte is an answer. Both 0, an orderly close, and -1, such as a reset,
        // pass as closed unanswered.
        if (::recv(fd, &byte, 1, 0) > 0)
            return 1;
        ::close(fd);
    }
    return 0;
}

// Text that is not a JSON object, such as the empty array takeLine gives when no line is left,
// becomes an empty object. A missing id then reads as 0 or as an empty string, which differs from
// every id the tests expect.
QJsonObject object(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

} // namespace

// The link and the LinkClients share one thread, so the link serves its sockets only while a test
// runs the event loop through calls such as waitLines, qWait or a QTRY macro. A blocking wait in a
// test would stall the link too.
class ControlLinkTest : public QObject {
    Q_OBJECT

    FakeEditor editor;
    FakePanel panel;

    void resetFakes()
    {
        editor = FakeEditor{};
        panel.requests.clear();
    }

private slots:
    // Qt Test calls init before every test function and every data row. The fakes are members that
    // live across them, so counts such as reloads and applied would otherwise carry over.
    void init() { resetFakes(); }

    void framingBlankCrlfAndSplitLines()
    {
        ControlLink link(&editor, &panel, anyPort());
        LinkClient client;
        QVERIFY(client.connectTo(link.port()));
        // Blank lines get nothing; two requests in one write are answered in
        // order; CRLF is accepted.
        client.send("   \n\n\t\r\n{\"cmd\":\"hello\",\"id\":1}\r\n{\"cmd\":\"hello\",\"id\":2}\n");
        QVERIFY(client.waitLines(2));
        QCOMPARE(object(client.takeLine()).value("id").toInt(), 1);
        QCOMPARE(object(client.takeLine()).value("id").toInt(), 2);
        // A request whose line feed comes in a later write waits for it.
        client.send("{\"cmd\":\"hel");
        QVERIFY(!client.waitLines(1, 150));
        client.send("lo\",\"id\":3}");
        // The JSON is complete now, yet the request is not, since a line feed ends it.
        QVERIFY(!client.waitLines(1, 150));
        client.send("\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(object(client.takeLine()).value("id").toInt(), 3);
        QVERIFY(panel.requests.isEmpty());
    }

    // The replies are compared byte for byte. QJsonObject writes its members sorted by name, which
    // is why id stands between app and mode.
    void idOfAnyTypeComesBackUnchanged_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("number") << QByteArray("{\"cmd\":\"action\",\"name\":\"x\",\"id\":7.5}")
                                << QByteArray("{\"error\":\"no such action\",\"id\":7.5}\n");
        QTest::newRow("string") << QByteArray("{\"cmd\":\"hello\",\"id\":\"k\"}")
                                << QByteArray("{\"app\":\"Halvex\",\"id\":\"k\",\"mode\":\"film\"}\n");
        QTest::newRow("object") << QByteArray("{\"cmd\":\"preset\",\"name\":\"none\",\"id\":{\"a\":[1]}}")
                                << QByteArray("{\"error\":\"no such preset\",\"id\":{\"a\":[1]}}\n");
        QTest::newRow("null") << QByteArray("{\"cmd\":\"hello\",\"id\":null}")
                              << QByteArray("{\"app\":\"Halvex\",\"id\":null,\"mode\":\"film\"}\n");
        QTest::newRow("absent") << QByteArray("{\"cmd\":\"action\"}")
                                << QByteArray("{\"error\":\"no such action\"}\n");
        // The panel's own "id" is replaced by the request's.
        QTest::newRow("panel") << QByteArray("{\"cmd\":\"get\",\"id\":9}")
                               << QByteArray("{\"error\":\"no such control\",\"id\":9}\n");
        // Not JSON, an array, a wrong-case command: the panel, with what it got.
        QTest::newRow("not json") << QByteArray("hello")
                                  << QByteArray(
                                         "{\"error\":\"no such control\",\"id\":\"from the panel\"}\n");
        // The hello inside the array is not obeyed, and as an array has no id of its own, the one
        // from the panel stays in the reply.
        QTest::newRow("array") << QByteArray("[{\"cmd\":\"hello\"}]")
                               << QByteArray("{\"error\":\"no such control\",\"id\":\"from the panel\"}\n");
        QTest::newRow("letter case") << QByteArray("{\"cmd\":\"Hello\",\"id\":1}")
                                     << QByteArray("{\"error\":\"no such control\",\"id\":1}\n");
    }
    void idOfAnyTypeComesBackUnchanged()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        ControlLink link(&editor, &panel, anyPort());
        // answer takes the request without its line feed and returns the reply with one, so no
        // socket is needed.
        QCOMPARE(link.answer(request), reply);
    }

    void withoutPanelOtherCommandsGetAnEmptyObject()
    {
        // A null panel is allowed: the reply is then an empty object to which only the request's
        // id is added.
        ControlLink link(&editor, nullptr, anyPort());
        QCOMPARE(link.answer("{\"cmd\":\"describe\",\"id\":2}"), QByteArray("{\"id\":2}\n"));
        QCOMPARE(link.answer("{\"cmd\":\"describe\"}"), QByteArray("{}\n"));
    }

    void presetGroupsTable()
    {
        // A true second field puts a preset in the first group whatever its own group name: Warm
        // joins Cold there despite "Looks". A false one with no group goes under "Yours". Lost
        // names a group that is not in the list and is left out, and "empty" has no presets, so it
        // gets no entry. The order of the groups follows the list, so a stands before b although
        // B2 comes before A1.
        const QList<PresetEntry> presets{
            {"Warm", true, "Looks"}, {"Mine", false, ""},     {"B2", false, "b"}, {"Cold", true, ""},
            {"A1", false, "a"},      {"Lost", false, "gone"}, {"A2", false, "a"}};
        const QJsonArray groups = controllink::presetGroups(presets, {"a", "b", "empty"});
        const QByteArray expected = "[{\"name\":\"Halvex\",\"presets\":[\"Warm\",\"Cold\"]},"
                                    "{\"name\":\"Yours\",\"presets\":[\"Mine\"]},"
                                    "{\"name\":\"a\",\"presets\":[\"A1\",\"A2\"]},"
                                    "{\"name\":\"b\",\"presets\":[\"B2\"]}]";
        QCOMPARE(QJsonDocument(groups).toJson(QJsonDocument::Compact), expected);
        QCOMPARE(controllink::presetGroups({{"Warm", true, ""}}, {"a"}).size(), 1);
        QVERIFY(controllink::presetGroups({}, {"a"}).isEmpty());
    }

    void presetsReloadAndPushAChange()
    {
        ControlLink link(&editor, &panel, anyPort());
        LinkClient client;
        QVERIFY(client.connectTo(link.port()));
        client.send("{\"cmd\":\"presets\",\"id\":1}\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(client.takeLine(), QByteArray("{\"groups\":[],\"id\":1}\n"));
        QCOMPARE(editor.reloads, 1);
    }

    void presetErrorsComeInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QByteArray>("reply");
        // The index applyPreset should receive; -1 means that it must not be called.
        QTest::addColumn<int>("applied");
        // Both checks would fail here; the reply shows that the name is checked before the
        // picture.
        QTest::newRow("unknown, no picture") << "Nope"
                                             << ""
                                             << "" << QByteArray("{\"error\":\"no such preset\"}\n") << -1;
        QTest::newRow("no picture") << "Cold"
                                    << ""
                                    << "" << QByteArray("{\"error\":\"no picture\"}\n") << -1;
        // A picture is open, but a different one is pending, and that is refused in the same way
        // as having none.
        QTest::newRow("being opened") << "Cold"
                                      << "/a.nef"
                                      << "/b.nef" << QByteArray("{\"error\":\"no picture\"}\n") << -1;
        QTest::newRow("letter case") << "cold"
                                     << "/a.nef"
                                     << "" << QByteArray("{\"error\":\"no such preset\"}\n") << -1;
        // The first of two equal names is the one applied.
        QTest::newRow("applied") << "Cold"
                                 << "/a.nef"
                                 << "" << QByteArray("{\"ok\":true}\n") << 1;
    }
    void presetErrorsComeInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, open);
        QFETCH(QString, pending);
        QFETCH(QByteArray, reply);
        QFETCH(int, applied);
        // Cold stands at 1 and at 2. Recording indexes instead of names lets the test tell which
        // of the two was applied.
        editor.list = {{"Warm", true, ""}, {"Cold", false, ""}, {"Cold", false, "g"}};
        editor.open = open;
        editor.pending = pending;
        ControlLink link(&editor, &panel, anyPort());
        const QJsonObject request{{"cmd", "preset"}, {"name", name}};
        QCOMPARE(link.answer(QJsonDocument(request).toJson(QJsonDocument::Compact)), reply);
        QCOMPARE(editor.applied, applied < 0 ? QList<qsizetype>{} : QList<qsizetype>{applied});
        QVERIFY(panel.requests.isEmpty());
    }

    void actionsRunTheLastRegistered()
    {
        ControlLink link(&editor, &panel, anyPort());
        QStringList ran;
        QCOMPARE(link.answer("{\"cmd\":\"action\",\"name\":\"undo\"}"),
                 QByteArray("{\"error\":\"no such action\"}\n"));
        link.addAction("undo", [&] { ran << "first"; });
        link.addAction("undo", [&] { ran << "second"; });
        QCOMPARE(link.answer("{\"cmd\":\"action\",\"name\":\"undo\"}"), QByteArray("{\"ok\":true}\n"));
        QCOMPARE(link.answer("{\"cmd\":\"action\",\"name\":\"Undo\"}"),
                 QByteArray("{\"error\":\"no such action\"}\n"));
        QCOMPARE(ran, QStringList{"second"});
    }

    void oneTwentyBytePushPerBurst()
    {
        ControlLink link(&editor, &panel, anyPort());
        LinkClient quiet, other;
        QVERIFY(quiet.connectTo(link.port()));
        QVERIFY(other.connectTo(link.port()));
        QTest::qWait(50); // both accepted
        for (int i = 0; i < 10; ++i) {
            link.documentChanged();
            QTest::qWait(1);
        }
        QVERIFY(quiet.waitLines(1));
        QVERIFY(other.waitLines(1));
        // Leaves time for a surplus push to arrive, which waitLines would miss because it returns
        // at the first line.
        QTest::qWait(150);
        QCOMPARE(quiet.lines, QByteArrayList{"{\"event\":\"changed\"}\n"});
        QCOMPARE(quiet.lines.first().size(), 20);
        QCOMPARE(other.lines.size(), 1);
        // A change after the push brings a second one.
        link.documentChanged();
        QVERIFY(quiet.waitLines(2));
        QTest::qWait(100);
        QCOMPARE(quiet.lines.size(), 2);
    }

    void oversizedLineClosesTheClient()
    {
        ControlLink link(&editor, &panel, anyPort());
        LinkClient client;
        QVERIFY(client.connectTo(link.port()));
        // The line has no line feed at all, so the link has to close on length alone. The hello
        // behind the spaces starts 10 bytes past the limit and must not be answered.
        client.send(QByteArray(ControlLink::maxLineBytes + 10, ' ') + "{\"cmd\":\"hello\"}");
        QVERIFY(client.waitDisconnected());
        QVERIFY(client.lines.isEmpty());
        // Others are still served.
        LinkClient next;
        QVERIFY(next.connectTo(link.port()));
        next.send("{\"cmd\":\"hello\"}\n");
        QVERIFY(next.waitLines(1));
    }

    void peersOfOtherOwnersAreRefused_data()
    {
        QTest::addColumn<int>("uidOffset"); // added to our uid by the lookup; -1: no owner found
        QTest::addColumn<bool>("served");
        QTest::newRow("same user") << 0 << true;
        QTest::newRow("another user") << 1 << false;
        QTest::newRow("owner not found") << -1 << false;
    }
    void peersOfOtherOwnersAreRefused()
    {
        QFETCH(int, uidOffset);
        QFETCH(bool, served);
        // Declared before the link so that it outlives it, because the owner lookup writes to it
        // through a reference.
        QList<std::pair<sockets::Ipv4End, sockets::Ipv4End>> asked;
        ControlLink::Setup setup = anyPort();
        setup.peerOwner = [&](sockets::Ipv4End self, sockets::Ipv4End other) -> std::optional<uint> {
            asked.append({self, other});
            if (uidOffset < 0)
                return std::nullopt;
            return ::geteuid() + uint(uidOffset);
        };
        ControlLink link(&editor, &panel, setup);
        LinkClient client;
        QVERIFY(client.connectTo(link.port()));
        // Read while the connection stands, because a socket that has been closed may no longer
        // report its port.
        const quint16 clientPort = client.socket.localPort();
        client.send("{\"cmd\":\"hello\"}\n");
        if (served) {
            QVERIFY(client.waitLines(1));
        } else {
            QVERIFY(client.waitDisconnected());
            QVERIFY(client.lines.isEmpty());
        }
        // The owner asked for is that of the client's own socket.
        QCOMPARE(asked.size(), 1);
        // The loopback address, as a number in host byte order.
        QCOMPARE(asked[0].first.address, quint32(0x7f000001));
        QCOMPARE(asked[0].first.port, clientPort);
        QCOMPARE(asked[0].second.port, link.port());
    }

    // The kernel's own answer: a client run by user nobody is closed unanswered,
    // every time, while this user's client is served beside it.
    void anotherUsersClientGetsNoAnswer()
    {
        if (::geteuid() != 0)
            QSKIP("only root can connect as another user");
        // Looked up before the fork because getpwnam is not among the calls that may be made after
        // it, and the ids are copied out because a later lookup may overwrite its result.
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("this system has no user nobody");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        ControlLink link(&editor, &panel, anyPort());
        const quint16 port = link.port();

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // _exit ends the child without running the exit handlers and destructors it inherited with
        // the copy of the test process.
        if (child == 0)
            ::_exit(helloAsAnotherUser(uid, gid, port, 30));
        int status = 0;
        QDeadlineTimer deadline(60000);
        pid_t done = 0;
        // WNOHANG keeps this thread free to run the link. With a blocking waitpid nobody would
        // serve the child, and its poll would time out with result 2.
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            QTest::qWait(5);
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the other user's client was not closed");
        }
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // 1: answered, 2: left open, 3+: could not connect
        QVERIFY(panel.requests.isEmpty());

        LinkClient own;
        QVERIFY(own.connectTo(port));
        own.send("{\"cmd\":\"hello\"}\n");
        QVERIFY(own.waitLines(1));
    }

    // Replies that a client leaves unread pile up in the window, not in the
    // client: past the bound the client is closed, and its further requests
    // are never answered.
    void clientThatNeverReadsIsClosed()
    {
        constexpr qsizetype replyBytes = 64 * 1024;
        constexpr int requests = 1600; // some 100 MiB of replies
        panel.padding = replyBytes;
        ControlLink link(&editor, &panel, anyPort());
        // A plain socket, because a QTcpSocket would read the replies into its own buffer whenever
        // the event loop runs.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // A small receive buffer makes the kernel take little, so unread replies soon pile up on
        // the link's side. It is set before connect so that it holds from the start of the
        // connection.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(link.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        // Counts connections by the sockets that are children of the link: 1 once the client has
        // been accepted, 0 once its socket has been deleted.
        const auto clients = [&] { return link.findChildren<QTcpSocket *>().size(); };
        QTRY_COMPARE(clients(), 1);
        QByteArray lines;
        for (int i = 0; i < requests; ++i)
            lines += "{\"cmd\":\"describe\"}\n";
        QCOMPARE(::send(fd, lines.constData(), size_t(lines.size()), MSG_NOSIGNAL), ssize_t(lines.size()));

        QTRY_COMPARE_WITH_TIMEOUT(clients(), 0, 20000);
        // Fewer than 800 requests may have reached the panel, so under some 50 MiB of replies were
        // made before the close.
        QVERIFY2(panel.requests.size() < requests / 2,
                 qPrintable(QString::number(panel.requests.size()) + " replies made"));

        // Others are still served.
        LinkClient next;
        QVERIFY(next.connectTo(link.port()));
        next.send("{\"cmd\":\"hello\"}\n");
        QVERIFY(next.waitLines(1));
    }

    void modalActionKeepsOrderAndSurvivesItsClient()
    {
        ControlLink link(&editor, &panel, anyPort());
        // Held by a pointer so that the action can destroy this client while its own request is
        // still running.
        auto first = std::make_unique<LinkClient>();
        LinkClient second;
        QVERIFY(first->connectTo(link.port()));
        QVERIFY(second.connectTo(link.port()));
        bool secondServed = false;
        bool dropFirst = false;
        // Stands in for the export dialog: a nested event loop in which the
        // other client is served and the waiting one may go away.
        link.addAction("export", [&] {
            // Sent while the export is unanswered. This reply has to wait behind the export's,
            // whereas the other client's need not.
            first->send("{\"cmd\":\"hello\",\"id\":\"after\"}\n");
            second.send("{\"cmd\":\"hello\",\"id\":\"other\"}\n");
            // Kept in a flag and checked outside, since a failing QVERIFY in here would return
            // from the lambda only.
            secondServed = second.waitLines(1);
            if (dropFirst) {
                first.reset();
                QTest::qWait(100);
                // Runs deferred deletions now, so that a socket the link gave up can be gone
                // before the action returns and its reply comes due.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        });
        first->send("{\"cmd\":\"action\",\"name\":\"export\",\"id\":\"export\"}\n");
        QVERIFY(first->waitLines(2));
        QVERIFY(secondServed);
        QCOMPARE(object(first->takeLine()).value("id").toString(), QString("export"));
        QCOMPARE(object(first->takeLine()).value("id").toString(), QString("after"));

        // Again, the waiting client leaving during the action: its reply is
        // dropped and the link goes on serving.
        dropFirst = true;
        secondServed = false;
        second.lines.clear();
        first->send("{\"cmd\":\"action\",\"name\":\"export\"}\n");
        QTRY_VERIFY(!first);
        QVERIFY(secondServed);
        second.send("{\"cmd\":\"hello\",\"id\":\"still\"}\n");
        QVERIFY(second.waitLines(2));
    }
};

QTEST_GUILESS_MAIN(ControlLinkTest)
#include "tst_controllink.moc"
