#include "document/QuickPreviewRuns.h"

#include "document/QuickPreviewBatch.h"

#include <QMetaObject>

#include <utility>

QuickPreviewRuns::QuickPreviewRuns(QObject *owner, AppData folders, DocumentEngineFactory makeEngine,
                                   Report report)
    : owner(owner), folders(std::move(folders)), makeEngine(std::move(makeEngine)), report(std::move(report))
{
}

QuickPreviewRuns::~QuickPreviewRuns()
{
    stop();
}

bool QuickPreviewRuns::againAfterRunning(const std::function<void()> &again)
{
    if (!thread)
        return false;
    // A thread that has already finished will not signal again: its let-go
    // call is queued, so a call queued now runs after it.
    cancel->store(true);
    auto once = std::make_shared<bool>(false);
    auto runOnce = [again, once] {
        if (!std::exchange(*once, true))
            again();
    };
    QObject::connect(thread, &QThread::finished, owner, runOnce, Qt::QueuedConnection);
    if (thread->isFinished())
        QMetaObject::invokeMethod(owner, runOnce, Qt::QueuedConnection);
    return true;
}

void QuickPreviewRuns::start(std::vector<DecodeKey> keys)
{
    cancel = std::make_shared<std::atomic<bool>>(false);
    runningNow = true;
    report(quickbatch::startText(int(keys.size())));

    // The thread holds copies of all it works on and reaches the owner only
    // through queued calls; stop() cancels and waits for it.
    QThread *started = QThread::create(
        [this, keys = std::move(keys), folders = folders, makeEngine = makeEngine, cancel = cancel] {
            const quickbatch::Outcome outcome =
                quickbatch::run(keys, folders, makeEngine, *cancel, [this](int done, int total) {
                    QMetaObject::invokeMethod(
                        owner,
                        [this, done, total] {
                            report(runningNow ? quickbatch::progressText(done, total) : QString());
                        },
                        Qt::QueuedConnection);
                });
            QMetaObject::invokeMethod(
                owner,
                [this, outcome] {
                    runningNow = false;
                    report(quickbatch::outcomeText(outcome));
                },
                Qt::QueuedConnection);
        });
    QObject::connect(started, &QThread::finished, owner, [this, started] {
        started->deleteLater();
        if (thread == started)
            thread = nullptr;
    });
    thread = started;
    thread->start(QThread::LowPriority);
}

void QuickPreviewRuns::stop()
{
    if (!thread)
        return;
    // The batch ends after the decode in progress and its wait for the
    // quick-preview writes.
    cancel->store(true);
    thread->wait();
    delete thread;
    thread = nullptr;
}
