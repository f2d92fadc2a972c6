#include "net/ControlLink.h"

#include "net/PresetGroups.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace {

// Set on a client socket while one of its requests is being answered, so a
// nested event loop (a modal action) cannot answer its later lines first.
const char *const answeringProperty = "halvexAnswering";

QJsonObject presetReply(controllink::EditorView &editor, const QString &name)
{
    const QList<controllink::PresetEntry> presets = editor.presets();
    qsizetype found = -1;
    for (qsizetype i = 0; i < presets.size() && found < 0; ++i)
        if (presets[i].name == name)
            found = i;
    if (found < 0)
        return {{QStringLiteral("error"), QStringLiteral("no such preset")}};
    if (editor.openPath().isEmpty() || !editor.pendingPath().isEmpty())
        return {{QStringLiteral("error"), QStringLiteral("no picture")}};
    editor.applyPreset(found);
    return {{QStringLiteral("ok"), true}};
}

} // namespace

ControlLink::ControlLink(controllink::EditorView *editor, controllink::PanelView *panel, QObject *parent)
    : ControlLink(editor, panel, Setup{}, parent)
{
}

ControlLink::ControlLink(controllink::EditorView *editor, controllink::PanelView *panel, Setup setup,
                         QObject *parent)
    : QObject(parent), editor(editor), panel(panel), server(new QTcpServer(this)),
      pushTimer(new QTimer(this)),
      peerOwner(setup.peerOwner ? std::move(setup.peerOwner) : OwnerLookup(sockets::tcpSocketOwner))
{
    pushTimer->setSingleShot(true);
    pushTimer->setInterval(pushDelayMs);
    connect(pushTimer, &QTimer::timeout, this, &ControlLink::pushChange);
    connect(server, &QTcpServer::newConnection, this, &ControlLink::acceptClients);
    // A taken port leaves the program without a link; nothing is retried.
    server->listen(QHostAddress::LocalHost, setup.port);
}

ControlLink::~ControlLink() = default;

void ControlLink::addAction(const QString &name, const std::function<void()> &action)
{
    actions.insert(name, action);
}

void ControlLink::documentChanged()
{
    if (!pushTimer->isActive())
        pushTimer->start();
}

bool ControlLink::isListening() const
{
    return server->isListening();
}

quint16 ControlLink::port() const
{
    return server->serverPort();
}

bool ControlLink::servesPeer(const QTcpSocket &socket) const
{
    if (!socket.peerAddress().isLoopback())
        return false;
    bool ok = false;
    const quint32 peer = socket.peerAddress().toIPv4Address(&ok);
    if (!ok)
        return false;
    // The peer's own socket: its end is our peer end, its other end ours.
    const auto owner =
        peerOwner({peer, socket.peerPort()}, {socket.localAddress().toIPv4Address(), socket.localPort()});
    return owner && *owner == ::geteuid();
}

void ControlLink::acceptClients()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (!servesPeer(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A partial line waits in the read buffer; one byte over the cap
        // shows a line too long without holding more of it.
        socket->setReadBufferSize(maxLineBytes + 1);
        // Lines are answered from the event loop, not inside the socket's
        // own signal: an action's modal dialog may see the socket deleted.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QMetaObject::invokeMethod(
                this,
                [this, client = QPointer<QTcpSocket>(socket)] {
                    if (client)
                        readLines(client);
                },
                Qt::QueuedConnection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ControlLink::readLines(QTcpSocket *socket)
{
    if (socket->property(answeringProperty).toBool())
        return;
    const QPointer<QTcpSocket> client(socket);
    const QPointer<ControlLink> self(this);
    const auto refuse = [&] {
        client->abort();
        client->deleteLater();
    };
    socket->setProperty(answeringProperty, true);
    while (client && self && client->canReadLine()) {
        const QByteArray line = client->readLine().trimmed();
        if (line.size() > maxLineBytes)
            return refuse();
        if (line.isEmpty())
            continue;
        const QByteArray reply = answer(line);
        // An action may have run a modal dialog, during which the client
        // could go away.
        if (!client || !self)
            return;
        if (client->state() == QAbstractSocket::ConnectedState && !sendTo(client, reply))
            return;
    }
    if (!client)
        return;
    client->setProperty(answeringProperty, false);
    if (client->bytesAvailable() > maxLineBytes)
        refuse();
}

QByteArray ControlLink::answer(const QByteArray &line)
{
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const QString command = request.value(QStringLiteral("cmd")).toString();
    const QString name = request.value(QStringLiteral("name")).toString();
    QJsonObject reply;
    if (command == QLatin1String("action")) {
        const auto found = actions.constFind(name);
        if (found == actions.constEnd()) {
            reply.insert(QStringLiteral("error"), QStringLiteral("no such action"));
        } else {
            // A copy: the action may replace itself while it runs.
            const std::function<void()> action = *found;
            action();
            reply.insert(QStringLiteral("ok"), true);
        }
    } else if (command == QLatin1String("presets")) {
        editor->reloadPresets();
        reply.insert(QStringLiteral("groups"),
                     controllink::presetGroups(editor->presets(), editor->userGroups()));
    } else if (command == QLatin1String("preset")) {
        reply = presetReply(*editor, name);
    } else if (command == QLatin1String("hello")) {
        reply.insert(QStringLiteral("app"), QStringLiteral("Halvex"));
        reply.insert(QStringLiteral("mode"),
                     editor->rawEdit() ? QStringLiteral("raw") : QStringLiteral("film"));
    } else if (panel) {
        reply = panel->handleCommand(request);
    }
    const auto id = request.constFind(QStringLiteral("id"));
    if (id != request.constEnd())
        reply.insert(QStringLiteral("id"), *id);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

void ControlLink::pushChange()
{
    static const QByteArray line = QByteArrayLiteral("{\"event\":\"changed\"}\n");
    const QList<QTcpSocket *> clients = server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *client : clients)
        if (client->state() == QAbstractSocket::ConnectedState)
            sendTo(client, line);
}

bool ControlLink::sendTo(QTcpSocket *client, const QByteArray &bytes)
{
    client->write(bytes);
    // Hand what the kernel takes over now, so that what stays behind is what
    // the client has not read.
    client->flush();
    if (client->bytesToWrite() <= maxBacklogBytes)
        return true;
    client->abort();
    client->deleteLater();
    return false;
}
