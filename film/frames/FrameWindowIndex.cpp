/*
 * Keeps the dimensions and window of frame files in a small JSON file, so that unchanged files
 * need not be decoded again. scanFrameFile() produces the facts, put() stores them and write()
 * saves them; later read() and find() give them back while the file's size and time still match.
 * In memory the keys are cleaned absolute paths, on disk they are relative to the JSON file's
 * folder, and read() and write() convert between the two.
 */
#include "film/frames/FrameWindowIndex.h"

#include "film/frames/FrameImage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// An index with another number reads as empty, so raising this makes old caches be scanned afresh.
constexpr int kVersion = 1;

QJsonObject toJson(const FrameFileFacts &f)
{
    QJsonObject o;
    // JSON numbers are doubles, exact for whole numbers up to 2^53, far above real file sizes and
    // millisecond times.
    o["bytes"] = double(f.bytes);
    o["modified"] = double(f.modifiedMs);
    o["size"] = QJsonArray{f.size.width(), f.size.height()};
    o["window"] = QJsonArray{f.window.x(), f.window.y(), f.window.width(), f.window.height()};
    return o;
}

std::optional<FrameFileFacts> fromJson(const QJsonObject &o)
{
    const QJsonArray size = o["size"].toArray();
    const QJsonArray window = o["window"].toArray();
    // A missing or mistyped field rejects the entry. An array element that is not a number reads
    // as 0.
    if (!o["bytes"].isDouble() || !o["modified"].isDouble() || size.size() != 2 || window.size() != 4)
        return std::nullopt;
    FrameFileFacts f;
    f.bytes = qint64(o["bytes"].toDouble());
    f.modifiedMs = qint64(o["modified"].toDouble());
    f.size = QSize(size[0].toInt(), size[1].toInt());
    f.window = QRect(window[0].toInt(), window[1].toInt(), window[2].toInt(), window[3].toInt());
    return f;
}

} // namespace

FrameWindowIndex FrameWindowIndex::read(const QString &path)
{
    FrameWindowIndex index;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return index;
    // Damaged JSON needs no branch of its own: it yields an empty object, whose missing version
    // reads as 0 and so differs from kVersion.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root["version"].toInt() != kVersion)
        return index;
    const QJsonObject frames = root["frames"].toObject();
    // Paths in the file are relative to its folder, so a moved folder keeps them.
    const QDir base = QFileInfo(path).absoluteDir();
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        // A bad entry is dropped alone; the others are kept.
        if (const auto facts = fromJson(it.value().toObject()))
            index.entries[QDir::cleanPath(base.absoluteFilePath(it.key()))] = *facts;
    }
    return index;
}

bool FrameWindowIndex::write(const QString &path) const
{
    const QDir base = QFileInfo(path).absoluteDir();
    if (!base.exists() && !QDir().mkpath(base.path()))
        return false;
    QJsonObject frames;
    for (const auto &[filePath, facts] : entries)
        frames[base.relativeFilePath(filePath)] = toJson(facts);
    const QJsonObject root{{"version", kVersion}, {"frames", frames}};
    // Until commit() succeeds an existing index stays untouched, so a failure on the way leaves
    // the old one in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // The final flush is checked here: commit() would drop its error.
    return file.write(text) == text.size() && file.flush() && file.commit();
}

std::optional<FrameFileFacts> FrameWindowIndex::find(const QString &filePath) const
{
    // The path must be cleaned exactly as put() does it, or the lookup misses.
    const auto it = entries.find(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    if (it == entries.end())
        return std::nullopt;
    // This asks the file system only and decodes nothing, which is what makes a hit cheap.
    const FrameFileFacts now = currentFileFacts(filePath);
    if (now.bytes != it->second.bytes || now.modifiedMs != it->second.modifiedMs)
        return std::nullopt;
    return it->second;
}

void FrameWindowIndex::put(const QString &filePath, const FrameFileFacts &facts)
{
    entries[QDir::cleanPath(QFileInfo(filePath).absoluteFilePath())] = facts;
}

FrameFileFacts currentFileFacts(const QString &filePath)
{
    const QFileInfo info(filePath);
    FrameFileFacts f;
    f.bytes = info.size();
    f.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    return f;
}

FrameFileFacts scanFrameFile(const QString &filePath)
{
    // Size and time are taken before decoding. If the file is changed meanwhile, the stored facts
    // are the older ones and the next find() misses.
    FrameFileFacts f = currentFileFacts(filePath);
    const QImage image = readFrameImage(filePath);
    // The facts of an unreadable file are returned with an empty window, so the failure can be
    // cached too.
    if (image.isNull())
        return f;
    f.size = image.size();
    const QRect window = findFrameWindow(flattenOverWhite(image));
    // A window of 7 x 2000 is dropped as unusable; loadFrames() applies the same limit of 8.
    if (window.width() >= 8 && window.height() >= 8)
        f.window = window;
    return f;
}

QString frameWindowCachePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath("frame-windows.json");
}
