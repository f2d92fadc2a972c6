#pragma once
// The per-picture edits file: the picture's Look, its snapshots and its undo
// history as one JSON file beside the picture ("<picture>.halvex"), or, where
// that cannot be written, in the Sidecars folder of the application data.
//
// Every write goes through a save file (a temporary file committed over the
// target), so a failed or interrupted save leaves the previous file whole.
// Reads never fail: what cannot be read counts as absent (editsFileProblem
// says why, for those that must not go on with the defaults).

#include "recipe/Look.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// A named Look kept beside the picture's current one.
struct Snapshot {
    QString name;
    Look look;

    bool operator==(const Snapshot &) const = default;
};

// The picture's absolute path with ".halvex" appended (not cleaned).
QString editsFilePath(const QString &picture);
// "Sidecars/<sha1>.halvex" in the application data folder, keyed on the
// cleaned absolute path with its letter case kept (paths that differ only in
// case are different pictures here).
QString fallbackEditsFilePath(const QString &picture);

// Whether either edits file exists; the content is not looked at.
bool hasEdits(const QString &picture);
// The modification time of the edits file that holds the picture's edits
// (the newer one when both exist); invalid when there is none.
QDateTime editsTime(const QString &picture);

// The largest edits file read. Every save writes compact JSON and refuses to
// write more than this, so a file the program writes is one it reads.
inline constexpr qint64 maxEditsFileBytes = 64 * 1024 * 1024;

// What the snapshots of one picture may hold: the reader keeps the first
// ones within both bounds, and taking one past them is refused.
inline constexpr int maxSnapshots = 200;
inline constexpr qsizetype maxSnapshotBytes = 16 * 1024 * 1024; // compact JSON, all together

// The top-level object of a JSON file; empty when it cannot be read, is not
// JSON, is not an object or is implausibly large (over 64 MiB).
QJsonObject readJsonFile(const QString &path);
// The same, with the reason in plain words when the object is empty for one
// ("it is not valid JSON (illegal value at byte 12)"). Only a regular file is
// opened, and only what it holds is read.
QJsonObject readJsonFile(const QString &path, QString &error);
// The Look of one edits file, when its "recipe" is an object.
std::optional<Look> readEditsFile(const QString &path);
// The picture's saved Look: from the file beside it, else the fallback file;
// when both hold one, the newer file wins (a stale file that could not be
// replaced must not hide the saved edits).
std::optional<Look> loadEdits(const QString &picture);
// What an opening takes of the edits file besides its Look, from the same
// reading of it: the file read, every cut the reader made of it (as
// uncut::cutsOf names them), and its saved history.
struct EditsFileParts {
    QString from;
    std::vector<std::string> cuts;
    QJsonObject history;
};
std::optional<Look> loadEdits(const QString &picture, EditsFileParts &parts);

// Writes one edits file. Snapshots or history not given are kept from the
// file being replaced. A file the reader cuts back is first kept whole
// (uncut::keepWhole), and what is carried over of it is written as the
// reader keeps it. Throws std::runtime_error with the cause of a failure.
void writeEditsFile(const QString &path, const QString &picture, const Look &look,
                    const std::optional<QJsonArray> &snapshots = std::nullopt,
                    const std::optional<QJsonObject> &history = std::nullopt);

// Saves the Look beside the picture, else in the fallback file, and returns
// the path written. Throws "Could not save the edits of %1: %2" when neither
// place can be written, %2 naming the cause (a full disk, a folder that
// cannot be written). A save that had to go to the fallback file says where
// it went and why on standard error (once) and in `movedNote` when given.
QString saveEdits(const QString &picture, const Look &look, QString *movedNote = nullptr);

std::vector<Snapshot> loadSnapshots(const QString &picture);
// Rewrites the picture's edits file with this list and the current Look.
// Throws the fallback write's error when neither place can be written.
void saveSnapshots(const QString &picture, const Look &look, const std::vector<Snapshot> &snapshots);

// The snapshot elements of an edits file's object that the reader takes:
// those with a name and a recipe, the first ones within maxSnapshots and
// maxSnapshotBytes; a note for each bound that left some out, when asked.
QJsonArray snapshotArray(const QJsonObject &editsObject, std::vector<std::string> *cuts = nullptr);
// The names of the picture's snapshots, in order, without reading their Looks.
QStringList snapshotNames(const QString &picture);
// The Look of the picture's first snapshot of that name.
std::optional<Look> loadSnapshot(const QString &picture, const QString &name);
// Adds a snapshot of `look` under `name` (replacing one of that name) and
// saves it with the current Look; the others stay as the file holds them.
// Throws, leaving the file as it was, when the list would go past its bounds
// ("a picture keeps at most 200 snapshots…") or neither place can be written.
void addSnapshot(const QString &picture, const Look &current, const QString &name, const Look &look);
// Removes the snapshots of that name and saves with the current Look.
void removeSnapshot(const QString &picture, const Look &current, const QString &name);

// Shared by the history writer: saves with the given parts, beside the
// picture or else in the fallback file, and returns the path written.
// `keepFirst` names an edits file that holds something this save leaves out
// (a history that does not end at its Look): it is kept whole before a save
// writes over it or removes it, as a file the reader cuts is; where it
// cannot be kept, the save goes to the other place and leaves it as it is.
QString saveEditsParts(const QString &picture, const Look &look, const std::optional<QJsonArray> &snapshots,
                       const std::optional<QJsonObject> &history, QString *movedNote = nullptr,
                       const QString &keepFirst = {});
// saveEditsParts with the history as its compact JSON text (empty: none): a
// long history is then held once, as text, while the file is written.
QString saveEditsPartsWithHistoryText(const QString &picture, const Look &look,
                                      const std::optional<QJsonArray> &snapshots,
                                      const std::optional<QByteArray> &history, QString *movedNote = nullptr,
                                      const QString &keepFirst = {});
// Why the picture has an edits file that gives no Look (it cannot be opened,
// is not JSON, not an object, or its "recipe" is not an object); empty when
// the edits read or the picture has no edits file. A batch fails such a
// picture rather than export it with the defaults.
QString editsFileProblem(const QString &picture);
// The object of the edits file a reader takes for the picture (the one
// loadEdits reads), or an empty object; `from` names that file when given.
QJsonObject editsObjectFor(const QString &picture, QString *from = nullptr);
// The reader's line on what it cuts of the picture's edits file (its Look,
// snapshots and history) and what becomes of the whole file; empty when
// nothing is cut.
QString editsCutsLine(const QString &picture);
