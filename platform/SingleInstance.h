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
// file) to a running instance. True only when one answered within connectMs
// and the whole message was written within writeMs; otherwise this start
// goes on as an instance of its own.
bool handOver(const QString &path, int connectMs = 500, int writeMs = 2000);

// The lock file "HalvexAppRunning.lock" in the runtime folder, taken for the
// life of the object when no live process holds it. Its holder is the one
// instance that serves hand-overs; a lock left by a dead process is taken over.
class RunningLock {
public:
    RunningLock();
    ~RunningLock();
    RunningLock(const RunningLock &) = delete;
    RunningLock &operator=(const RunningLock &) = delete;
    bool held() const;

private:
    std::unique_ptr<QLockFile> file_;
    bool held_ = false;
};

// The listening side: collects each connection's bytes up to the line feed
// and reports the path once it is complete.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens under the instance name, but only for the holder of the lock:
    // an existing socket of that name is then a dead instance's and is
    // removed first. Without the lock nothing is touched (another instance
    // serves) and the result is false; false too when listening fails.
    bool listen(const RunningLock &lock);
    QString errorString() const;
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
