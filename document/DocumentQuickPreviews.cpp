// The quick-preview batch: which pictures need a quick preview is decided
// here on the GUI thread; the decodes run on a thread of their own
// (QuickPreviewBatch), whose progress and outcome come back as queued calls.

#include "document/Document.h"
#include "document/PrintAheadJob.h"
#include "document/QuickPreviewBatch.h"

#include "io/QuickPreview.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <memory>
#include <utility>

void Document::buildQuickPreviews(const QList<QString> &files)
{
    if (quickBatchThread) {
        // Runs again once that batch has ended and its thread was let go,
        // and then builds only what is still missing. A thread that has
        // already finished will not signal again: its let-go call is queued,
        // so a call queued now runs after it.
        quickBatchCancel->store(true);
        auto once = std::make_shared<bool>(false);
        auto again = [this, files, once] {
            if (std::exchange(*once, true))
                return;
            buildQuickPreviews(files);
        };
        connect(quickBatchThread, &QThread::finished, this, again, Qt::QueuedConnection);
        if (quickBatchThread->isFinished())
            QMetaObject::invokeMethod(this, again, Qt::QueuedConnection);
        return;
    }

    std::vector<DecodeKey> keys;
    int served = 0;
    for (const QString &file : files) {
        if (printahead::isPlainImageName(file))
            continue;
        const DecodeKey key = decodeKeyFor(QFileInfo(file).absoluteFilePath());
        if (key.noFilm && !quickPreviewValid(key.path, quickPreviewKey(key)))
            keys.push_back(key);
        else
            ++served;
    }
    if (keys.empty()) {
        statusText = quickbatch::nothingToDoText(served);
        announce(Area::Jobs);
        return;
    }

    quickBatchCancel = std::make_shared<std::atomic<bool>>(false);
    quickBatchRunning = true;
    statusText = quickbatch::startText(int(keys.size()));
    announce(Area::Jobs);

    // The thread holds copies of all it works on and reaches this Document
    // only through queued calls; the destructor cancels and waits for it.
    QThread *thread = QThread::create([this, keys = std::move(keys), folders = appData,
                                       makeEngine = engineFactory, cancel = quickBatchCancel] {
        const quickbatch::Outcome outcome =
            quickbatch::run(keys, folders, makeEngine, *cancel, [this](int done, int total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { quickBatchProgress(done, total); }, Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(
            this, [this, outcome] { quickBatchEnded(outcome.done, outcome.failed, outcome.total); },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->deleteLater();
        if (quickBatchThread == thread)
            quickBatchThread = nullptr;
    });
    quickBatchThread = thread;
    thread->start(QThread::LowPriority);
}

void Document::quickBatchProgress(int done, int total)
{
    if (quickBatchRunning)
        statusText = quickbatch::progressText(done, total);
    announce(Area::Jobs);
}

void Document::quickBatchEnded(int done, int failed, int total)
{
    quickBatchRunning = false;
    statusText = quickbatch::outcomeText({done, failed, total});
    announce(Area::Jobs);
}
