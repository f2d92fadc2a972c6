/*
 * Works out what the reader would cut from an edits object, keeps a byte-for-byte backup of a file
 * that loses something, and produces the parts as the reader keeps them. cutsOf gathers the notes
 * from the Look reader, the snapshot list and the history, and holdsMore reduces them to a yes or
 * no that is remembered per file under a mutex. keepWhole makes the backup and has to run before
 * the edits file is overwritten, because it copies what is on disk at that moment. promise looks
 * at the same names and the same room figure without writing anything.
 */
#include "recipe/UncutCopy.h"

#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/SaveFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace uncut {

namespace {

// The Look itself is thrown away; only the notes that lookFromJson leaves in the vector are
// wanted.
std::vector<std::string> lookCuts(const QJsonObject &lookObject)
{
    std::vector<std::string> cuts;
    lookFromJson(lookObject, &cuts);
    return cuts;
}

// An empty part adds the notes unchanged; otherwise the part "the other mode's look" turns a note
// "x" into "the other mode's look: x".
void addWithPart(std::vector<std::string> &all, const std::vector<std::string> &cuts, const std::string &part)
{
    for (const std::string &cut : cuts)
        all.push_back(part.empty() ? cut : part + ": " + cut);
}

bool sameBytes(const QString &a, const QString &b)
{
    // Differing sizes settle the matter without opening either file; equal sizes still need the
    // full comparison in blocks of 1 MiB.
    if (QFileInfo(a).size() != QFileInfo(b).size())
        return false;
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 block = 1 << 20;
    while (!fa.atEnd()) {
        if (fa.read(block) != fb.read(block))
            return false;
    }
    return fb.atEnd();
}

} // namespace

qint64 roomToKeep(const QString &editsFile)
{
    // Twice the present size: a 3 MB file asks for 6 MB. A missing file has size 0 and so asks for
    // nothing.
    return 2 * QFileInfo(editsFile).size();
}

QString keptName(const QString &editsFile)
{
    QString name = editsFile + QStringLiteral(" (uncut).bak");
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well to
    // count that name as taken.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = editsFile + QStringLiteral(" (uncut %1).bak").arg(n);
    return name;
}

QString keptCopyOf(const QString &editsFile)
{
    QString name = editsFile + QStringLiteral(" (uncut).bak");
    // Walks the names in the order keptName hands them out and ends at the first free one, so a
    // copy numbered beyond a gap is not found.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n) {
        // A link is passed over even if its target matches, since the copy has to be a file of its
        // own.
        if (QFileInfo(name).isFile() && !QFileInfo(name).isSymLink() && sameBytes(name, editsFile))
            return name;
        name = editsFile + QStringLiteral(" (uncut %1).bak").arg(n);
    }
    return {};
}

std::vector<std::string> partCuts(const QJsonObject &editsObject)
{
    // The notes come in a fixed order: other mode, snapshots, snapshot list, history. The
    // history's are added without a part name.
    std::vector<std::string> all;
    if (editsObject.value("otherMode").isObject())
        addWithPart(all, lookCuts(editsObject.value("otherMode").toObject()), "the other mode's look");
    // Only the snapshots the reader keeps are read; those past the list's
    // bounds are named once, by count.
    std::vector<std::string> listCuts;
    for (const QJsonValue &snapshot : snapshotArray(editsObject, &listCuts))
        addWithPart(all, lookCuts(snapshot.toObject()),
                    "snapshot \"" + snapshot.toObject().value("name").toString().toStdString() + "\"");
    all.insert(all.end(), listCuts.begin(), listCuts.end());
    addWithPart(all, historyCuts(editsObject.value("history").toObject()), {});
    return all;
}

std::vector<std::string> cutsOf(const QJsonObject &editsObject)
{
    // The object's own Look comes first and its notes carry no part name, which sets them apart
    // from those of partCuts.
    std::vector<std::string> all = lookCuts(editsObject);
    const std::vector<std::string> parts = partCuts(editsObject);
    all.insert(all.end(), parts.begin(), parts.end());
    return all;
}

bool holdsMore(const QJsonObject &editsObject)
{
    return !cutsOf(editsObject).empty();
}

namespace {

// Two equal values are taken to mean an unchanged file. A file renamed over the old one normally
// shows another inode, and a rewrite in place changes the times; the change time moves even when
// the modification time is set back.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// Empty when the file can't be examined or isn't a regular file. stat follows links, so a link
// yields its target's identity.
std::optional<FileIdentity> identityOf(const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct KnownCuts {
    QString file;
    FileIdentity identity;
    bool cut = false;
};

// Guards `known`; not recursive, so no function may call another that takes it while holding it.
std::mutex knownLock;
std::deque<KnownCuts> known; // the newest last; a few files, not a cache that must be whole

} // namespace

void rememberCuts(const QString &file, bool cut)
{
    const std::optional<FileIdentity> identity = identityOf(file);
    if (!identity)
        return;
    const std::lock_guard lock(knownLock);
    // Dropping the file's earlier entry first leaves one entry per file and moves it to the new
    // end. With 16 other files known, the oldest is then pushed out.
    std::erase_if(known, [&](const KnownCuts &k) { return k.file == file; });
    known.push_back({file, *identity, cut});
    while (known.size() > 16)
        known.pop_front();
}

bool holdsMore(const QJsonObject &editsObject, const QString &file)
{
    // The lock ends with this block. rememberCuts below takes the same mutex, and the cuts are
    // worked out without holding it.
    if (const std::optional<FileIdentity> identity = identityOf(file)) {
        const std::lock_guard lock(knownLock);
        for (const KnownCuts &k : known)
            if (k.file == file && k.identity == *identity)
                return k.cut;
    }
    const bool cut = holdsMore(editsObject);
    rememberCuts(file, cut);
    return cut;
}

QString keepWhole(const QString &editsFile)
{
    // A matching copy is reused, so repeated saves over an unchanged file don't pile up numbered
    // backups.
    if (const QString copy = keptCopyOf(editsFile); !copy.isEmpty())
        return copy;
    const QString kept = keptName(editsFile);
    // Through a save file: a copy cut short never takes the name.
    QFile source(editsFile);
    QSaveFile copy(kept);
    bool written = source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly);
    while (written && !source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        // An empty block before the end means the read failed, and a short write fails as well;
        // either one ends the loop. An empty source skips the loop and gives an empty copy.
        written = !block.isEmpty() && copy.write(block) == block.size();
    }
    written = written && copy.flush();
    // Taken at once, before later calls can overwrite errno; a failed commit replaces it with its
    // own.
    int error = errno;
    if (written && !copy.commit()) {
        error = errno;
        written = false;
    }
    if (!written) {
        // An error of the source is reported ahead of one of the copy.
        const QString why = savefailure::plainly(
            source.error() != QFileDevice::NoError ? source.errorString() : copy.errorString(), error);
        throw std::runtime_error(
            QStringLiteral("its edits file could not be kept whole as %1 first (%2)")
                .arg(kept, savefailure::cause(QFileInfo(editsFile).absolutePath(), source.size(), why))
                .toStdString());
    }
    return kept;
}

QJsonArray snapshotsAsRead(const QJsonArray &snapshots)
{
    QJsonArray kept;
    // snapshotArray expects the whole edits object, so the bare list is wrapped under its key.
    for (const QJsonValue &value : snapshotArray(QJsonObject{{"snapshots", snapshots}})) {
        const QJsonObject snapshot = value.toObject();
        std::vector<std::string> cuts;
        const Look look = lookFromJson(snapshot, &cuts);
        // An uncut snapshot passes through untouched, with any keys lookToJson wouldn't write; a
        // cut one is rebuilt from the Look and gets only its name back.
        if (cuts.empty()) {
            kept.append(value);
            continue;
        }
        QJsonObject o = lookToJson(look);
        o.insert("name", snapshot.value("name"));
        kept.append(o);
    }
    return kept;
}

QJsonObject historyAsRead(const QJsonObject &history)
{
    if (historyCuts(history).empty())
        return history;
    const std::optional<HistoryRecord> record = historyFromJson(history);
    // A history with cuts that can't be read at all becomes an empty object.
    return record ? historyToJson(*record) : QJsonObject();
}

QJsonObject otherModeAsRead(const QJsonObject &otherMode)
{
    std::vector<std::string> cuts;
    const Look look = lookFromJson(otherMode, &cuts);
    return cuts.empty() ? otherMode : lookToJson(look);
}

QString promise(const QString &editsFile)
{
    if (const QString copy = keptCopyOf(editsFile); !copy.isEmpty())
        return QStringLiteral("its whole is kept as %1").arg(copy);
    const QString folder = QFileInfo(editsFile).absolutePath();
    // An empty reason means the folder can take both files. The three outcomes are tested in
    // order: a copy exists, no room or access, a copy will be made.
    if (const QString why = savefailure::cannotTake(folder, roomToKeep(editsFile)); !why.isEmpty()) {
        // When the file already lies in the fallback folder, the line doesn't add that the edits
        // go there.
        const bool fallback =
            folder == QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Sidecars";
        return QStringLiteral("it stays as it is, since %1%2")
            .arg(why, fallback ? QString() : QStringLiteral(": the edits are saved in the fallback folder"));
    }
    return QStringLiteral("before a save over it the whole file is kept as %1").arg(keptName(editsFile));
}

} // namespace uncut
