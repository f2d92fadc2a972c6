// Print-ahead: while the picture on screen sits still, the next picture the
// user is likely to open is planned in this Document's engine and rendered
// into its kept preview on the low-priority pool; the neighbours after it
// only get their sensor data read into the mosaic cache.

#include "document/Document.h"
#include "document/PrintAhead.h"
#include "document/PrintAheadJob.h"

#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "io/QuickPreview.h"

#include <QFileInfo>

void Document::setPrintAhead(bool on)
{
    ahead->setOn(on);
}

bool Document::waitForPrintAhead(int waitMs)
{
    return ahead->wait(waitMs);
}

void Document::printAhead(const QList<QString> &files)
{
    const std::int32_t request = ahead->restart();
    if (!ahead->on() || qEnvironmentVariableIsSet("HALVEX_NO_AHEAD"))
        return;

    bool printed = false;
    for (const QString &file : files) {
        if (file.isEmpty() || file == currentPath || printahead::isPlainImageName(file))
            continue;
        if (!printed) {
            printed = true;
            queuePrintAhead(file, request);
            continue;
        }
        DecodeOptions options;
        options.rawCameraDatabase = appData.camerasXml.toStdString();
        ahead->preload(file, options);
    }
}

void Document::planFullSizeAhead(const QString &file)
{
    if (qEnvironmentVariableIsSet("HALVEX_NO_AHEAD"))
        return;
    // The plan is most of a decode's work and needs neither the window nor
    // the compute device: made now, it is ready when the open's decode of
    // the same key asks for it (a key that differs by then plans again).
    // This serves the start-to-exit time of a command-line export. The
    // engine outlives the pool: the teardown stops print-ahead first.
    DecodeKey key = decodeKeyFor(file);
    key.previewSize = 0;
    ahead->plan(engine.get(), key);
}

void Document::queuePrintAhead(const QString &file, std::int32_t request)
{
    const DecodeKey key = decodeKeyFor(file);
    // The plan stays in this Document's engine, whose next decode of the
    // same key takes it.
    if (!quickPreviewValid(file, quickPreviewKey(key)))
        ahead->planWhenCalm(engine.get(), key, request);

    const Look l = lookFor(file);
    const QString keptPath = QFileInfo::exists(file) ? keptPreviewPath(file) : QString();
    if (keptPath.isEmpty())
        return;
    const QByteArray keptKey = keptPreviewKey(file, l);
    if (keptPreviewCurrent(keptPath, keptKey))
        return;
    if (qEnvironmentVariableIsSet("HALVEX_NO_PRINT_AHEAD"))
        return;

    PrintAheadJob::Inputs in;
    in.folders = appData;
    in.makeEngine = engineFactory;
    in.key = key;
    in.look = l;
    in.keptPath = keptPath;
    in.keptKey = keptKey;
    ahead->render(std::move(in), request);
}
