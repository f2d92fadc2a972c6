#include "film/frames/FrameRegistry.h"

#include "film/frames/FrameImage.h"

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
    // All file reading happens before the lock is taken.
    std::map<std::string, PrintFrame> byName; // byte-wise order
    const QStringList patterns{"*.png", "*.jpg", "*.jpeg", "*.webp", "*.tif", "*.tiff"};
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Sorted, so two files of one name in one folder settle the same way every time.
        const QFileInfoList files = dir.entryInfoList(patterns, QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            const QImage image = readFrameImage(file.filePath());
            if (image.isNull())
                continue;
            const QRect window = findFrameWindow(flattenOverWhite(image));
            if (window.width() < 8 || window.height() < 8)
                continue;
            PrintFrame frame{file.completeBaseName().toUtf8().toStdString(), file.filePath(), image.size(),
                             window};
            byName[frame.name] = std::move(frame);
        }
    }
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
