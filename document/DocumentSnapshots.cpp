// Snapshots of the open picture's look, kept in its edits file, and the sync
// of its settings into the edits files of other pictures. Every write goes
// through the edits file's save file; a failed one is reported and the file
// before it stays whole.

#include "document/Document.h"

#include "film/FilmSwitch.h"
#include "recipe/EditsFile.h"

#include <algorithm>

QStringList Document::snapshotNames() const
{
    QStringList names;
    if (currentPath.isEmpty())
        return names;
    for (const Snapshot &s : loadSnapshots(currentPath))
        names << s.name;
    return names;
}

void Document::takeSnapshot(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (currentPath.isEmpty() || trimmed.isEmpty())
        return;
    try {
        std::vector<Snapshot> list = loadSnapshots(currentPath);
        std::erase_if(list, [&](const Snapshot &s) { return s.name == trimmed; });
        list.push_back(Snapshot{trimmed, look});
        saveSnapshots(currentPath, look, list);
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
    const std::vector<Snapshot> list = loadSnapshots(currentPath);
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Snapshot &s) { return s.name == name; });
    if (found == list.end())
        return;
    // Unlike a pasted look, a snapshot brings its own masks, gradients and crop.
    // Like any whole look put on, it takes the route choosing its film gives.
    Look kept = found->look;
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
        std::vector<Snapshot> list = loadSnapshots(currentPath);
        std::erase_if(list, [&](const Snapshot &s) { return s.name == name; });
        saveSnapshots(currentPath, look, list);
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
        Look synced = sourceLook;
        // Every picture keeps its own local work and crop, as with a paste.
        synced.recipe.exposureGradients = own.recipe.exposureGradients;
        synced.recipe.masks = own.recipe.masks;
        synced.recipe.frameGeometry = own.recipe.frameGeometry;
        synced.recipe.geometryActive = own.recipe.geometryActive;
        try {
            ::saveEdits(path, synced);
            lookCache[path] = synced;
            boundRememberedPictures(path);
            noEditsFile.erase(path);
            emit editsSaved(path);
        } catch (const std::exception &x) {
            errorText = QString::fromUtf8(x.what());
        }
    }
    const int count = int(paths.size()) - (!source.isEmpty() && paths.contains(source) ? 1 : 0);
    statusText = QStringLiteral("Settings synced to %1 pictures").arg(count);
    announce(everyArea);
}
