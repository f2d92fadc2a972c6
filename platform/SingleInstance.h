#pragma once
// One interactive instance per user. A new start offers its file to the
// running instance over a local socket and ends; the running instance opens
// the file and comes to the front.
//
// The socket lives in the user's private runtime folder ($XDG_RUNTIME_DIR,
// else the cache folder) and only the user can connect to it, so no other
// user can receive or send the paths.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace instance {

// "Halvex-" followed by the user's name (USER, else USERNAME).
QString localServerName();

// The private folder holding the socket and the lock.
QString runtimeFolder();

// The absolute path of the socket.
QString localServerPath();

// Offers the path (made absolute against the current folder; empty for no
// file) to a running instance. True when one took it; false when none
// answered within connectMs.
bool handOver(const QString &path, int connectMs = 500, int writeMs = 2000);

// Held by a running interactive instance for its whole life; nothing tests it.
class RunningLock {
public:
    RunningLock();
    ~RunningLock();
    RunningLock(const RunningLock &) = delete;
    RunningLock &operator=(const RunningLock &) = delete;
    bool held() const;

private:
    std::unique_ptr<QLockFile> file_;
};

// The listening side: collects each connection's bytes up to the line feed
// and reports the path once it is complete.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Removes a stale socket of our name and listens. False when it cannot.
    bool listen();
    QString serverPath() const;

signals:
    // A hand-over arrived: the trimmed path, empty when the new start had no file.
    void pathReceived(const QString &path);

private:
    void takeConnections();
    void readFrom(QLocalSocket *socket);

    QLocalServer *server_;
    QHash<QLocalSocket *, QByteArray> pending_;
};

} // namespace instance
