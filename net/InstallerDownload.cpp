#include "net/InstallerDownload.h"

#include "net/UpdateSource.h"
#include "platform/AppSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

const QString notSaved = QStringLiteral("The download could not be saved.");
const QString incomplete = QStringLiteral("The download was incomplete.");
const QString digestDiffers = QStringLiteral("The download did not match the release (its SHA-256 differs).");
const QString tooLarge = QStringLiteral("The download was larger than the release says.");
const QString unchecked =
    QStringLiteral("The release gives no size and SHA-256 for its installer, so it cannot be checked.");
const QString insecure = QStringLiteral("The installer's address is not a secure (HTTPS) one.");

// The network layer holds at most this much of the reply while we write.
constexpr qint64 replyBufferBytes = qint64(256) << 10;

bool isSha256Hex(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

// A real folder of ours, open to nobody else.
bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

void failLater(QNetworkAccessManager &network, const DoneCallback &done, const QString &error)
{
    QTimer::singleShot(0, &network, [done, error] { done({}, error); });
}

struct Download {
    QFile part;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    Release release;
    QString finalPath;
    DoneCallback done;
    qint64 received = 0;
    bool writeFailed = false;
    bool oversized = false;

    // A download dropped unfinished (its manager destroyed) leaves nothing.
    ~Download()
    {
        if (part.isOpen()) {
            part.close();
            QFile::remove(part.fileName());
        }
    }
};

// Hashes and writes what the reply holds; stops the transfer at the first
// failed write or at a byte beyond the release's size.
void take(Download &download, QNetworkReply &reply)
{
    if (download.writeFailed || download.oversized)
        return;
    const QByteArray bytes = reply.readAll();
    if (bytes.isEmpty())
        return;
    download.received += bytes.size();
    if (download.received > download.release.size) {
        download.oversized = true;
        reply.abort();
        return;
    }
    download.hash.addData(bytes);
    if (download.part.write(bytes) != bytes.size()) {
        download.writeFailed = true;
        reply.abort();
    }
}

QString verdict(Download &download, QNetworkReply &reply)
{
    if (download.writeFailed)
        return notSaved;
    if (download.oversized)
        return tooLarge;
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("canceled");
    if (reply.error() != QNetworkReply::NoError)
        return reply.errorString();
    if (QFileInfo(download.part.fileName()).size() != download.release.size)
        return incomplete;
    if (QString::fromLatin1(download.hash.result().toHex()) != download.release.sha256)
        return digestDiffers;
    return {};
}

} // namespace

QString downloadFolder()
{
    const QString base = settingsstore::privateFolderIn(QDir::tempPath());
    if (base.isEmpty())
        return {};
    const QString folder = base + QStringLiteral("/Halvex update");
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(folder) ? folder : QString();
}

QString installerFileName(const QString &assetName)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._ -]"));
    QString name = assetName;
    name.replace(outside, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("Halvex Setup.exe") : name;
}

QNetworkReply *fetchInstaller(QNetworkAccessManager &network, const Release &release,
                              const ProgressCallback &progress, const DoneCallback &done)
{
    const QUrl url(release.assetUrl);
    if (!allowedAddress(url)) {
        failLater(network, done, insecure);
        return nullptr;
    }
    if (release.size <= 0 || !isSha256Hex(release.sha256)) {
        failLater(network, done, unchecked);
        return nullptr;
    }
    const QString folder = downloadFolder();
    if (folder.isEmpty()) {
        failLater(network, done, notSaved);
        return nullptr;
    }
    auto download = std::make_shared<Download>();
    download->release = release;
    download->done = done;
    download->finalPath = folder + QLatin1Char('/') + installerFileName(release.assetName);
    // A ".part" left by an earlier run is removed; the new one is made
    // afresh, so nothing planted at that name is ever written through.
    const QString partPath = download->finalPath + QStringLiteral(".part");
    QFile::remove(partPath);
    download->part.setFileName(partPath);
    // Unbuffered: a piece that cannot be written fails at once, not at close.
    if (!download->part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        failLater(network, done, notSaved);
        return nullptr;
    }

    QNetworkRequest request = feedRequest(url);
    request.setRawHeader("Accept", "application/octet-stream");
    request.setTransferTimeout(60000);
    QNetworkReply *reply = network.get(request);
    reply->setReadBufferSize(replyBufferBytes);
    // Said again on the next turn of the event loop, when the network thread
    // has taken the request: it only hears of a limit set after that, and
    // without one it reads ahead of us without bound.
    QTimer::singleShot(0, reply, [reply] { reply->setReadBufferSize(replyBufferBytes); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [download, reply] { take(*download, *reply); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [progress](qint64 received, qint64 total) {
                         if (progress)
                             progress(received, total);
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [download, reply] {
        reply->deleteLater();
        take(*download, *reply);
        download->part.close();
        QString error =
            download->part.error() != QFileDevice::NoError ? notSaved : verdict(*download, *reply);
        // rename(2) replaces an earlier file of that name in one step.
        if (error.isEmpty() && std::rename(QFile::encodeName(download->part.fileName()).constData(),
                                           QFile::encodeName(download->finalPath).constData()) != 0)
            error = notSaved;
        if (!error.isEmpty()) {
            QFile::remove(download->part.fileName());
            download->done({}, error);
            return;
        }
        download->done(download->finalPath, {});
    });
    return reply;
}

QString startInstaller(const QString &)
{
    return QStringLiteral("it is a Windows installer, and Halvex has no installer for this system.");
}

} // namespace updater
