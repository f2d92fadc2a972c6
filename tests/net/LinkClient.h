/*
 * Turns bytes that arrive on a loopback socket into whole lines for a test to wait for and take.
 * Lines are gathered only while the event loop runs, as it does inside the wait functions.
 */
#pragma once
// A control-link client for tests: sends bytes, collects the lines it gets.

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>

class LinkClient {
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(3000))
            return false;
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            pending += socket.readAll();
            qsizetype end;
            // One read may end inside a line: "a\nbc" appends "a\n" and leaves "bc" in pending for
            // the next read.
            while ((end = pending.indexOf('\n')) >= 0) {
                lines.append(pending.left(end + 1));
                pending.remove(0, end + 1);
            }
        });
        return true;
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Waits (running the event loop) until count lines have come.
    bool waitLines(qsizetype count, int ms = 3000)
    {
        QDeadlineTimer deadline(ms);
        while (lines.size() < count && !deadline.hasExpired())
            QTest::qWait(5);
        return lines.size() >= count;
    }
    bool waitDisconnected(int ms = 3000)
    {
        QDeadlineTimer deadline(ms);
        while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            QTest::qWait(5);
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    // A line keeps its line feed, so an empty array means that none was left to take.
    QByteArray takeLine() { return lines.isEmpty() ? QByteArray() : lines.takeFirst(); }

    QTcpSocket socket;
    QByteArrayList lines;
    QByteArray pending;
};
