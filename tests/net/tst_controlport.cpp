// The control link on its fixed port, the one the hardware-key plugin knows.
// Only this test takes the port, and CTest runs no two holders of its lock at
// once; a port held all the same is held by a program outside the run.

#include "LinkClient.h"
#include "LinkFakes.h"
#include "net/ControlLink.h"

#include <QtTest>

class ControlPortTest : public QObject {
    Q_OBJECT

private slots:
    void helloOnTheFixedPort()
    {
        FakeEditor editor;
        FakePanel panel;
        ControlLink link(&editor, &panel);
        if (!link.isListening()) {
            const QByteArray reason = "port " + QByteArray::number(ControlLink::defaultPort) +
                                      " is held by another program, not by this test run";
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL(reason.constData());
            QSKIP(reason.constData());
        }
        QCOMPARE(link.port(), ControlLink::defaultPort);
        LinkClient client;
        QVERIFY(client.connectTo(ControlLink::defaultPort));
        client.send("{\"cmd\":\"hello\",\"id\":7}\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(client.takeLine(), QByteArray("{\"app\":\"Halvex\",\"id\":7,\"mode\":\"film\"}\n"));
        editor.raw = true;
        client.send("{\"cmd\":\"hello\"}\n");
        QVERIFY(client.waitLines(1));
        QCOMPARE(client.takeLine(), QByteArray("{\"app\":\"Halvex\",\"mode\":\"raw\"}\n"));
    }
};

QTEST_GUILESS_MAIN(ControlPortTest)
#include "tst_controlport.moc"
