#pragma once
// A small HTTP/1.1 server on the loopback interface for download tests: each
// path answers with a status and a body, with or without a length, all at
// once, trickled a few bytes at a time, or stalled half-way. It keeps the
// head of every request it answered.

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct HttpRoute {
    int status = 200;
    QByteArray body;
    bool sendLength = true;
    qint64 declaredLength = -1; // the length sent; -1 for the body's
    int trickleBytes = 0;       // bytes per tick; 0 for all at once
    bool stall = false;         // send half the body, then wait
    int trickleMs = 2;          // the time between two ticks
};

class HttpServer : public QObject {
public:
    HttpServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedConnections; });
            }
        });
    }

    // The sockets go with the server after this object's own members.
    ~HttpServer() override
    {
        for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
            socket->disconnect(this);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path);
    }

    QHash<QString, HttpRoute> routes;
    QByteArrayList requestHeads;
    int closedConnections = 0; // by either side

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &head = pendingHeads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        requestHeads.append(head);
        const QString path = QString::fromLatin1(head.split(' ').value(1)).mid(1);
        head.clear();
        const HttpRoute route = routes.value(path, HttpRoute{404, "not here"});
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(route.status) +
                           (route.status == 200 ? " OK" : " Not Found") +
                           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        if (route.sendLength)
            reply +=
                "Content-Length: " +
                QByteArray::number(route.declaredLength >= 0 ? route.declaredLength : route.body.size()) +
                "\r\n";
        socket->write(reply + "\r\n");
        if (route.stall) {
            socket->write(route.body.left(route.body.size() / 2));
            return;
        }
        if (route.trickleBytes <= 0) {
            socket->write(route.body);
            socket->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        const QPointer<QTcpSocket> guarded(socket);
        connect(timer, &QTimer::timeout, socket, [guarded, timer, sent, route] {
            guarded->write(route.body.mid(*sent, route.trickleBytes));
            *sent += route.trickleBytes;
            if (*sent >= route.body.size()) {
                timer->stop();
                guarded->disconnectFromHost();
            }
        });
        timer->start(route.trickleMs);
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pendingHeads;
};
