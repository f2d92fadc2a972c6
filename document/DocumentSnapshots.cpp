// Snapshots of the open picture's look, kept in its edits file, and the sync
// of its settings into the edits files of other pictures, whose new looks
// are then rendered in the background. Every write goes
// through the edits file's save file; a failed one is reported and the file
// before it stays whole.

#include "document/Document.h"

#include "document/InstalledLooks.h"
#include "film/FilmSwitch.h"
#include "platform/Jobs.h"
#include "recipe/EditsFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

QStringList Document::snapshotNames() const
{
    if (currentPath.isEmpty())
        return {};
    return ::snapshotNames(currentPath);
}

void Document::takeSnapshot(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (currentPath.isEmpty() || trimmed.isEmpty())
        return;
    try {
        addSnapshot(currentPath, look, trimmed, look);
        savedLook = look;
        noEditsFile.erase(currentPath);
        statusText = QStringLiteral("Snapshot “%1” taken").arg(trimmed);
        emit editsSaved(currentPath);
    } catch (const std::exception &x) {
        errorText = QString::fromUtf8(x.what());
    }
    announce(Area::Look);
}

void Document::restoreSnapshot(const QString &name)
{
    if (currentPath.isEmpty())
        return;
    const std::optional<Look> found = loadSnapshot(currentPath, name);
    if (!found)
        return;
    // Unlike a pasted look, a snapshot brings its own masks, gradients and crop.
    // Like any whole look put on, it takes the route choosing its film gives.
    Look kept = *found;
    kept.recipe = withChosenFilmRoute(kept.recipe, *filmPack);
    history->perform("Restore Snapshot", [this, &kept] { installWholeLook(kept); });
    statusText = QStringLiteral("Snapshot “%1” put back").arg(name);
    announce(Area::Look);
}

void Document::deleteSnapshot(const QString &name)
{
    if (currentPath.isEmpty())
        return;
    try {
        removeSnapshot(currentPath, look, name);
        savedLook = look;
    } catch (const std::exception &x) {
        errorText = QString::fromUtf8(x.what());
    }
    announce(Area::Look);
}

void Document::syncSettings(const QStringList &paths)
{
    syncSettingsFrom(currentPath, paths);
}

void Document::syncSettingsFrom(const QString &source, const QStringList &paths)
{
    saveEdits(false);
    // A preset hover preview is never synced: the real look is.
    const Look sourceLook = source == currentPath ? (hoverPreviewActive ? heldLook : look) : lookFor(source);
    QStringList written;
    for (const QString &path : paths) {
        if (path.isEmpty() || path == source)
            continue;
        if (path == currentPath) {
            endHoverPreview();
            history->perform("Sync Settings", [this, &sourceLook] { applyLookKeepingLocal(sourceLook); });
            saveEdits(false);
            continue;
        }
        const Look own = lookFor(path);
        // Every picture keeps its own local work and crop, as with a paste,
        // and is left as it is when its edits file would then leave out
        // what it does not now.
        const Look synced = installedlooks::keepingLocalWork(sourceLook, own);
        if (const std::vector<std::string> cuts = installedlooks::newCuts(synced, own); !cuts.empty()) {
            errorText = QFileInfo(path).fileName() + QStringLiteral(" is not synced. ") + notDoneLine(cuts);
            continue;
        }
        try {
            ::saveEdits(path, synced);
            lookCache[path] = synced;
            boundRememberedPictures(path);
            noEditsFile.erase(path);
            emit editsSaved(path);
            written.append(path);
        } catch (const std::exception &x) {
            errorText = QString::fromUtf8(x.what());
        }
    }
    const int count = int(paths.size()) - (!source.isEmpty() && paths.contains(source) ? 1 : 0);
    statusText = QStringLiteral("Settings synced to %1 pictures").arg(count);
    announce(everyArea);
    renderLooksOf(written);
}

void Document::renderLooksOf(const QStringList &paths)
{
    std::vector<std::pair<DecodeKey, Look>> work;
    for (const QString &path : paths)
        if (QFileInfo::exists(path))
            work.emplace_back(decodeKeyFor(path), lookFor(path));
    if (work.empty())
        return;
    // One engine of its own, on the global pool, as print-ahead renders.
    QPointer<Document> guard(this);
    jobs::start([guard, work = std::move(work), folders = appData, make = engineFactory] {
        const std::unique_ptr<DocumentEngine> engine = make(folders);
        if (!engine)
            return;
        for (const auto &[key, l] : work) {
            QImage image;
            try {
                int number = 0;
                {
                    DecodedPicture decoded = engine->decode(key);
                    number = engine->load(decoded, key.path).number;
                }
                const std::optional<RenderResult> result =
                    engine->render(l.recipe, number, false, std::nullopt, 0, QByteArray(), false);
                if (result)
                    image = result->image;
            } catch (const std::exception &e) {
                // It shows its new look once it is opened.
                qWarning("The new look of %s was not rendered: %s", qPrintable(key.path), e.what());
                continue;
            }
            if (image.isNull())
                continue;
            QMetaObject::invokeMethod(
                qApp,
                [guard, path = key.path, l, image] {
                    // Only while the picture still has that look, and is not the open one.
                    if (guard && path != guard->currentPath && guard->lookFor(path) == l)
                        emit guard->lookRendered(path, image);
                },
                Qt::QueuedConnection);
        }
    });
}
