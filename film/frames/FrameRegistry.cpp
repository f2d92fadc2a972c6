#include "film/frames/FrameRegistry.h"

#include "film/frames/FrameWindowIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <map>

namespace {

struct Registry {
    QMutex lock;
    std::vector<PrintFrame> frames;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void loadFrames(const QStringList &folders)
{
    // All file reading happens before the lock is taken. Decoding a frame
    // and scanning it for its window costs a good part of a second, so each
    // file is scanned once: the windows of the shipped frames come with them,
    // the others are kept in the cache until their file changes.
    const QString cachePath = frameWindowCachePath();
    const FrameWindowIndex cached = FrameWindowIndex::read(cachePath);
    FrameWindowIndex kept;
    bool scanned = false;
    std::map<std::string, PrintFrame> byName; // byte-wise order
    const QStringList patterns{"*.png", "*.jpg", "*.jpeg", "*.webp", "*.tif", "*.tiff"};
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Sorted, so two files of one name in one folder settle the same way every time.
        const QFileInfoList files = dir.entryInfoList(patterns, QDir::Files, QDir::Name);
        if (files.isEmpty())
            continue;
        const FrameWindowIndex shipped = FrameWindowIndex::read(dir.filePath(FrameWindowIndex::kShippedName));
        for (const QFileInfo &file : files) {
            std::optional<FrameFileFacts> facts = shipped.find(file.filePath());
            if (!facts) {
                facts = cached.find(file.filePath());
                if (!facts) {
                    facts = scanFrameFile(file.filePath());
                    scanned = true;
                }
                kept.put(file.filePath(), *facts);
            }
            if (facts->window.width() < 8 || facts->window.height() < 8)
                continue;
            PrintFrame frame{file.completeBaseName().toUtf8().toStdString(), file.filePath(), facts->size,
                             facts->window};
            byName[frame.name] = std::move(frame);
        }
    }
    // The cache follows the folders of the last load; a failed write only
    // means the next start scans again.
    if (scanned || kept.size() != cached.size())
        kept.write(cachePath);
    std::vector<PrintFrame> frames;
    frames.reserve(byName.size());
    for (auto &entry : byName)
        frames.push_back(std::move(entry.second));

    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    r.frames = std::move(frames);
}

std::vector<PrintFrame> registeredFrames()
{
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    return r.frames;
}

bool findFrame(const std::string &name, PrintFrame &frame)
{
    if (name.empty())
        return false;
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    for (const PrintFrame &candidate : r.frames) {
        if (candidate.name == name) {
            frame = candidate;
            return true;
        }
    }
    return false;
}

QString framesFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("Frames");
}

QStringList frameFolders()
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath("frames"), framesFolder()};
}
