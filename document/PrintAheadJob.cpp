#include "document/PrintAheadJob.h"

#include "io/KeptPreview.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace printahead {

bool isPlainImageName(const QString &path)
{
    DecodeKey key;
    key.path = path;
    return isPlainImageFile(key);
}

} // namespace printahead

PrintAheadJob::PrintAheadJob(Inputs inputs) : in(std::move(inputs)) {}

bool PrintAheadJob::current() const
{
    return in.generation->load() == in.queuedGeneration;
}

// Every render request and picture open moves the last edit time on, every
// detail render the last detail time: either restarts the wait. A newer
// request ends it.
bool PrintAheadJob::waitForCalm() const
{
    for (;;) {
        const std::int64_t last =
            std::max(in.lastEditTime->load(), in.lastDetailTime ? in.lastDetailTime->load() : 0);
        if (QDateTime::currentMSecsSinceEpoch() - last > in.calm.stillMs - 1)
            return true;
        QThread::msleep(in.calm.pollMs);
        if (!current())
            return false;
    }
}

void PrintAheadJob::run()
{
    if (!current() || !waitForCalm())
        return;
    try {
        renderAndKeep();
    } catch (...) {
        // Print-ahead reports nothing: a picture that fails here fails again,
        // with its message, when the user opens it.
    }
}

void PrintAheadJob::renderAndKeep()
{
    // The engine is made, used and destroyed on this thread.
    const std::unique_ptr<DocumentEngine> engine = in.makeEngine(in.folders);
    if (!engine)
        return;
    int number = 0;
    {
        DecodedPicture decoded = engine->decode(in.key);
        number = engine->load(decoded, in.key.path).number;
    } // the decode is freed before the render
    if (!current())
        return;

    const std::optional<RenderResult> result =
        engine->render(in.look.recipe, number, false, std::nullopt, 0, QByteArray(), false);
    if (result && !result->image.isNull() && current()) {
        try {
            writeKeptPreview(result->image, in.keptPath, in.keptKey, false);
        } catch (const std::exception &) {
            // A failed write leaves the folder as it was; the picture renders
            // when it is opened.
        }
    }
    if (qEnvironmentVariableIsSet("HALVEX_TIMING"))
        std::fprintf(stderr, "printed ahead: %s\n",
                     QFileInfo(in.key.path).fileName().toLocal8Bit().constData());
}
