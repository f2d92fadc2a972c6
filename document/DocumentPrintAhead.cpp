// Print-ahead: while the picture on screen sits still, the next picture the
// user is likely to open is planned in this Document's engine and rendered
// into its kept preview on the low-priority pool; the neighbours after it
// only get their sensor data read into the mosaic cache.

#include "document/Document.h"
#include "document/PrintAheadJob.h"

#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "io/QuickPreview.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <exception>

namespace {

// A function run once on the pool; it throws nothing.
void queue(QThreadPool *pool, std::function<void()> task)
{
    pool->start(QRunnable::create(std::move(task)), 0);
}

} // namespace

void Document::printAhead(const QList<QString> &files)
{
    aheadPool->clear();
    const std::int32_t generation = aheadGeneration->fetch_add(1) + 1;
    if (!printAheadOn || qEnvironmentVariableIsSet("HALVEX_NO_AHEAD"))
        return;

    bool printed = false;
    for (const QString &file : files) {
        if (file.isEmpty() || file == currentPath || printahead::isPlainImageName(file))
            continue;
        if (!printed) {
            printed = true;
            queuePrintAhead(file, generation);
            continue;
        }
        DecodeOptions options;
        options.rawCameraDatabase = appData.camerasXml.toStdString();
        queue(aheadPool, [preload = platform.preloadMosaic,
                          path = QFileInfo(file).absoluteFilePath().toStdString(), options] {
            try {
                preload(path, options);
            } catch (...) {
                // A mosaic that cannot be read now is read, and reported, at the open.
            }
        });
    }
}

void Document::planFullSizeAhead(const QString &file)
{
    if (qEnvironmentVariableIsSet("HALVEX_NO_AHEAD"))
        return;
    // The plan is most of a decode's work and needs neither the window nor
    // the compute device: made now, it is ready when the open's decode of
    // the same key asks for it (a key that differs by then plans again).
    // This serves the start-to-exit time of a command-line export.
    DecodeKey key = decodeKeyFor(file);
    key.previewSize = 0;
    queue(aheadPool, [e = engine.get(), key] {
        try {
            e->planAhead(key);
        } catch (...) {
            // The engine's decode meets the failure again and reports it.
        }
    });
}

void Document::queuePrintAhead(const QString &file, std::int32_t generation)
{
    const DecodeKey key = decodeKeyFor(file);
    if (!quickPreviewValid(file, quickPreviewKey(key))) {
        // The plan stays in this Document's engine, whose next decode of the
        // same key takes it. The engine outlives the pool: the teardown
        // waits for the pool first. The plan would share the workers with
        // the detail renders of a zoomed view, which the user waits for
        // after the zoom and after each edit (full quality within 300 ms):
        // it starts once they have been still for the calm that print-ahead
        // waits for, or not at all when a newer request came first.
        queue(aheadPool, [e = engine.get(), key, last = lastDetailTime, ahead = aheadGeneration, generation,
                          calm = printahead::Calm{timing.printAheadCalm, timing.printAheadPoll}] {
            while (ahead->load() == generation &&
                   QDateTime::currentMSecsSinceEpoch() - last->load() < calm.stillMs)
                QThread::msleep(calm.pollMs);
            if (ahead->load() != generation)
                return;
            try {
                e->planAhead(key);
            } catch (...) {
                // The engine's decode meets the failure again and reports it.
            }
        });
    }

    const Look l = lookFor(file);
    const QString keptPath = QFileInfo::exists(file) ? keptPreviewPath(file) : QString();
    if (keptPath.isEmpty())
        return;
    const QByteArray keptKey = keptPreviewKey(file, l);
    if (keptPreviewCurrent(keptPath, keptKey))
        return;
    if (qEnvironmentVariableIsSet("HALVEX_NO_PRINT_AHEAD"))
        return;

    PrintAheadJob::Inputs in;
    in.folders = appData;
    in.makeEngine = engineFactory;
    in.key = key;
    in.look = l;
    in.keptPath = keptPath;
    in.keptKey = keptKey;
    in.lastEditTime = lastEditTime;
    in.lastDetailTime = lastDetailTime;
    in.generation = aheadGeneration;
    in.queuedGeneration = generation;
    in.calm = {timing.printAheadCalm, timing.printAheadPoll};
    aheadPool->start(new PrintAheadJob(std::move(in)), 0);
}
