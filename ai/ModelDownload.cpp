#include "ai/ModelDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QtGui/private/qzipreader_p.h>

namespace aitools {

namespace {

const QString mismatchText = QStringLiteral(
    "The downloaded file was not the one expected (its size or checksum differs), so it was not kept. "
    "Please try again later.");

QString featureName(const QString &id)
{
    if (id == QLatin1String("denoise"))
        return QStringLiteral("Noise removal");
    if (id == QLatin1String("remove"))
        return QStringLiteral("Removing with AI");
    return QStringLiteral("This AI mask");
}

// Fetches one download to target + ".part" and checks it. On any failure
// the ".part" file is gone and the front has been told (but on a cancel).
bool fetchToPart(const ModelFile &file, const QString &partPath, QNetworkAccessManager &manager,
                 DownloadFront &front, qint64 done, qint64 divisor)
{
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        front.warn(QStringLiteral("Could not write %1.").arg(QDir::toNativeSeparators(partPath)));
        return false;
    }
    QNetworkRequest request{QUrl(file.url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Halvex"));
    QNetworkReply *reply = manager.get(request);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool cancelled = false;
    bool oversized = false;

    // A server that sends more than the catalog's size is cut off: those
    // bytes can never be the file expected.
    const auto take = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty() || oversized)
            return;
        received += bytes.size();
        if (received > file.size) {
            oversized = true;
            reply->abort();
            return;
        }
        part.write(bytes);
        hash.addData(bytes);
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 bytesReceived, qint64) {
        front.progress(int((done + std::min(bytesReceived, file.size)) * 1000 / divisor));
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    front.setCancel([&] {
        cancelled = true;
        reply->abort();
    });
    if (!reply->isFinished())
        loop.exec();
    take();
    part.close();
    const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    const bool failed = reply->error() != QNetworkReply::NoError && !oversized;
    reply->deleteLater();
    front.setCancel({});

    if (cancelled || failed) {
        QFile::remove(partPath);
        if (!cancelled)
            front.warn(QStringLiteral("The download failed: %1").arg(error));
        return false;
    }
    const QString digest = QString::fromLatin1(hash.result().toHex());
    if (oversized || QFileInfo(partPath).size() != file.size || digest != file.sha256) {
        QFile::remove(partPath);
        front.warn(mismatchText);
        return false;
    }
    return true;
}

// Writes every member of the archive; false at the first that fails.
bool unpack(const ModelFile &file, const QString &partPath, const QString &folder)
{
    QZipReader reader(partPath);
    if (!reader.isReadable() || reader.status() != QZipReader::NoError)
        return false;
    const QList<QZipReader::FileInfo> entries = reader.fileInfoList();
    for (const ArchiveMember &member : file.members) {
        // The entry's declared size is checked before anything is inflated,
        // so a hostile archive cannot make us allocate more than the catalog
        // allows.
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const QZipReader::FileInfo &info) {
                return info.isFile && info.filePath == member.path;
            });
        if (entry == entries.end() || entry->size != member.size)
            return false;
        const QByteArray bytes = reader.fileData(member.path);
        if (bytes.size() != member.size)
            return false;
        const QString target = folder + "/" + member.path;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return false;
    }
    return true;
}

} // namespace

QString downloadQuestion(const ModelInfo &model, qint64 missingBytes, const QString &folder)
{
    return QStringLiteral(
               "%1 needs a model Halvex does not include. Download it now?\n\n%2\nSize: %3\n"
               "License: %4\nFrom: %5\n\nIt is fetched once, checked, and kept on this computer in\n%6")
        .arg(featureName(model.id), model.title,
             QLocale(QLocale::English).formattedDataSize(missingBytes, 0, QLocale::DataSizeIecFormat),
             model.licence, model.source, QDir::toNativeSeparators(folder));
}

bool fetchModel(const QString &id, DownloadFront &front, bool ask, const QList<ModelInfo> &catalog,
                const QString &folder)
{
    const auto found =
        std::find_if(catalog.begin(), catalog.end(), [&](const ModelInfo &m) { return m.id == id; });
    if (found == catalog.end())
        return false;
    const ModelInfo &model = *found;
    const auto allInstalled = [&] {
        return std::all_of(model.files.begin(), model.files.end(),
                           [&](const ModelFile &f) { return f.isInstalled(folder); });
    };
    if (allInstalled())
        return true;
    qint64 missing = 0;
    bool verifiable = true;
    for (const ModelFile &file : model.files) {
        if (!file.isInstalled(folder)) {
            missing += file.size;
            verifiable = verifiable && file.isVerifiable();
        }
    }
    if (!verifiable) {
        // Never install bytes nobody can check; said before any question, as
        // a Yes could not be kept.
        front.warn(QStringLiteral("%1 needs a model Halvex does not include, and this build has no confirmed "
                                  "address and checksum for the files of \"%2\", so it cannot download them.")
                       .arg(featureName(model.id), model.id));
        return false;
    }
    if (ask && !front.ask(downloadQuestion(model, missing, folder)))
        return false;
    const qint64 divisor = missing < 2 ? 1 : missing;
    front.started(QStringLiteral("Downloading %1…").arg(model.title));
    front.progress(0);
    QNetworkAccessManager manager;
    qint64 done = 0;
    for (const ModelFile &file : model.files) {
        if (file.isInstalled(folder))
            continue;
        const QString target = folder + "/" + file.path;
        const QString partPath = target + ".part";
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!fetchToPart(file, partPath, manager, front, done, divisor)) {
            front.finished();
            return false;
        }
        if (file.members.isEmpty()) {
            QFile::remove(target);
            if (!QFile::rename(partPath, target)) {
                QFile::remove(partPath);
                front.finished();
                return false;
            }
        } else {
            const bool unpacked = unpack(file, partPath, folder);
            QFile::remove(partPath);
            if (!unpacked) {
                front.warn(QStringLiteral("The model's files could not be unpacked into %1.")
                               .arg(QDir::toNativeSeparators(folder)));
                front.finished();
                return false;
            }
        }
        done += file.size;
    }
    front.progress(1000);
    front.finished();
    return allInstalled();
}

} // namespace aitools
