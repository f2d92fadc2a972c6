// The batch export of several pictures: prepared here on the GUI thread, run
// on a thread of its own (BatchExportJob), its progress and end taken back
// here as queued calls.

#include "document/BatchExportJob.h"
#include "document/Document.h"
#include "library/OwnFiles.h"
#include "recipe/EditsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

void Document::exportBatch(const std::vector<std::pair<QString, QString>> &jobs, const ExportOptions &options)
{
    if (batchRunning || jobs.empty())
        return;
    saveEdits(false);

    std::vector<BatchExportJob> batch;
    batch.reserve(jobs.size());
    for (const auto &[source, target] : jobs) {
        // Edits that exist but cannot be read fail the picture: exported with
        // the defaults it would look like a success, and the file stays as it is.
        const bool inMemory = (source == currentPath && !currentPath.isEmpty()) || lookCache.count(source);
        if (const QString problem = inMemory ? QString() : editsFileProblem(source); !problem.isEmpty()) {
            batch.push_back(
                {source, target, {}, {}, QStringLiteral("its edits file could not be read: ") + problem});
            continue;
        }
        if (const QString own = ownfiles::ownFileAt(target, source); !own.isEmpty()) {
            batch.push_back({source, target, {}, {}, QStringLiteral("the export would write over ") + own});
            continue;
        }
        batch.push_back({source, target, lookFor(source).recipe, decodeKeyFor(source), {}});
    }

    batchRunning = true;
    batchExportCancel->store(false);
    statusText = QStringLiteral("Exporting 1 of %1…").arg(jobs.size());
    announce(Area::Jobs);

    // The thread owns copies of all it works on; it reaches this Document
    // only through queued calls, and the destructor stops and waits for it.
    QThread *thread = QThread::create([this, batch = std::move(batch), options, folders = appData,
                                       makeEngine = engineFactory, stop = batchExportCancel]() {
        const BatchReport report =
            batchexport::run(batch, options, folders, makeEngine, *stop, [this](int handled, int total) {
                QMetaObject::invokeMethod(
                    this, [this, handled, total] { batchProgress(handled, total); }, Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(
            this,
            [this, report] { batchEnded(report.handled, report.failures, report.total, report.firstTarget); },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    batchThread = thread;
    thread->start();
}

void Document::batchProgress(int done, int total)
{
    if (const QString text = batchexport::progressText(done, total); !text.isEmpty())
        statusText = text;
    announce(Area::Jobs);
}

void Document::batchEnded(int done, const QStringList &failures, int total, const QString &firstTarget)
{
    batchRunning = false;
    BatchReport report;
    report.handled = done;
    report.total = total;
    report.failures = failures;
    report.firstTarget = firstTarget;
    statusText = batchexport::endStatus(report);
    if (const QString error = batchexport::endError(report); !error.isEmpty())
        errorText = error;
    announce(Area::Jobs);
    // A batch stopped early did not write all it was given.
    emit batchFinished(QFileInfo(firstTarget).absolutePath(), failures.isEmpty() && done == total);
}
