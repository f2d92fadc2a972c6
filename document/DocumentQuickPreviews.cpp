// The quick-preview batch: which pictures need a quick preview is decided
// here on the GUI thread; the batches run in QuickPreviewRuns.

#include "document/Document.h"
#include "document/PrintAheadJob.h"
#include "document/QuickPreviewBatch.h"
#include "document/QuickPreviewRuns.h"

#include "io/QuickPreview.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <memory>
#include <utility>

void Document::buildQuickPreviews(const QList<QString> &files)
{
    // A running batch is cancelled; this request runs once it has ended and
    // then builds only what is still missing.
    if (quickPreviews->againAfterRunning([this, files] { buildQuickPreviews(files); }))
        return;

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
    quickPreviews->start(std::move(keys));
}

bool Document::quickPreviewBatchRunning() const
{
    return quickPreviews->running();
}
