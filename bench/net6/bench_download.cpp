// The installer download at 200 MB: a loopback HTTP server on a thread of its
// own streams a generated installer; the updater's download core receives,
// hashes and writes it on this (the GUI) thread. Reports the throughput and
// how much the peak resident memory grew (flat: about the reply buffer).
//
//   cmake --build build --target bench_net && build/bin/bench_net
// (taskset -c 0,1 keeps the client on one core beside the server.)

#include "net/InstallerDownload.h"
#include "net/Updater.h"
#include "platform/MemoryStatus.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 installerBytes = qint64(200) << 20;
constexpr qint64 chunkBytes = qint64(1) << 20;

QByteArray chunk()
{
    QByteArray bytes(chunkBytes, Qt::Uninitialized);
    for (qint64 i = 0; i < chunkBytes; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    return bytes;
}

// Serves installerBytes of the repeated chunk to every GET, with its length.
class StreamServer : public QObject {
public:
    explicit StreamServer(QByteArray pattern) : pattern(std::move(pattern))
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { start(socket); });
        });
    }
    quint16 listen()
    {
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();
    }

private:
    void start(QTcpSocket *socket)
    {
        if (!socket->readAll().contains("\r\n\r\n"))
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(installerBytes) + "\r\n\r\n");
        auto sent = std::make_shared<qint64>(0);
        const auto more = [this, socket, sent] {
            while (*sent < installerBytes && socket->bytesToWrite() < 4 * chunkBytes) {
                socket->write(pattern);
                *sent += chunkBytes;
            }
            if (*sent >= installerBytes && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QTcpServer server{this}; // a child, so it moves to the server's thread
    QByteArray pattern;
};

struct NoFront : updater::UpdateFront {
    void showChecking() override {}
    void endChecking() override {}
    void inform(const QString &) override {}
    int offer(const updater::Release &) override { return 0; }
    void openInBrowser(const QString &) override {}
    void showDownload(const QString &, const std::function<void()> &) override {}
    void downloadProgress(int) override {}
    void endDownload() override {}
    void warn(const QString &) override {}
    void closeForInstaller() override {}
};

void BM_installerDownload200MB(benchmark::State &state)
{
    const QByteArray pattern = chunk();
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (qint64 done = 0; done < installerBytes; done += chunkBytes)
        digest.addData(pattern);

    QThread serverThread;
    auto *server = new StreamServer(pattern);
    server->moveToThread(&serverThread);
    serverThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server, [&] { port = server->listen(); }, Qt::BlockingQueuedConnection);

    updater::Release release;
    release.assetName = "Halvex Setup.exe";
    release.assetUrl = QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(port);
    release.size = installerBytes;
    release.sha256 = QString::fromLatin1(digest.result().toHex());
    NoFront front;
    updater::Updater updater(&front);

    quint64 growth = 0;
    for (auto _ : state) {
        const quint64 before = memstatus::processMemory().residentBytes;
        bool finished = false;
        QString error;
        updater.testDownload(release, [&](const QString &path, const QString &failure) {
            finished = true;
            error = failure;
            QFile::remove(path);
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        const quint64 peak = memstatus::processMemory().peakResidentBytes;
        growth = std::max(growth, peak > before ? peak - before : 0);
    }
    state.SetBytesProcessed(state.iterations() * installerBytes);
    state.counters["peakGrowthMB"] = double(growth) / double(1 << 20);

    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}
BENCHMARK(BM_installerDownload200MB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    // The loopback server speaks plain HTTP: a test feed override allows it.
    qputenv("HALVEX_UPDATE_FEED", "bench");
    qputenv("HALVEX_TEST_KEYS", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion("0.11.8");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
