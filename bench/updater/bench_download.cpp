// The installer download at 200 MB: a loopback HTTP server in a process of
// its own streams a generated installer; the updater's download core receives,
// hashes and writes it on this (the GUI) thread. Reports the throughput and
// how much the peak resident memory grew (flat: about the reply buffer).
//
//   cmake --build build --target bench_net && build/bin/bench_net
// (taskset -c 0 keeps the client on one core; the server forks first and
// inherits it, so give it another: taskset -c 0,1.)

#include "net/InstallerDownload.h"
#include "net/SilentFront.h"
#include "net/Updater.h"
#include "platform/MemoryStatus.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Serves installerBytes of the repeated chunk to every GET, with its length,
// from a process of its own (forked before Qt starts), so that its buffers
// and its core are not counted with the client's.
quint16 startServerProcess(const QByteArray &pattern, pid_t &child)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    child = ::fork();
    if (child != 0) {
        ::close(listener);
        return child > 0 ? ntohs(address.sin_port) : 0;
    }
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
        "Content-Length: " +
        QByteArray::number(installerBytes) + "\r\n\r\n";
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        QByteArray request;
        char buffer[4096];
        ssize_t got;
        while (!request.contains("\r\n\r\n") && (got = ::read(client, buffer, sizeof buffer)) > 0)
            request.append(buffer, got);
        const auto send = [client](const char *data, qsizetype size) {
            while (size > 0) {
                const ssize_t sent = ::write(client, data, std::size_t(size));
                if (sent <= 0)
                    return false;
                data += sent;
                size -= sent;
            }
            return true;
        };
        bool ok = send(head.constData(), head.size());
        for (qint64 done = 0; ok && done < installerBytes; done += chunkBytes)
            ok = send(pattern.constData(), pattern.size());
        ::close(client);
    }
}

quint16 serverPort = 0;

void BM_installerDownload200MB(benchmark::State &state)
{
    const QByteArray pattern = chunk();
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (qint64 done = 0; done < installerBytes; done += chunkBytes)
        digest.addData(pattern);

    if (serverPort == 0) {
        state.SkipWithError("The server process could not be started.");
        return;
    }

    updater::Release release;
    release.assetName = "Halvex Setup.exe";
    release.assetUrl = QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(serverPort);
    release.size = installerBytes;
    release.sha256 = QString::fromLatin1(digest.result().toHex());
    updater::SilentFront front;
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
}
BENCHMARK(BM_installerDownload200MB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    pid_t server = 0;
    serverPort = startServerProcess(chunk(), server);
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
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return 0;
}
