#pragma once
// Fetching a catalog model's files into the models folder: asking first,
// downloading to ".part" files, checking size and digest, unpacking
// archives. What the user sees goes through a front: dialogs in the window,
// standard error on the command line.

#include "ai/ModelCatalog.h"

#include <functional>

namespace aitools {

class DownloadFront {
public:
    virtual ~DownloadFront() = default;
    // The question before a download; true to go on.
    virtual bool ask(const QString &text) = 0;
    // The downloads start; label for their progress.
    virtual void started(const QString &label) = 0;
    // How to cancel the transfer under way; empty when none is.
    virtual void setCancel(const std::function<void()> &cancel) = 0;
    virtual void progress(int permille) = 0;
    virtual void finished() = 0;
    virtual void warn(const QString &text) = 0;
    // The model is missing and cannot be fetched: text names folder and the
    // files the user may put there themselves.
    virtual void cannotFetch(const QString &text, const QString &folder) = 0;
};

// The question's text for a model whose missing files weigh missingBytes.
QString downloadQuestion(const ModelInfo &model, qint64 missingBytes, const QString &folder);

// Makes sure every file of the catalog model id is below folder, fetching
// what is missing, then calls done with true when all are in place. The
// question and the checks that need no transfer come before this returns;
// transfers run on the caller's event loop, and front must live until done
// is called.
void fetchModel(const QString &id, DownloadFront &front, bool ask, const QList<ModelInfo> &catalog,
                const QString &folder, const std::function<void(bool)> &done);

} // namespace aitools
