#include "document/QuickPreviewBatch.h"

#include "platform/Jobs.h"

#include <exception>
#include <memory>

namespace quickbatch {

Outcome run(const std::vector<DecodeKey> &keys, const AppData &folders,
            const DocumentEngineFactory &makeEngine, const std::atomic<bool> &cancel,
            const std::function<void(int, int)> &progress, int writesWaitMs)
{
    Outcome outcome;
    outcome.total = int(keys.size());
    {
        // An engine that cannot be made fails every picture.
        std::unique_ptr<DocumentEngine> engine;
        try {
            engine = makeEngine(folders);
        } catch (const std::exception &) {
        }
        for (const DecodeKey &key : keys) {
            if (cancel.load())
                break;
            bool ok = false;
            if (engine) {
                try {
                    engine->decode(key); // the engine keeps the quick preview it makes
                    ok = true;
                } catch (...) {
                }
            }
            if (!ok)
                ++outcome.failed;
            ++outcome.done;
            if (progress)
                progress(outcome.done, outcome.total);
        }
    }
    // The decodes queued their quick-preview writes there.
    jobs::waitForAll(writesWaitMs);
    return outcome;
}

QString nothingToDoText(int served)
{
    if (served == 0)
        return QStringLiteral("Quick previews: no RAWs there");
    return QStringLiteral("Quick previews: all %1 made already, or the pictures open in Film Edit")
        .arg(served);
}

QString startText(int total)
{
    return progressText(0, total);
}

QString progressText(int done, int total)
{
    return QStringLiteral("Building quick previews: %1 of %2…").arg(done).arg(total);
}

QString outcomeText(const Outcome &o)
{
    if (o.done < o.total)
        return QStringLiteral("Quick previews stopped after %1 of %2").arg(o.done).arg(o.total);
    const QString unread = o.failed > 0 ? QStringLiteral(" (%1 could not be read)").arg(o.failed) : QString();
    return QStringLiteral("Quick previews made for %1 pictures%2").arg(o.total - o.failed).arg(unread);
}

} // namespace quickbatch
