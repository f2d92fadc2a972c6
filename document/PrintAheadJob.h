#pragma once
// Print-ahead's tasks on the Document's one low-priority pool thread: the
// render of the next picture into its kept preview, with an engine of its
// own, and the plain-image test that keeps non-RAW files out of it. A task
// belongs to one request: it ends as soon as the shared generation counter
// moves on from the value it was queued with.

#include "document/DocumentEngine.h"
#include "platform/AppData.h"
#include "raw/DecodeKey.h"
#include "recipe/Look.h"

#include <QByteArray>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace printahead {

// The suffix (after the last dot, lower-cased) names a plain image: such a
// file is not a RAW picture and is passed over.
bool isPlainImageName(const QString &path);

// How long the editing must have been still before a job renders, and how
// often a waiting job looks again.
struct Calm {
    int stillMs = 1500;
    int pollMs = 150;
};

} // namespace printahead

// Renders one picture ahead and writes it as the picture's kept preview.
class PrintAheadJob : public QRunnable {
public:
    struct Inputs {
        AppData folders;
        DocumentEngineFactory makeEngine;
        DecodeKey key;
        Look look;
        QString keptPath;
        QByteArray keptKey;
        std::shared_ptr<std::atomic<std::int64_t>> lastEditTime;
        // The last detail render of a zoomed view (the largest value while
        // one runs): the job waits for it to be still as for an edit.
        std::shared_ptr<std::atomic<std::int64_t>> lastDetailTime;
        std::shared_ptr<std::atomic<std::int32_t>> generation;
        std::int32_t queuedGeneration = 0;
        printahead::Calm calm;
    };
    explicit PrintAheadJob(Inputs inputs);
    void run() override;

private:
    bool current() const;
    bool waitForCalm() const;
    void renderAndKeep();

    Inputs in;
};
