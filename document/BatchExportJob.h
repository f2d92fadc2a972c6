#pragma once
// The batch export's own thread: one engine for the whole batch, each picture
// decoded, loaded and exported in turn, a failing picture costing only its
// own file. The texts the Document shows for a batch live here too.

#include "document/DocumentEngine.h"
#include "engine/model/ExportOptions.h"
#include "platform/AppData.h"
#include "raw/DecodeKey.h"
#include "recipe/Recipe.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// One picture of a batch, taken when the batch starts.
struct BatchExportJob {
    QString source;
    QString target;
    Recipe recipe;
    DecodeKey key;
    QString error; // set when the picture fails before it is tried (its edits cannot be read)
};

// What a batch reports at its end.
struct BatchReport {
    int handled = 0; // pictures tried, failures included
    int total = 0;
    QStringList failures; // "file name: reason", in the order tried
    QString firstTarget;

    int written() const { return handled - int(failures.size()); }
};

namespace batchexport {

// Runs the batch on the calling thread with an engine of its own, made by
// makeEngine from folders and destroyed before it returns. stop is read
// before each picture; progress(handled, total) follows every picture.
BatchReport run(const std::vector<BatchExportJob> &jobs, const ExportOptions &options, const AppData &folders,
                const DocumentEngineFactory &makeEngine, const std::atomic<bool> &stop,
                const std::function<void(int handled, int total)> &progress);

// The status line while the picture after `handled` is exported; empty once
// every picture was handled.
QString progressText(int handled, int total);
// The status line and the error text at the end; the error text is empty when
// every picture was written.
QString endStatus(const BatchReport &report);
QString endError(const BatchReport &report);

} // namespace batchexport
