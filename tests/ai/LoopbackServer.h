#pragma once
// A tiny HTTP server on the loopback interface for download tests: each
// path answers with fixed bytes, a status, or a transfer that stalls.

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

struct Route {
    int status = 200;
    QByteArray body;
    qint64 declaredLength = -1; // Content-Length sent; -1 for body's size
    bool stall = false;         // send half the body, then keep the line open
};

class LoopbackServer : public QObject {
public:
    LoopbackServer()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path);
    }

    QHash<QString, Route> routes;
    int requests = 0;

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        ++requests;
        const QString path = QString::fromLatin1(request.split(' ').value(1)).mid(1);
        const Route route = routes.value(path, Route{404, "not here", -1, false});
        const qint64 length = route.declaredLength >= 0 ? route.declaredLength : route.body.size();
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(route.status) + (route.status == 200 ? " OK" : " Not Found") +
            "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(length) + "\r\n\r\n";
        socket->write(head);
        if (route.stall) {
            socket->write(route.body.left(route.body.size() / 2));
            return;
        }
        socket->write(route.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};
