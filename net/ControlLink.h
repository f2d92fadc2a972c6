#pragma once
// The control link: a TCP server on 127.0.0.1:47835 through which a client on
// the same computer (the hardware-key plugin) drives the editor. One UTF-8
// JSON object per line in both directions; one reply per request, in order,
// carrying the request's "id"; the line {"event":"changed"} pushed to every
// client at most once per 40 ms while the editing state changes.
//
// Only peers of this user are served: the owner of the peer's socket is asked
// of the kernel, and a peer whose owner differs or cannot be found is closed at
// once. A line longer than 1 MiB closes its client, and so do replies left
// unread past 1 MiB. Everything runs on the GUI thread.

#include "net/ControlLinkViews.h"
#include "platform/SocketOwner.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

class ControlLink : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 47835;
    static constexpr qsizetype maxLineBytes = qsizetype(1) << 20;
    // Replies and pushes a client leaves unread beyond what the kernel holds.
    static constexpr qint64 maxBacklogBytes = qint64(1) << 20;
    static constexpr int pushDelayMs = 40;

    // The owner of the socket whose own end is the first and whose other end
    // is the second; none when it cannot be found.
    using OwnerLookup = std::function<std::optional<uint>(sockets::Ipv4End, sockets::Ipv4End)>;

    struct Setup {
        quint16 port = defaultPort; // 0: any free port
        OwnerLookup peerOwner;      // the kernel's answer unless given
    };

    // editor must outlive the link; panel may be null (then commands the
    // link does not answer get an empty object).
    ControlLink(controllink::EditorView *editor, controllink::PanelView *panel, QObject *parent = nullptr);
    ControlLink(controllink::EditorView *editor, controllink::PanelView *panel, Setup setup,
                QObject *parent = nullptr);
    ~ControlLink() override;

    // Enters the action under its exact name; a name given again replaces it.
    void addAction(const QString &name, const std::function<void()> &action);

    // Connect the Document's change signal here: the push goes out 40 ms
    // after the first change of a burst.
    void documentChanged();

    // The reply line (with its line feed) for one trimmed, non-empty request line.
    QByteArray answer(const QByteArray &line);

    bool isListening() const;
    quint16 port() const;

private:
    void acceptClients();
    bool servesPeer(const QTcpSocket &socket) const;
    void readLines(QTcpSocket *socket);
    void pushChange();
    bool sendTo(QTcpSocket *client, const QByteArray &bytes);

    controllink::EditorView *editor;
    controllink::PanelView *panel;
    QTcpServer *server;
    QTimer *pushTimer;
    QHash<QString, std::function<void()>> actions;
    OwnerLookup peerOwner;
};
