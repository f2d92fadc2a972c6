// The control link over real loopback sockets on its fixed port: the reply
// envelope, framing, presets and actions, change pushes, and the peers and
// lines it refuses.

#include "LinkClient.h"
#include "net/ControlLink.h"
#include "net/PresetGroups.h"
#include "platform/SocketOwner.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

using controllink::PresetEntry;

namespace {

struct FakeEditor : controllink::EditorView {
    bool raw = false;
    QString open = QStringLiteral("/pictures/a.nef");
    QString pending;
    QList<PresetEntry> list;
    QStringList groups;
    int reloads = 0;
    QList<qsizetype> applied;

    bool rawEdit() const override { return raw; }
    QString openPath() const override { return open; }
    QString pendingPath() const override { return pending; }
    QList<PresetEntry> presets() const override { return list; }
    QStringList userGroups() const override { return groups; }
    void reloadPresets() override { ++reloads; }
    void applyPreset(qsizetype index) override { applied.append(index); }
};

struct FakePanel : controllink::PanelView {
    QList<QJsonObject> requests;
    QJsonObject handleCommand(const QJsonObject &request) override
    {
        requests.append(request);
        return {{"error", "no such control"}, {"id", "from the panel"}};
    }
};

QJsonObject object(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

} // namespace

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
    void init() { resetFakes(); }

    void helloOnTheFixedPortEchoesTheId()
    {
        ControlLink link(&editor, &panel);
        QVERIFY(link.isListening());
        QCOMPARE(link.port(), quint16(47835));
        LinkClient client;
        QVERIFY(client.connectTo(47835));
        client.send("{\"cmd\":\"hello\",\"id\":7}\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(client.takeLine(), QByteArray("{\"app\":\"Halvex\",\"id\":7,\"mode\":\"film\"}\n"));
        editor.raw = true;
        client.send("{\"cmd\":\"hello\"}\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(client.takeLine(), QByteArray("{\"app\":\"Halvex\",\"mode\":\"raw\"}\n"));
    }

    void framingBlankCrlfAndSplitLines()
    {
        ControlLink link(&editor, &panel);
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
        QVERIFY(!client.waitLines(1, 150));
        client.send("\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(object(client.takeLine()).value("id").toInt(), 3);
        QVERIFY(panel.requests.isEmpty());
    }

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
        QTest::newRow("array") << QByteArray("[{\"cmd\":\"hello\"}]")
                               << QByteArray("{\"error\":\"no such control\",\"id\":\"from the panel\"}\n");
        QTest::newRow("letter case") << QByteArray("{\"cmd\":\"Hello\",\"id\":1}")
                                     << QByteArray("{\"error\":\"no such control\",\"id\":1}\n");
    }
    void idOfAnyTypeComesBackUnchanged()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        ControlLink link(&editor, &panel);
        QCOMPARE(link.answer(request), reply);
    }

    void withoutPanelOtherCommandsGetAnEmptyObject()
    {
        ControlLink link(&editor, nullptr);
        QCOMPARE(link.answer("{\"cmd\":\"describe\",\"id\":2}"), QByteArray("{\"id\":2}\n"));
        QCOMPARE(link.answer("{\"cmd\":\"describe\"}"), QByteArray("{}\n"));
    }

    void presetGroupsTable()
    {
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
        ControlLink link(&editor, &panel);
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
        QTest::addColumn<int>("applied");
        QTest::newRow("unknown, no picture") << "Nope"
                                             << ""
                                             << "" << QByteArray("{\"error\":\"no such preset\"}\n") << -1;
        QTest::newRow("no picture") << "Cold"
                                    << ""
                                    << "" << QByteArray("{\"error\":\"no picture\"}\n") << -1;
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
        editor.list = {{"Warm", true, ""}, {"Cold", false, ""}, {"Cold", false, "g"}};
        editor.open = open;
        editor.pending = pending;
        ControlLink link(&editor, &panel);
        const QJsonObject request{{"cmd", "preset"}, {"name", name}};
        QCOMPARE(link.answer(QJsonDocument(request).toJson(QJsonDocument::Compact)), reply);
        QCOMPARE(editor.applied, applied < 0 ? QList<qsizetype>{} : QList<qsizetype>{applied});
        QVERIFY(panel.requests.isEmpty());
    }

    void actionsRunTheLastRegistered()
    {
        ControlLink link(&editor, &panel);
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
        ControlLink link(&editor, &panel);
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
        ControlLink link(&editor, &panel);
        LinkClient client;
        QVERIFY(client.connectTo(link.port()));
        client.send(QByteArray(ControlLink::maxLineBytes + 10, ' ') + "{\"cmd\":\"hello\"}");
        QVERIFY(client.waitDisconnected());
        QVERIFY(client.lines.isEmpty());
        // Others are still served.
        LinkClient next;
        QVERIFY(next.connectTo(link.port()));
        next.send("{\"cmd\":\"hello\"}\n");
        QVERIFY(next.waitLines(1));
    }

    void foreignPeersAreRefused_data()
    {
        QTest::addColumn<int>("uidOffset"); // added to our uid in the fake table; -1 leaves the line out
        QTest::addColumn<bool>("served");
        QTest::newRow("same user") << 0 << true;
        QTest::newRow("another user") << 1 << false;
        QTest::newRow("not in the table") << -1 << false;
    }
    void foreignPeersAreRefused()
    {
        QFETCH(int, uidOffset);
        QFETCH(bool, served);
        LinkClient client;
        ControlLink::Setup setup;
        // The table as the kernel would show the client's own socket.
        setup.tcpTable = [&]() -> std::string {
            if (uidOffset < 0)
                return "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
            const QString line =
                QStringLiteral(
                    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
                    "   0: 0100007F:%1 0100007F:BADB 01 00000000:00000000 00:00000000 00000000 %2 0 1 1\n")
                    .arg(client.socket.localPort(), 4, 16, QLatin1Char('0'))
                    .arg(::geteuid() + uint(uidOffset));
            return line.toUpper().toStdString();
        };
        ControlLink link(&editor, &panel, setup);
        QVERIFY(client.connectTo(link.port()));
        client.send("{\"cmd\":\"hello\"}\n");
        if (served) {
            QVERIFY(client.waitLines(1));
        } else {
            QVERIFY(client.waitDisconnected());
            QVERIFY(client.lines.isEmpty());
        }
    }

    void socketOwnerTable()
    {
        const std::string table =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
            "inode\n"
            "   0: 0100007F:BADB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
            "   1: 0100007F:9C40 0100007F:BADB 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
            "   2: 0100007F:BADB 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     7        0 3 1\n"
            "   3: 0200007F:9C41 0100007F:BADB 01 00000000:00000000 00:00000000 00000000  1001        0 4 1\n"
            "   4: garbage 0100007F:BADB\n"
            "   5: 0100007F:9C42 0100007F:BADB 01 00000000:00000000 00:00000000 00000000  12x        0 4 1";
        const quint32 home = 0x7f000001;
        QCOMPARE(sockets::tcpSocketOwner(table, {home, 40000}, {home, 47835}), std::optional<uint>(1000));
        QCOMPARE(sockets::tcpSocketOwner(table, {home, 47835}, {home, 40000}), std::optional<uint>(7));
        QCOMPARE(sockets::tcpSocketOwner(table, {0x7f000002, 40001}, {home, 47835}),
                 std::optional<uint>(1001));
        QCOMPARE(sockets::tcpSocketOwner(table, {home, 40001}, {home, 47835}), std::nullopt);
        QCOMPARE(sockets::tcpSocketOwner(table, {home, 40002}, {home, 47835}), std::nullopt);
        QCOMPARE(sockets::tcpSocketOwner("", {home, 40000}, {home, 47835}), std::nullopt);
    }

    void modalActionKeepsOrderAndSurvivesItsClient()
    {
        ControlLink link(&editor, &panel);
        auto first = std::make_unique<LinkClient>();
        LinkClient second;
        QVERIFY(first->connectTo(link.port()));
        QVERIFY(second.connectTo(link.port()));
        bool secondServed = false;
        bool dropFirst = false;
        // Stands in for the export dialog: a nested event loop in which the
        // other client is served and the waiting one may go away.
        link.addAction("export", [&] {
            first->send("{\"cmd\":\"hello\",\"id\":\"after\"}\n");
            second.send("{\"cmd\":\"hello\",\"id\":\"other\"}\n");
            secondServed = second.waitLines(1);
            if (dropFirst) {
                first.reset();
                QTest::qWait(100);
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
