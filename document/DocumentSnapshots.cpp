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
    saveEdits(false);
    // A preset hover preview is never synced: the real look is.
    const Look source = hoverPreviewActive ? heldLook : look;
    for (const QString &path : paths) {
        if (path.isEmpty() || path == currentPath)
            continue;
        const Look own = lookFor(path);
        Look synced = source;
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
    const int count = int(paths.size()) - (!currentPath.isEmpty() && paths.contains(currentPath) ? 1 : 0);
    statusText = QStringLiteral("Settings synced to %1 pictures").arg(count);
    announce(everyArea);
}
