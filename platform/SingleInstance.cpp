/*
 * Passes a path from a new process to the running one as a single line of UTF-8 over a local
 * socket. Sender and listener work out the socket's path by the same functions, so they meet only
 * when both see the same environment. The serving process takes the lock first and then listens;
 * its server gathers bytes per connection and signals each finished line.
 */
#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringList>

namespace instance {
namespace {

// A message longer than any path: the peer is not one of ours.
constexpr qsizetype kMaxMessage = 64 * 1024;

} // namespace

QString localServerName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return QStringLiteral("Halvex-") + user;
}

QString runtimeFolder()
{
    // A relative or missing folder is refused in favour of the cache folder, which is then limited
    // to its owner.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime);
    const QString cache = cacheFolder();
    QDir().mkpath(cache);
    QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return cache;
}

QString localServerPath()
{
    return QDir(runtimeFolder()).filePath(localServerName());
}

bool handOver(const QString &path, int connectMs, int writeMs)
{
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    QLocalSocket socket;
    socket.connectToServer(localServerPath(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(connectMs))
        return false;
    // The line feed marks the end, so even an empty path sends one byte and is heard.
    const QByteArray message = absolute.toUtf8() + '\n';
    if (socket.write(message) != message.size())
        return false;
    // One deadline covers all the waits: if the first takes 1500 of 2000 ms, the next has 500
    // left.
    QDeadlineTimer deadline(writeMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeMs);
    return true;
}

RunningLock::RunningLock()
    : file_(std::make_unique<QLockFile>(
          QDir(runtimeFolder()).filePath(QStringLiteral("HalvexAppRunning.lock"))))
{
    file_->setStaleLockTime(0); // only a dead holder makes it stale
    // A single try without waiting; the answer then stays fixed for the object's life.
    held_ = file_->tryLock(0);
}

RunningLock::~RunningLock() = default;

bool RunningLock::held() const
{
    return held_;
}

InstanceServer::InstanceServer(QObject *parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::takeConnections);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const RunningLock &lock)
{
    if (!lock.held())
        return false;
    const QString path = localServerPath();
    // A socket file left after a crash would make listening fail as if the address were in use.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

QString InstanceServer::errorString() const
{
    return server_->errorString();
}

QString InstanceServer::serverPath() const
{
    return server_->fullServerName();
}

void InstanceServer::takeConnections()
{
    // One signal may stand for several waiting connections, so all are taken.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        pending_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // An unfinished line is dropped with its connection.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void InstanceServer::readFrom(QLocalSocket *socket)
{
    // The entry may be gone already, after an oversized message or a disconnect.
    auto found = pending_.find(socket);
    if (found == pending_.end())
        return;
    QByteArray &buffer = found.value();
    buffer += socket->readAll();
    QStringList complete;
    qsizetype end;
    // One read may bring part of a line or several lines; the unfinished rest stays buffered for
    // the next call.
    while ((end = buffer.indexOf('\n')) >= 0) {
        complete << QString::fromUtf8(buffer.left(end)).trimmed();
        buffer.remove(0, end + 1);
    }
    // Only the unfinished rest counts towards the limit, and lines completed before it are still
    // reported. Removing the entry ends the life of buffer, which must not be used after this.
    if (buffer.size() > kMaxMessage) {
        pending_.remove(socket);
        socket->abort();
    }
    // Receivers hear of the paths from the event loop, never inside the
    // socket's own signal: one that runs a nested loop (a message box) would
    // otherwise let the socket be deleted under it.
    for (const QString &path : complete)
        QMetaObject::invokeMethod(this, [this, path] { emit pathReceived(path); }, Qt::QueuedConnection);
}

} // namespace instance
