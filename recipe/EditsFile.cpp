#include "recipe/EditsFile.h"

#include "HalvexVersion.h"
#include "platform/RegularFile.h"
#include "recipe/EditsSaveFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/SaveFailure.h"
#include "recipe/UncutCopy.h"
#include "recipe/UprightFrame.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

QString absolutePath(const QString &picture)
{
    return QDir::isAbsolutePath(picture) ? picture : QDir::currentPath() + '/' + picture;
}

bool holdsLook(const QJsonObject &o)
{
    return o.value("recipe").isObject();
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).lastModified();
}

// An edits file's object with its positions in the upright picture: an
// older file of a picture its orientation mirrors is moved there.
QJsonObject inUprightFrame(const QJsonObject &o, const QString &picture)
{
    if (!holdsLook(o) || uprightframe::isUpright(o))
        return o;
    const int orientation = uprightframe::orientationOf(picture);
    return uprightframe::needsMoving(orientation) ? uprightframe::editsToUpright(o, orientation) : o;
}

// The object a reader takes: the file beside the picture, unless only the
// fallback file holds a Look, or both do and the fallback file is newer.
// `from` names the file taken.
QJsonObject readEditsObject(const QString &picture, QString *from = nullptr)
{
    const QString beside = editsFilePath(picture);
    const QString fallback = fallbackEditsFilePath(picture);
    const QJsonObject besideObject = readJsonFile(beside);
    const auto taken = [from, &picture](const QString &path, const QJsonObject &o) {
        if (from)
            *from = path;
        return inUprightFrame(o, picture);
    };
    if (!holdsLook(besideObject))
        return taken(fallback, readJsonFile(fallback));
    if (QFileInfo::exists(fallback) && modified(fallback) > modified(beside)) {
        const QJsonObject fallbackObject = readJsonFile(fallback);
        if (holdsLook(fallbackObject))
            return taken(fallback, fallbackObject);
    }
    return taken(beside, besideObject);
}

// The Look of an edits file's object, with a warning naming the file and
// all the reader cuts of it (its snapshots and history too), and what
// becomes of its whole.
Look lookOfFile(const QJsonObject &o, const QString &path, std::vector<std::string> *named = nullptr)
{
    std::vector<std::string> local;
    std::vector<std::string> &cuts = named ? *named : local;
    cuts.clear();
    Look look = lookFromJson(o, &cuts);
    const std::vector<std::string> parts = uncut::partCuts(o);
    cuts.insert(cuts.end(), parts.begin(), parts.end());
    if (!cuts.empty())
        recipelimits::warnOfCuts(path, cuts, uncut::promise(path));
    uncut::rememberCuts(path, !cuts.empty());
    return look;
}

// Removes what a save killed between writing its file and renaming it into
// place left behind: complete temporary files under the name only this
// program's save makes ("<name>.saving-XXXXXX"), never renamed and never
// removed. Only edits files this program wrote for the picture go; a file
// of the user's own name ("<name>.backup", "<name>.orig01") always stays.
void removeLeftovers(const QString &path, const QString &picture)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    for (const QFileInfo &entry :
         folder.entryInfoList({target.fileName() + ".saving-??????"}, QDir::Files | QDir::Hidden))
        if (!entry.isSymLink() && editssave::isTemporaryName(path, entry.fileName())) {
            const QJsonObject o = readJsonFile(entry.absoluteFilePath());
            if (o.value("app") == QLatin1String("Halvex") &&
                o.value("picture") == QFileInfo(picture).fileName())
                QFile::remove(entry.absoluteFilePath());
        }
}

// Why the file at `path` gives no Look, when it is a file: its content or
// its permissions. Empty when it reads, or when nothing or no file is there
// (a folder or a pipe only makes the write fail, and loses nothing).
QString unreadableFile(const QString &path, QJsonObject &o)
{
    if (!QFileInfo(path).isFile())
        return {};
    QString error;
    o = readJsonFile(path, error);
    if (error.isEmpty() && !holdsLook(o))
        error = QStringLiteral("its \"recipe\" is not an object");
    return error;
}

QString unreadableFile(const QString &path)
{
    QJsonObject o;
    return unreadableFile(path, o);
}

// Why a save must leave the picture's edits as they are, when no Look reads
// from its edits files: one of them is a file that cannot be read.
QString unreadableEdits(const QString &picture)
{
    for (const QString &path : {editsFilePath(picture), fallbackEditsFilePath(picture)})
        if (const QString problem = unreadableFile(path); !problem.isEmpty())
            return problem;
    return {};
}

// The refusal of a save that would put less in place of an edits file.
std::runtime_error keptAsItIs(const QString &problem)
{
    return std::runtime_error(QStringLiteral("its edits file could not be read, so it is left as it is: %1")
                                  .arg(problem)
                                  .toStdString());
}

QJsonObject snapshotToJson(const QString &name, const Look &look)
{
    QJsonObject o = lookToJson(look);
    o.insert("name", name);
    return o;
}

QJsonArray snapshotsToJson(const std::vector<Snapshot> &snapshots)
{
    QJsonArray array;
    for (const Snapshot &s : snapshots)
        array.append(snapshotToJson(s.name, s.look));
    return array;
}

qsizetype compactBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).size();
}

// The snapshots of the file a reader takes, as snapshotArray gives them.
// The reader's line on the file names the snapshots its bounds leave out.
QJsonArray snapshotsOf(const QString &picture)
{
    return snapshotArray(readEditsObject(picture));
}

} // namespace

QString editsFilePath(const QString &picture)
{
    return absolutePath(picture) + ".halvex";
}

QString fallbackEditsFilePath(const QString &picture)
{
    const QString key = QDir::cleanPath(absolutePath(picture));
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Sidecars/" +
           QString::fromLatin1(digest) + ".halvex";
}

bool hasEdits(const QString &picture)
{
    return QFileInfo::exists(editsFilePath(picture)) || QFileInfo::exists(fallbackEditsFilePath(picture));
}

QDateTime editsTime(const QString &picture)
{
    const QFileInfo beside(editsFilePath(picture));
    const QFileInfo fallback(fallbackEditsFilePath(picture));
    if (beside.exists() && fallback.exists())
        return std::max(beside.lastModified(), fallback.lastModified());
    if (beside.exists())
        return beside.lastModified();
    if (fallback.exists())
        return fallback.lastModified();
    return {};
}

QJsonObject readJsonFile(const QString &path)
{
    QString error;
    return readJsonFile(path, error);
}

QJsonObject readJsonFile(const QString &path, QString &error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("it does not exist");
        return {};
    }
    // A pipe or a device would block the reader or never end.
    QFile file(path);
    switch (regularfile::openForReading(file)) {
    case regularfile::Opened::NotRegular:
        error = QStringLiteral("it is not a regular file");
        std::fprintf(stderr, "passed over %s: it is not a regular file\n", qPrintable(path));
        return {};
    case regularfile::Opened::Missing:
        error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    case regularfile::Opened::Yes:
        break;
    }
    if (file.size() > maxEditsFileBytes) {
        error = QStringLiteral("it is larger than 64 MiB");
        return {};
    }
    // What the file holds, and one byte more to see it grew past the limit.
    const QByteArray bytes = file.read(std::min(file.size(), maxEditsFileBytes) + 1);
    if (bytes.size() > maxEditsFileBytes) {
        error = QStringLiteral("it is larger than 64 MiB");
        return {};
    }
    if (bytes.trimmed().isEmpty()) {
        error = QStringLiteral("it is empty");
        return {};
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error =
            QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return {};
    }
    if (!document.isObject()) {
        error = QStringLiteral("it holds no JSON object");
        return {};
    }
    return document.object();
}

std::optional<Look> readEditsFile(const QString &path)
{
    const QJsonObject o = readJsonFile(path);
    if (!holdsLook(o))
        return std::nullopt;
    return lookOfFile(o, path);
}

QString editsFileProblem(const QString &picture)
{
    if (holdsLook(readEditsObject(picture)))
        return {};
    for (const QString &path : {editsFilePath(picture), fallbackEditsFilePath(picture)}) {
        if (!QFileInfo::exists(path))
            continue;
        QString error;
        const QJsonObject o = readJsonFile(path, error);
        if (error.isEmpty() && !holdsLook(o))
            error = QStringLiteral("its \"recipe\" is not an object");
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QJsonObject editsObjectFor(const QString &picture, QString *from)
{
    return readEditsObject(picture, from);
}

std::optional<Look> loadEdits(const QString &picture)
{
    QString path;
    const QJsonObject o = readEditsObject(picture, &path);
    if (!holdsLook(o))
        return std::nullopt;
    return lookOfFile(o, path);
}

std::optional<Look> loadEdits(const QString &picture, EditsFileParts &parts)
{
    parts = {};
    const QJsonObject o = readEditsObject(picture, &parts.from);
    if (!holdsLook(o))
        return std::nullopt;
    parts.history = o.value("history").toObject();
    return lookOfFile(o, parts.from, &parts.cuts);
}

namespace {

// The compact text of a history object; empty for none.
QByteArray historyText(const QJsonObject &history)
{
    return history.isEmpty() ? QByteArray() : QJsonDocument(history).toJson(QJsonDocument::Compact);
}

// writeEditsFile, keeping the file at `path` whole first also when it is
// `keepFirst`, with the history as its compact text (empty: none). `known`
// is the object of that file when the caller has read it already (handed
// over, so that it goes once this save has taken what it needs): a large
// file is parsed once per save, and its tree is not held beside the new one.
void writeKeeping(const QString &path, const QString &picture, const Look &look,
                  const std::optional<QJsonArray> &snapshots, const std::optional<QByteArray> &history,
                  const QString &keepFirst, std::optional<QJsonObject> known = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).absolutePath()); // a failure shows in the write below
    QJsonObject old;
    if (known && QFileInfo(path).isFile())
        old = std::move(*known);
    else if (const QString problem = unreadableFile(path, old); !problem.isEmpty())
        throw keptAsItIs(problem);
    else
        old = inUprightFrame(old, picture);
    removeLeftovers(path, picture);
    // The whole of a file the reader cuts back is kept before anything is
    // written over it; without that copy nothing is written. What this save
    // carries over of it is then written as the reader keeps it, so the
    // next save finds nothing more to keep.
    const bool cut = QFileInfo(path).isFile() && (path == keepFirst || uncut::holdsMore(old, path));
    if (cut) {
        // A folder that can take neither the copy nor the file is named as
        // such, by the measure the reader's line went by.
        const QString folder = QFileInfo(path).absolutePath();
        if (const QString why = savefailure::cannotTake(folder, uncut::roomToKeep(path)); !why.isEmpty())
            throw std::runtime_error(why.toStdString());
        uncut::keepWhole(path);
    }
    const QJsonArray oldSnapshots = old.value("snapshots").toArray();
    const QJsonObject oldHistory = old.value("history").toObject();
    // Snapshots handed on from the old file's own list are written as read
    // too, or the next save would find them cut once more.
    const QJsonArray keptSnapshots =
        cut ? uncut::snapshotsAsRead(snapshots ? *snapshots : snapshotArray(old, nullptr))
            : (snapshots ? *snapshots : oldSnapshots);
    QByteArray keptHistory =
        history ? *history : historyText(cut ? uncut::historyAsRead(oldHistory) : oldHistory);
    old = QJsonObject();
    known.reset();

    QJsonObject o;
    o.insert("app", "Halvex");
    o.insert("appVersion", HALVEX_VERSION);
    o.insert("format", 1);
    o.insert("picture", QFileInfo(picture).fileName());
    o.insert(uprightframe::key, uprightframe::upright);
    o.insert("saved", QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (!keptSnapshots.isEmpty())
        o.insert("snapshots", keptSnapshots);
    if (!look.otherMode.isEmpty())
        o.insert("otherMode", uncut::otherModeAsRead(QJsonDocument::fromJson(look.otherMode).object()));

    // Compact: the indented layout is about three times as long, and a file
    // past the reader's limit would lock the picture's edits out.
    QByteArray text = lookToCompactText(look, o);
    o = QJsonObject();
    // The history goes last, as its text: the file is measured without
    // writing it out twice. The undo history gives way first: without it
    // the Look and the snapshots are still saved whole.
    if (!keptHistory.isEmpty()) {
        static constexpr char key[] = ",\"history\":";
        const qsizetype withHistory = text.size() + qsizetype(sizeof key - 1) + keptHistory.size();
        if (withHistory > maxEditsFileBytes) {
            std::fprintf(stderr,
                         "%s: the undo history is left out, as the file would take %.1f MiB with it\n",
                         qPrintable(path), double(withHistory) / (1024 * 1024));
        } else {
            text.chop(1); // the closing brace
            text.reserve(withHistory);
            text += key;
            text += keptHistory;
            text += '}';
        }
        keptHistory = QByteArray();
    }
    if (text.size() > maxEditsFileBytes)
        throw std::runtime_error(
            QStringLiteral("the edits would take %1 MiB, more than the %2 MiB an edits file may hold")
                .arg(double(text.size()) / (1024 * 1024), 0, 'f', 1)
                .arg(maxEditsFileBytes / (1024 * 1024))
                .toStdString());
    if (QFileInfo(path).isDir())
        throw std::runtime_error(QStringLiteral("a folder stands where %1 goes").arg(path).toStdString());
    if (const std::optional<editssave::Failure> failed = editssave::commit(path, text)) {
        if (failed->error == ENOSPC || failed->error == EDQUOT)
            throw std::runtime_error("the disk is full");
        throw std::runtime_error(
            savefailure::cause(QFileInfo(path).absolutePath(), text.size(), failed->text).toStdString());
    }
}

} // namespace

void writeEditsFile(const QString &path, const QString &picture, const Look &look,
                    const std::optional<QJsonArray> &snapshots, const std::optional<QJsonObject> &history)
{
    writeKeeping(path, picture, look, snapshots,
                 history ? std::optional<QByteArray>(historyText(*history)) : std::nullopt, {});
}

QString saveEditsParts(const QString &picture, const Look &look, const std::optional<QJsonArray> &snapshots,
                       const std::optional<QJsonObject> &history, QString *movedNote,
                       const QString &keepFirst)
{
    return saveEditsPartsWithHistoryText(
        picture, look, snapshots, history ? std::optional<QByteArray>(historyText(*history)) : std::nullopt,
        movedNote, keepFirst);
}

QString saveEditsPartsWithHistoryText(const QString &picture, const Look &look,
                                      const std::optional<QJsonArray> &snapshots,
                                      const std::optional<QByteArray> &history, QString *movedNote,
                                      const QString &keepFirst)
{
    const QString beside = editsFilePath(picture);
    const QString fallback = fallbackEditsFilePath(picture);
    // Edits that exist but cannot be read are left as they are: the Look
    // being saved was made without them. (A file beside the picture that
    // cannot be read while the fallback gives the Look is passed over
    // below: the save goes to the fallback, which the reader then takes.)
    QString takenFrom;
    QJsonObject taken = readEditsObject(picture, &takenFrom);
    const bool takenHoldsLook = holdsLook(taken);
    if (!takenHoldsLook)
        if (const QString problem = unreadableEdits(picture); !problem.isEmpty())
            throw keptAsItIs(problem);
    // Moving from the fallback file to the file beside the picture (none
    // there yet, or an older one): the snapshots and history a save does not
    // replace come from the fallback file, the one the reader takes, as the
    // reader keeps them (the fallback file is kept whole below when it is
    // cut).
    const bool fromFallback = takenFrom == fallback && QFileInfo::exists(fallback);
    QString besideError;
    try {
        std::optional<QJsonArray> carriedSnapshots = snapshots;
        std::optional<QByteArray> carriedHistory = history;
        if (fromFallback) {
            if (!carriedSnapshots)
                carriedSnapshots = uncut::snapshotsAsRead(taken.value("snapshots").toArray());
            if (!carriedHistory)
                carriedHistory = historyText(uncut::historyAsRead(taken.value("history").toObject()));
        }
        std::optional<QJsonObject> known;
        if (takenFrom == beside && takenHoldsLook)
            known = std::exchange(taken, QJsonObject());
        writeKeeping(beside, picture, look, carriedSnapshots, carriedHistory, keepFirst, std::move(known));
        // A fallback file that cannot be read is never read over the new
        // file, and stays as it is. One the reader cuts back is kept whole
        // under the name the reader's line gave (once: a copy of it already
        // there is enough).
        QJsonObject old;
        if (fromFallback && takenHoldsLook)
            old = taken;
        if ((fromFallback && takenHoldsLook) || unreadableFile(fallback, old).isEmpty()) {
            if (QFileInfo::exists(fallback) && (fallback == keepFirst || uncut::holdsMore(old, fallback)) &&
                uncut::keptCopyOf(fallback).isEmpty())
                QFile::rename(fallback, uncut::keptName(fallback));
            else
                QFile::remove(fallback);
        }
        return beside;
    } catch (const std::runtime_error &error) {
        // The folder cannot take the file: the fallback below keeps the edits.
        besideError = QString::fromUtf8(error.what());
    }
    try {
        std::optional<QJsonObject> known;
        if (fromFallback && takenHoldsLook)
            known = std::exchange(taken, QJsonObject());
        writeKeeping(fallback, picture, look, snapshots, history, keepFirst, std::move(known));
    } catch (const std::runtime_error &error) {
        const QString fallbackError = QString::fromUtf8(error.what());
        throw std::runtime_error(
            (besideError == fallbackError
                 ? fallbackError
                 : QStringLiteral("%1; in the fallback folder, %2").arg(besideError, fallbackError))
                .toStdString());
    }
    const QString note =
        QStringLiteral("The edits of %1 could not be saved beside it (%2): they are saved in %3")
            .arg(QFileInfo(picture).fileName(), besideError, fallback);
    // Said once for each picture and reason.
    static std::mutex sayingLock;
    static QSet<QString> said;
    if (const std::lock_guard lock(sayingLock); !said.contains(note)) {
        said.insert(note);
        std::fprintf(stderr, "%s\n", qPrintable(note));
    }
    if (movedNote)
        *movedNote = note;
    return fallback;
}

QString saveEdits(const QString &picture, const Look &look, QString *movedNote)
{
    try {
        return saveEditsParts(picture, look, std::nullopt, std::nullopt, movedNote);
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(QStringLiteral("Could not save the edits of %1: %2")
                                     .arg(QFileInfo(picture).fileName(), QString::fromUtf8(error.what()))
                                     .toStdString());
    }
}

QJsonArray snapshotArray(const QJsonObject &editsObject, std::vector<std::string> *cuts)
{
    QJsonArray kept;
    qsizetype bytes = 0, total = 0;
    bool tooMany = false, tooLarge = false;
    for (const QJsonValue &element : editsObject.value("snapshots").toArray()) {
        const QJsonObject o = element.toObject();
        if (!o.value("name").isString() || !o.value("recipe").isObject())
            continue;
        ++total;
        if (tooMany || tooLarge)
            continue;
        if (kept.size() >= maxSnapshots) {
            tooMany = true;
            continue;
        }
        bytes += compactBytes(o);
        if (bytes > maxSnapshotBytes) {
            tooLarge = true;
            continue;
        }
        kept.append(o);
    }
    const size_t dropped = size_t(total - kept.size());
    if (cuts && tooMany)
        cuts->push_back(recipelimits::droppedOf(dropped, size_t(total), "snapshots",
                                                "more than " + std::to_string(maxSnapshots)));
    if (cuts && tooLarge)
        cuts->push_back(recipelimits::droppedOf(
            dropped, size_t(total), "snapshots",
            "more than " + std::to_string(maxSnapshotBytes / (1024 * 1024)) + " MiB in all"));
    return kept;
}

std::vector<Snapshot> loadSnapshots(const QString &picture)
{
    std::vector<Snapshot> snapshots;
    for (const QJsonValue &element : snapshotsOf(picture)) {
        const QJsonObject o = element.toObject();
        snapshots.push_back({o.value("name").toString(), lookFromJson(o)});
    }
    return snapshots;
}

QStringList snapshotNames(const QString &picture)
{
    QStringList names;
    for (const QJsonValue &element : snapshotsOf(picture))
        names << element.toObject().value("name").toString();
    return names;
}

std::optional<Look> loadSnapshot(const QString &picture, const QString &name)
{
    for (const QJsonValue &element : snapshotsOf(picture))
        if (element.toObject().value("name").toString() == name)
            return lookFromJson(element.toObject());
    return std::nullopt;
}

void addSnapshot(const QString &picture, const Look &current, const QString &name, const Look &look)
{
    QJsonArray list;
    qsizetype bytes = 0;
    for (const QJsonValue &element : snapshotsOf(picture))
        if (element.toObject().value("name").toString() != name) {
            list.append(element);
            bytes += compactBytes(element.toObject());
        }
    const QJsonObject added = snapshotToJson(name, look);
    if (list.size() >= maxSnapshots)
        throw std::runtime_error(QStringLiteral("a picture keeps at most %1 snapshots: delete one first")
                                     .arg(maxSnapshots)
                                     .toStdString());
    if (bytes + compactBytes(added) > maxSnapshotBytes)
        throw std::runtime_error(
            QStringLiteral("a picture's snapshots hold at most %1 MiB in all: delete one first")
                .arg(maxSnapshotBytes / (1024 * 1024))
                .toStdString());
    list.append(added);
    saveEditsParts(picture, current, list, std::nullopt);
}

void removeSnapshot(const QString &picture, const Look &current, const QString &name)
{
    QJsonArray list;
    for (const QJsonValue &element : snapshotsOf(picture))
        if (element.toObject().value("name").toString() != name)
            list.append(element);
    saveEditsParts(picture, current, list, std::nullopt);
}

void saveSnapshots(const QString &picture, const Look &look, const std::vector<Snapshot> &snapshots)
{
    saveEditsParts(picture, look, snapshotsToJson(snapshots), std::nullopt);
}

QString editsCutsLine(const QString &picture)
{
    QString path;
    const QJsonObject o = readEditsObject(picture, &path);
    if (!holdsLook(o))
        return {};
    return recipelimits::cutsLine(path, uncut::cutsOf(o), uncut::promise(path));
}
