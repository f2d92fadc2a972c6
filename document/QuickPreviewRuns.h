#pragma once
// The Document's quick-preview batches: one at a time, each on a thread of
// its own with an engine of its own (quickbatch::run); a new request cancels
// the running batch and runs once it has ended. Its status lines come back
// as queued calls on the owner's thread.

#include "document/DocumentEngine.h"
#include "platform/AppData.h"
#include "raw/DecodeKey.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QuickPreviewRuns {
public:
    // A batch's status line; empty when only its progress moved.
    using Report = std::function<void(const QString &status)>;
    QuickPreviewRuns(QObject *owner, AppData folders, DocumentEngineFactory makeEngine, Report report);
    ~QuickPreviewRuns();
    QuickPreviewRuns(const QuickPreviewRuns &) = delete;
    QuickPreviewRuns &operator=(const QuickPreviewRuns &) = delete;

    // While a batch's thread is still there: cancels the batch, runs again
    // once the thread was let go, and answers true.
    bool againAfterRunning(const std::function<void()> &again);
    void start(std::vector<DecodeKey> keys);
    // Running until its outcome was reported.
    bool running() const { return runningNow; }
    // Cancels the running batch and waits for its thread; its outcome is
    // never reported.
    void stop();

private:
    QObject *owner;
    AppData folders;
    DocumentEngineFactory makeEngine;
    Report report;
    QThread *thread = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    bool runningNow = false;
};
