#include "ai/ModelDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <zip.h>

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
    if (id.startsWith(QLatin1String("upscale")))
        return QStringLiteral("Super Scale");
    return QStringLiteral("This AI mask");
}

// The files the model still lacks below folder, one a line with the exact
// size a file must have to count: for an archive its members, as only they
// are kept. A file that is there with another size says so, so that it is
// not taken for missing.
QString missingFiles(const ModelInfo &model, const QString &folder)
{
    QStringList lines;
    const QLocale english(QLocale::English);
    const auto add = [&](const QString &path, qint64 size) {
        const QFileInfo there(folder + "/" + path);
        QString line =
            QStringLiteral("%1 (%2 bytes)").arg(QDir::toNativeSeparators(path), english.toString(size));
        if (there.isFile())
            line += QStringLiteral(": the file there has the wrong size, %1 bytes")
                        .arg(english.toString(there.size()));
        lines << line;
    };
    for (const ModelFile &file : model.files) {
        if (file.isInstalled(folder))
            continue;
        if (file.members.isEmpty())
            add(file.path, file.size);
        for (const ArchiveMember &member : file.members) {
            const QFileInfo there(folder + "/" + member.path);
            if (!there.isFile() || there.size() != member.size)
                add(member.path, member.size);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// An archive open for reading, closed when it goes.
struct OpenArchive {
    zip_t *archive = nullptr;
    explicit OpenArchive(const QString &path)
    {
        int error = 0;
        archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    }
    ~OpenArchive()
    {
        if (archive)
            zip_discard(archive);
    }
    OpenArchive(const OpenArchive &) = delete;
    OpenArchive &operator=(const OpenArchive &) = delete;
};

// A member read whole, or nothing (empty optional) when the archive does not
// hold a plain file of that name and size, or its data does not inflate to
// exactly those bytes with a matching checksum.
std::optional<QByteArray> memberData(zip_t *archive, const ArchiveMember &member)
{
    const QByteArray name = member.path.toUtf8();
    const zip_int64_t index = zip_name_locate(archive, name.constData(), 0);
    if (index < 0)
        return std::nullopt;
    // The entry's declared size is checked before anything is inflated, so a
    // hostile archive cannot make us allocate more than the catalog allows.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size != zip_uint64_t(member.size))
        return std::nullopt;
    // Links are not files: what they point at is not ours to write.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, zip_uint64_t(index), 0, &system, &attributes) != 0 ||
        (system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) != 0 &&
         ((attributes >> 16) & S_IFMT) != S_IFREG))
        return std::nullopt;
    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file)
        return std::nullopt;
    QByteArray bytes(member.size, Qt::Uninitialized);
    qint64 read = 0;
    while (read < member.size) {
        const zip_int64_t got = zip_fread(file, bytes.data() + read, zip_uint64_t(member.size - read));
        if (got <= 0)
            break;
        read += got;
    }
    // Reading on to the end makes libzip compare the checksum.
    char more = 0;
    const bool whole = read == member.size && zip_fread(file, &more, 1) == 0;
    zip_fclose(file);
    if (!whole)
        return std::nullopt;
    return bytes;
}

// Writes every member of the archive; false at the first that fails.
bool unpack(const ModelFile &file, const QString &partPath, const QString &folder)
{
    const OpenArchive reader(partPath);
    if (!reader.archive)
        return false;
    for (const ArchiveMember &member : file.members) {
        const std::optional<QByteArray> bytes = memberData(reader.archive, member);
        if (!bytes)
            return false;
        const QString target = folder + "/" + member.path;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.flush() ||
            !out.commit())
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

namespace {

// One model's fetch, driven by the replies' signals on the caller's event
// loop: the missing files one after the other, each to target + ".part",
// checked, then renamed or unpacked. Kept alive by the connections of the
// reply under way; ends by calling `done` once.
struct Fetch : std::enable_shared_from_this<Fetch> {
    ModelInfo model;
    DownloadFront &front;
    QString folder;
    std::function<void(bool)> done;
    qint64 divisor = 1;
    qint64 fetched = 0;                       // bytes of the files already in place
    qsizetype nextFile = 0;                   // the next of model.files to look at
    QNetworkAccessManager *manager = nullptr; // made for the first transfer, deleted once the fetch ends

    // The transfer under way.
    ModelFile file;
    QString partPath;
    QFile part;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    bool cancelled = false;
    bool oversized = false;
    QNetworkReply *reply = nullptr;

    Fetch(const ModelInfo &model, DownloadFront &front, const QString &folder, std::function<void(bool)> done)
        : model(model), front(front), folder(folder), done(std::move(done))
    {
    }

    bool allInstalled() const
    {
        return std::all_of(model.files.begin(), model.files.end(),
                           [&](const ModelFile &f) { return f.isInstalled(folder); });
    }

    void end(bool ok)
    {
        front.finished();
        // The manager may be inside one of its replies' signals.
        if (manager)
            manager->deleteLater();
        manager = nullptr;
        done(ok);
    }

    // Starts the next missing file, or ends when none is left.
    void next()
    {
        while (nextFile < model.files.size() && model.files[nextFile].isInstalled(folder))
            ++nextFile;
        if (nextFile == model.files.size()) {
            front.progress(1000);
            end(allInstalled());
            return;
        }
        file = model.files[nextFile++];
        const QString target = folder + "/" + file.path;
        partPath = target + ".part";
        QDir().mkpath(QFileInfo(target).absolutePath());
        part.setFileName(partPath);
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            front.warn(QStringLiteral("Could not write %1.").arg(QDir::toNativeSeparators(partPath)));
            end(false);
            return;
        }
        hash.reset();
        received = 0;
        cancelled = oversized = false;
        QNetworkRequest request{QUrl(file.url)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Halvex"));
        if (!manager)
            manager = new QNetworkAccessManager;
        reply = manager->get(request);
        const std::shared_ptr<Fetch> self = shared_from_this();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [self] { self->take(); });
        QObject::connect(
            reply, &QNetworkReply::downloadProgress, reply, [self](qint64 bytesReceived, qint64) {
                self->front.progress(
                    int((self->fetched + std::min(bytesReceived, self->file.size)) * 1000 / self->divisor));
            });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->transferEnded(); });
        front.setCancel([this] {
            cancelled = true;
            if (reply)
                reply->abort();
        });
    }

    // A server that sends more than the catalog's size is cut off: those
    // bytes can never be the file expected.
    void take()
    {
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
    }

    // Checks the ".part" file and puts it in place; on any failure the
    // ".part" file is gone and the front has been told (but on a cancel).
    void transferEnded()
    {
        take();
        part.close();
        const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        const bool failed = reply->error() != QNetworkReply::NoError && !oversized;
        reply->deleteLater();
        reply = nullptr;
        front.setCancel({});

        if (cancelled || failed) {
            QFile::remove(partPath);
            if (!cancelled)
                front.warn(QStringLiteral("The download failed: %1").arg(error));
            end(false);
            return;
        }
        const QString digest = QString::fromLatin1(hash.result().toHex());
        if (oversized || QFileInfo(partPath).size() != file.size || digest != file.sha256) {
            QFile::remove(partPath);
            front.warn(mismatchText);
            end(false);
            return;
        }
        const QString target = folder + "/" + file.path;
        if (file.members.isEmpty()) {
            QFile::remove(target);
            if (!QFile::rename(partPath, target)) {
                QFile::remove(partPath);
                end(false);
                return;
            }
        } else {
            const bool unpacked = unpack(file, partPath, folder);
            QFile::remove(partPath);
            if (!unpacked) {
                front.warn(QStringLiteral("The model's files could not be unpacked into %1.")
                               .arg(QDir::toNativeSeparators(folder)));
                end(false);
                return;
            }
        }
        fetched += file.size;
        next();
    }
};

} // namespace

void fetchModel(const QString &id, DownloadFront &front, bool ask, const QList<ModelInfo> &catalog,
                const QString &folder, const std::function<void(bool)> &done)
{
    const auto found =
        std::find_if(catalog.begin(), catalog.end(), [&](const ModelInfo &m) { return m.id == id; });
    if (found == catalog.end()) {
        done(false);
        return;
    }
    const auto fetch = std::make_shared<Fetch>(*found, front, folder, done);
    if (fetch->allInstalled()) {
        done(true);
        return;
    }
    qint64 missing = 0;
    bool verifiable = true;
    for (const ModelFile &file : found->files) {
        if (!file.isInstalled(folder)) {
            missing += file.size;
            verifiable = verifiable && file.isVerifiable();
        }
    }
    if (!verifiable) {
        // Never install bytes nobody can check; said before any question, as
        // a Yes could not be kept.
        front.cannotFetch(
            QStringLiteral("%1 needs a model Halvex does not include, and this build has no confirmed "
                           "address and checksum for the files of \"%2\", so it cannot download them.\n\n"
                           "If you have the model, put these files, of exactly these sizes, in the AI models "
                           "folder and try again:\n%3\n\nThe AI models folder is\n%4")
                .arg(featureName(found->id), found->id, missingFiles(*found, folder),
                     QDir::toNativeSeparators(folder)),
            folder);
        done(false);
        return;
    }
    if (ask && !front.ask(downloadQuestion(*found, missing, folder))) {
        done(false);
        return;
    }
    fetch->divisor = missing < 2 ? 1 : missing;
    front.started(QStringLiteral("Downloading %1…").arg(found->title));
    front.progress(0);
    fetch->next();
}

} // namespace aitools
