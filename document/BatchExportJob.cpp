#include "document/BatchExportJob.h"

#include <QFileInfo>

#include <exception>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace batchexport {

namespace {

// One picture: decoded once, loaded at the key's preview size so the
// engine's picture is this one, then exported from the full-size decode the
// engine kept.
void exportOne(DocumentEngine &engine, const BatchExportJob &job, const ExportOptions &options)
{
    // The camera's picture the matched colour fits against depends only on
    // the file: read beside the decode, it is ready when the export asks.
    engine.readCameraJpegAhead(job.key, job.recipe.toneMapper);
    {
        DecodedPicture decoded = engine.decodeForExport(job.key);
        engine.load(decoded, job.source);
    }
    engine.exportTo(job.recipe, job.key, job.target, options);
}

} // namespace

BatchReport run(const std::vector<BatchExportJob> &jobs, const ExportOptions &options, const AppData &folders,
                const DocumentEngineFactory &makeEngine, const std::atomic<bool> &stop,
                const std::function<void(int, int)> &progress)
{
    BatchReport report;
    report.total = int(jobs.size());
    if (!jobs.empty())
        report.firstTarget = jobs.front().target;

    // An engine that cannot be made fails every picture with its reason.
    std::unique_ptr<DocumentEngine> engine;
    QString engineError;
    try {
        engine = makeEngine(folders);
        if (!engine)
            engineError = QStringLiteral("no render engine could be made");
    } catch (const std::exception &e) {
        engineError = QString::fromUtf8(e.what());
    }

    for (const BatchExportJob &job : jobs) {
        if (stop.load())
            break;
        QString error = job.error.isEmpty() ? engineError : job.error;
        if (engine && error.isEmpty()) {
            try {
                exportOne(*engine, job, options);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
                if (error.isEmpty())
                    error = QStringLiteral("an unexplained error");
            } catch (...) {
                error = QStringLiteral("an unexplained error");
            }
        }
        // The pictures go one after another: what one freed is given back
        // before the next, or the allocator's kept blocks add up over a batch.
        // After the last too: the process's end then has less to unmap, which
        // took it longer than the trim.
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        ++report.handled;
        if (!error.isEmpty())
            report.failures.append(QStringLiteral("%1: %2").arg(QFileInfo(job.source).fileName(), error));
        if (progress)
            progress(report.handled, report.total);
    }

    engine.reset();
    return report;
}

QString progressText(int handled, int total)
{
    if (handled >= total)
        return {};
    return QStringLiteral("Exporting %1 of %2…").arg(handled + 1).arg(total);
}

QString endStatus(const BatchReport &report)
{
    if (report.handled < report.total)
        return QStringLiteral("Export stopped after %1 of %2").arg(report.handled).arg(report.total);
    // Only written pictures count as exported.
    if (report.written() < report.total)
        return QStringLiteral("Exported %1 of %2 pictures").arg(report.written()).arg(report.total);
    return QStringLiteral("Exported %1 pictures").arg(report.total);
}

QString endError(const BatchReport &report)
{
    if (report.failures.isEmpty())
        return {};
    return QStringLiteral("Some pictures could not be exported:\n") + report.failures.join(QLatin1Char('\n'));
}

} // namespace batchexport
