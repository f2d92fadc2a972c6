#pragma once
// Print-ahead's one low-priority pool thread and the clocks its tasks watch:
// the time of the last edit or open, the last detail render of a zoomed view
// and the request counter that ends the older requests' tasks. The Document
// chooses the pictures; this part queues their work and ends it.

#include "document/DocumentEngine.h"
#include "document/PrintAheadJob.h"
#include "raw/DecodeKey.h"
#include "raw/DecodeOptions.h"

#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PrintAhead {
public:
    // Reads a RAW file's sensor data into the shared mosaic cache.
    using Preload = std::function<void(const std::string &path, const DecodeOptions &options)>;
    PrintAhead(Preload preload, printahead::Calm calm);
    ~PrintAhead();
    PrintAhead(const PrintAhead &) = delete;
    PrintAhead &operator=(const PrintAhead &) = delete;

    // Off for a run that opens no other picture after this one.
    void setOn(bool on) { onNow = on; }
    bool on() const { return onNow; }
    // Drops the queued tasks and ends the running ones of the last request;
    // answers the new request's number.
    std::int32_t restart();

    // The clocks: an edit or open now; a detail render started (print-ahead
    // waits while it runs) or landed now.
    void editedNow();
    void detailStarted();
    void detailLanded();

    // Reads a picture's sensor data.
    void preload(const QString &file, const DecodeOptions &options);
    // Plans the full-size decode of key in engine at once.
    void plan(DocumentEngine *engine, const DecodeKey &key);
    // Plans the decode of key in engine once the detail renders were still
    // for the calm, unless a newer request came first.
    void planWhenCalm(DocumentEngine *engine, const DecodeKey &key, std::int32_t request);
    // Renders a picture into its kept preview; the clocks, request and calm
    // are filled in here.
    void render(PrintAheadJob::Inputs in, std::int32_t request);

    // Waits up to waitMs for the queued and running tasks; true when none is left.
    bool wait(int waitMs) { return pool->waitForDone(waitMs); }
    // Drops the queued tasks, ends the running ones and waits for them.
    void stop();

private:
    Preload preloadMosaic;
    printahead::Calm calm;
    std::unique_ptr<QThreadPool> pool = std::make_unique<QThreadPool>();
    bool onNow = true;
    std::shared_ptr<std::atomic<std::int32_t>> generation = std::make_shared<std::atomic<std::int32_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> lastEditTime = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> lastDetailTime =
        std::make_shared<std::atomic<std::int64_t>>(0);
};
