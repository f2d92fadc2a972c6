// Placeholder until the batch export lands: it refuses and says so, and
// never reports a picture written.

#include "document/Document.h"

void Document::exportBatch(const std::vector<std::pair<QString, QString>> &jobs, const ExportOptions &)
{
    if (batchRunning || jobs.empty())
        return;
    errorText = QStringLiteral("Batch export is not available in this build yet.");
    emit changed();
    emit batchFinished(QString(), false);
}

void Document::batchProgress(int, int) {}

void Document::batchEnded(int, const QStringList &, int, const QString &) {}
