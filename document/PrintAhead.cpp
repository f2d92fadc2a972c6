#include "document/PrintAhead.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <limits>
#include <utility>

namespace {

// A function run once on the pool; it throws nothing.
void queue(QThreadPool &pool, std::function<void()> task)
{
    pool.start(QRunnable::create(std::move(task)), 0);
}

} // namespace

PrintAhead::PrintAhead(Preload preload, printahead::Calm calm) : preloadMosaic(std::move(preload)), calm(calm)
{
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(QThread::LowestPriority);
}

PrintAhead::~PrintAhead()
{
    stop();
}

std::int32_t PrintAhead::restart()
{
    pool->clear();
    return generation->fetch_add(1) + 1;
}

void PrintAhead::editedNow()
{
    lastEditTime->exchange(QDateTime::currentMSecsSinceEpoch());
}

void PrintAhead::detailStarted()
{
    lastDetailTime->store(std::numeric_limits<std::int64_t>::max());
}

void PrintAhead::detailLanded()
{
    lastDetailTime->store(QDateTime::currentMSecsSinceEpoch());
}

void PrintAhead::preload(const QString &file, const DecodeOptions &options)
{
    queue(*pool, [preload = preloadMosaic, path = QFileInfo(file).absoluteFilePath().toStdString(), options] {
        try {
            preload(path, options);
        } catch (...) {
            // A mosaic that cannot be read now is read, and reported, at the open.
        }
    });
}

void PrintAhead::plan(DocumentEngine *engine, const DecodeKey &key)
{
    queue(*pool, [engine, key] {
        try {
            engine->planAhead(key);
        } catch (...) {
            // The engine's decode meets the failure again and reports it.
        }
    });
}

void PrintAhead::planWhenCalm(DocumentEngine *engine, const DecodeKey &key, std::int32_t request)
{
    // The plan would share the workers with the detail renders of a zoomed
    // view, which the user waits for after the zoom and after each edit
    // (full quality within 300 ms): it starts once they have been still for
    // the calm, or not at all when a newer request came first.
    queue(*pool, [engine, key, last = lastDetailTime, ahead = generation, request, calm = calm] {
        while (ahead->load() == request && QDateTime::currentMSecsSinceEpoch() - last->load() < calm.stillMs)
            QThread::msleep(calm.pollMs);
        if (ahead->load() != request)
            return;
        try {
            engine->planAhead(key);
        } catch (...) {
            // The engine's decode meets the failure again and reports it.
        }
    });
}

void PrintAhead::render(PrintAheadJob::Inputs in, std::int32_t request)
{
    in.lastEditTime = lastEditTime;
    in.lastDetailTime = lastDetailTime;
    in.generation = generation;
    in.queuedGeneration = request;
    in.calm = calm;
    pool->start(new PrintAheadJob(std::move(in)), 0);
}

void PrintAhead::stop()
{
    pool->clear();
    generation->fetch_add(1);
    pool->waitForDone();
}
