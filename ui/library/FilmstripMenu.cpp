// The filmstrip's picture menu, its rating keys and the re-reading of
// ratings and facts after a write.
#include "library/BatchRename.h"
#include "library/FactsDatabase.h"
#include "library/MetadataSaveJobs.h"
#include "library/PictureInfo.h"
#include "library/StripCandidates.h"
#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "library/collections/Store.h"
#include "platform/Jobs.h"
#include "platform/ShellActions.h"
#include "ui/AskText.h"
#include "ui/OpenOrSay.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/MetadataEditor.h"
#include "ui/library/RenameDialog.h"
#include "ui/library/StripView.h"
#include "ui/library/ValueTallies.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <algorithm>

// Gives the selection in row order, whatever order the tiles were clicked in. The other methods
// rely on this: the first path returned is the one rateKey takes its toggle from.
QStringList Filmstrip::selectedPaths() const
{
    QList<int> rows;
    // Qt promises no order for selectedIndexes(), so the rows are collected and sorted before they
    // are turned into paths.
    for (const QModelIndex &index : stripView_->selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    // Rows outside the model's path list are dropped, so the result can be shorter than the
    // selection.
    for (int row : rows)
        if (row >= 0 && row < model_->paths().size())
            paths.append(model_->paths()[row]);
    return paths;
}

// Decides which pictures an action works on. With A and B selected, targets(B) gives A and B,
// while targets(C) gives only C. An empty path stands for the browsed picture in browse mode;
// outside it, or with nothing browsed, the selection is returned, which may be empty.
QStringList Filmstrip::targets(const QString &path) const
{
    const QStringList selected = selectedPaths();
    const QString candidate = !path.isEmpty() ? path : browsing_ ? browsedPath_ : QString();
    if (!candidate.isEmpty() && !selected.contains(candidate))
        return {candidate};
    return selected;
}

xmp::RatingLabel Filmstrip::ratingLabelOf(const QString &path) const
{
    return model_->rating(path);
}

// True means the key was taken and a save was started, not that anything has been written yet.
// False means there was no picture to act on or the key has no meaning here, so the caller can
// still use it.
bool Filmstrip::rateKey(int key, const QString &path)
{
    QString field, value;
    const QStringList chosen = targets(path);
    if (chosen.isEmpty())
        return false;
    // The first target decides for all of them whether X or a label key sets or clears. If the
    // first picture already has the label, pressing its key clears the label on every target, also
    // on those with a different one.
    const xmp::RatingLabel first = ratingLabelOf(chosen.first());
    if (key >= Qt::Key_0 && key <= Qt::Key_5) {
        field = QStringLiteral("rating");
        // Key_3 gives 3 - 0 = "3"; Key_0 gives an empty value, which is how a field is cleared
        // here.
        value = key == Qt::Key_0 ? QString() : QString::number(key - Qt::Key_0);
    } else if (key == Qt::Key_X) {
        field = QStringLiteral("rating");
        value = first.rating == -1 ? QString() : QStringLiteral("-1");
    } else if (key >= Qt::Key_6 && key <= Qt::Key_9) {
        field = QStringLiteral("label");
        // Keys 6 to 9 become the indexes 0 to 3, so labelNames() must hold at least four names, in
        // the order of the keys.
        const QString name = xmp::labelNames()[key - Qt::Key_6];
        value = first.label.compare(name, Qt::CaseInsensitive) == 0 ? QString() : name;
    } else {
        return false;
    }
    QPointer<Filmstrip> guard(this);
    // The check for an empty list matters: rereadRatings takes an empty list to mean every listed
    // picture, so a save that wrote nothing would otherwise drop all the facts held.
    metadata::saveFieldToPictures(chosen, field, value, window(), [guard](const QStringList &written) {
        if (guard && !written.isEmpty())
            guard->rereadRatings(written);
    });
    return true;
}

// Works in two ways. An empty list drops what is held for the whole listing and shows the source
// again; a list of paths reads just those in a background job and puts the results into the model,
// the caches and facts_ afterwards.
void Filmstrip::rereadRatings(const QStringList &paths)
{
    if (paths.isEmpty()) {
        xmp::forgetRatingAndLabel(listedFiles_);
        thumbs::forgetCaptureTimes(listedFiles_);
        // Until facts_ is filled again, factsOf answers from library::factsFor.
        facts_.clear();
        cachesValid_ = false;
        // Files added to or taken from the folder since it was listed
        // count too.
        if (!relistFolder() && !sourceKey().isEmpty())
            showFiles(false);
        emit rereadAll();
        return;
    }
    // Forgotten before the job starts, so that its reads do not meet the values from before the
    // write.
    xmp::forgetRatingAndLabel(paths);
    thumbs::forgetCaptureTimes(paths);
    QPointer<Filmstrip> guard(this);
    // The job works on its own copies and only carries the guard along. The strip is touched
    // solely in the inner function, which is queued to the thread of qApp, where the guard can be
    // tested without the strip going away in between.
    jobs::start([guard, paths] {
        QHash<QString, xmp::RatingLabel> ratings;
        for (const QString &path : paths)
            ratings.insert(path, xmp::readRatingAndLabel(path));
        const QHash<QString, library::Facts> loaded = library::loadFacts(paths);
        QMetaObject::invokeMethod(
            qApp,
            [guard, ratings, loaded] {
                if (!guard)
                    return;
                for (auto it = ratings.cbegin(); it != ratings.cend(); ++it) {
                    guard->model_->setRating(it.key(), it.value());
                    // A picture with neither rating nor label is taken out of the cache instead of
                    // being stored as an empty entry, so clearing a rating also removes the old
                    // value.
                    if (it.value() == xmp::RatingLabel{})
                        guard->caches_.ratings.remove(it.key());
                    else
                        guard->caches_.ratings.insert(it.key(), it.value());
                }
                for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
                    guard->facts_.insert(it.key(), it.value());
                emit guard->factsChanged(loaded.keys());
                // New facts can change which pictures match the queries or the search text, so the
                // list is worked out again when either is in use.
                if (!guard->filterQueries_.isEmpty() || !guard->searchText_.isEmpty())
                    guard->showFiles(false);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// Gives the singular text as it is for a count of 0 or 1, and otherwise the plural text with the
// count put in place of %1.
QString many(const QString &one, const QString &several, qsizetype count)
{
    return count > 1 ? several.arg(count) : one;
}

// Walks the collection tree below parentId, with an empty id for the top. Entries of kind 1 become
// actions that add the paths, those of kind 0 become submenus filled by the same function, and
// other kinds are passed over. A submenu that ends up empty is shown disabled.
void fillCollections(QMenu *menu, const QString &parentId, const QStringList &paths)
{
    for (collections::Collection *entry : collections::children(parentId)) {
        if (entry->kind == 1) {
            // The action keeps the id and not the entry pointer, so it does not depend on the
            // entry still being there when it is chosen.
            const QString id = entry->id;
            menu->addAction(entry->name, [id, paths] { collections::addFiles(id, paths); });
        } else if (entry->kind == 0) {
            QMenu *sub = menu->addMenu(entry->name);
            fillCollections(sub, entry->id, paths);
            sub->setEnabled(!sub->isEmpty());
        }
    }
}

} // namespace

void Filmstrip::showMenu(QAbstractItemView *view, const QPoint &pos)
{
    const QModelIndex index = view->indexAt(pos);
    const QString path = index.isValid() ? model_->paths().value(index.row()) : QString();
    const QStringList selection = selectedPaths();
    // A click on a selected tile acts on the whole selection, a click on another tile on that tile
    // alone. Over empty space this holds one empty path, which is harmless only because chosen is
    // used solely where path is not empty.
    const QStringList chosen = selection.contains(path) ? selection : QStringList{path};
    const qsizetype n = chosen.size();
    QMenu menu(this);
    if (selection.size() > 1) {
        // The picture on screen gives the settings (in Browse, the one shown
        // there): it is not counted among those that take them.
        const QString source = browsing_ ? browsedPath_ : currentPath_;
        // With five pictures selected and the source among them, the text says 4, yet all five
        // paths are sent. The count cannot fall below 1, as at least two are selected here.
        const qsizetype takers = selection.size() - (selection.contains(source) ? 1 : 0);
        menu.addAction(takers == 1 ? QStringLiteral("Sync Settings to 1 Picture")
                                   : QStringLiteral("Sync Settings to %1 Pictures").arg(takers),
                       this, [this, selection] { emit syncRequested(selection); });
        menu.addAction(QStringLiteral("Export %1 Pictures…").arg(selection.size()), this,
                       [this, selection] { emit exportRequested(selection); });
        menu.addAction(QStringLiteral("Merge %1 Pictures to HDR…").arg(selection.size()), this,
                       [this, selection] { emit hdrRequested(selection); });
        menu.addSeparator();
    }
    if (!path.isEmpty()) {
        menu.addAction(QStringLiteral("Open"), this, [this, path] {
            if (path != currentPath_)
                emit openRequested(path);
        });
        const QString suffix = n > 1 ? QStringLiteral(" for %1 Pictures").arg(n) : QString();
        menu.addAction(QStringLiteral("Build Quick Previews") + suffix, this,
                       [this, chosen] { emit quickPreviewsRequested(chosen, true); });
        menu.addAction(QStringLiteral("Delete Quick Previews") + suffix, this,
                       [this, chosen] { emit quickPreviewsRequested(chosen, false); });
        menu.addSeparator();
        menu.addAction(QStringLiteral("Show in Explorer"), this, [this, path] {
            // The answer may come from the event loop, after the strip is gone.
            revealInExplorer(path, [strip = QPointer<QWidget>(this), path] {
                sayNoFileManager(strip ? strip->window() : nullptr, QStringLiteral("Show in Explorer"), path);
            });
        });
        menu.addAction(QStringLiteral("Copy Path"),
                       [path] { QApplication::clipboard()->setText(QDir::toNativeSeparators(path)); });
        menu.addAction(QStringLiteral("Show in ORVIK"), this, [this, path] { emit orvikRequested(path); });
        QMenu *add = menu.addMenu(
            many(QStringLiteral("Add to Collection"), QStringLiteral("Add %1 Pictures to Collection"), n));
        fillCollections(add, QString(), chosen);
        if (!add->isEmpty())
            add->addSeparator();
        add->addAction(QStringLiteral("New Collection…"), this, [this, chosen] {
            bool ok = false;
            const QString name =
                askText(window(), QStringLiteral("New Collection"), QStringLiteral("Name:"), QString(), &ok);
            if (!ok || name.trimmed().isEmpty())
                return;
            collections::addFiles(collections::add(name, 1, QString()), chosen);
        });
        // Removal is offered only while a collection of kind 1 is shown; the lookup may also find
        // nothing for the id.
        if (!collectionId_.isEmpty()) {
            const collections::Collection *shown = collections::find(collectionId_);
            if (shown && shown->kind == 1) {
                const QString id = shown->id;
                const QString text =
                    n > 1 ? QStringLiteral("Remove %1 Pictures from “%2”").arg(n).arg(shown->name)
                          : QStringLiteral("Remove from “%1”").arg(shown->name);
                menu.addAction(text, [id, chosen] { collections::removeFiles(id, chosen); });
            }
        }
        menu.addAction(many(QStringLiteral("Read Rating Again"),
                            QStringLiteral("Read Ratings Again for %1 Pictures"), n),
                       this, [this, chosen] { rereadRatings(chosen); });
        // Only the clicked path is passed, since editMetadata works out the same targets from the
        // selection itself.
        menu.addAction(
            many(QStringLiteral("Edit Metadata…"), QStringLiteral("Edit Metadata for %1 Pictures…"), n), this,
            [this, path] { editMetadata(path); });
        menu.addAction(many(QStringLiteral("Rename…"), QStringLiteral("Rename %1 Pictures…"), n), this,
                       [this, chosen] { renameFiles(chosen); });
        if (metadata::hasLastRename()) {
            menu.addAction(QStringLiteral("Undo Last Rename"), this, [this] {
                QStringList failures;
                const metadata::Renamed back = metadata::undoLastRename(&failures);
                // An undo can succeed for some files and fail for others, so the warning and the
                // new listing are decided separately.
                if (!failures.isEmpty())
                    QMessageBox::warning(window(), QStringLiteral("Undo Rename"),
                                         metadata::undoFailureText(failures));
                if (!back.isEmpty())
                    showSourceAgain();
            });
        }
        menu.addSeparator();
        QAction *remove = menu.addAction(
            many(QStringLiteral("Delete from Disk…"), QStringLiteral("Delete %1 Pictures from Disk…"), n),
            this, [this, chosen] { emit deleteRequested(chosen); });
        remove->setShortcut(QKeySequence::Delete);
        menu.addSeparator();
    }
    if (!folder_.isEmpty())
        menu.addAction(QStringLiteral("Open Folder in Explorer"), this, [this, folder = folder_] {
            if (!openWithDefaultProgram(folder))
                sayNoFileManager(window(), QStringLiteral("Open Folder in Explorer"), folder);
        });
    if (menu.actions().isEmpty())
        return;
    // exec() returns only once the menu is closed, which lets the menu live on the stack. The
    // position is in viewport coordinates, as indexAt expects, and so is mapped from the viewport,
    // not from the view.
    menu.exec(view->viewport()->mapToGlobal(pos));
}

library::Facts Filmstrip::factsOf(const QString &path) const
{
    const auto found = facts_.constFind(path);
    return found != facts_.cend() ? *found : library::factsFor(path);
}

QHash<QString, QStringList> Filmstrip::knownValues() const
{
    return tally::knownValues(facts_);
}

void Filmstrip::editMetadata(const QString &path)
{
    const QStringList chosen = targets(path);
    if (chosen.isEmpty())
        return;
    // open() returns at once, so the editor lives on the heap and deletes itself when closed. The
    // known values are those held at this moment; facts loaded later do not reach an open editor.
    auto *editor = new MetadataEditor(chosen, knownValues(), window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<Filmstrip> guard(this);
    connect(editor, &MetadataEditor::written, this, [guard](const QStringList &written) {
        if (guard && !written.isEmpty())
            guard->rereadRatings(written);
    });
    editor->open();
}

void Filmstrip::renameFiles(const QStringList &paths)
{
    QStringList rest = paths;
    // The message appears only if the open picture was among the paths. If it was the only one,
    // nothing is left and the method ends after the message.
    if (rest.removeAll(currentPath_) > 0 && !currentPath_.isEmpty())
        QMessageBox::information(
            window(), QStringLiteral("Rename"),
            QStringLiteral("The picture open for editing is left as it is. Open another first "
                           "to rename it."));
    if (rest.isEmpty())
        return;
    // A RAW shown with its camera JPEG stacked under it is renamed with it:
    // the pair keeps one name, as it shows as one picture.
    RenameCompanions companions;
    if (stacks_)
        for (const QString &path : rest) {
            if (!thumbs::rawSuffixes().contains(QFileInfo(path).suffix().toLower()))
                continue;
            // A JPEG that is itself in the list to rename is not taken as a companion, as it would
            // otherwise be renamed twice.
            const QSet<QString> key{thumbs::stackKey(path)};
            for (const QString &listed : listedFiles_)
                if (listed != path && !rest.contains(listed) && thumbs::isStackedJpeg(key, listed))
                    companions[path].append(listed);
        }
    // An empty result means that no file got a new name, so the listing is left alone.
    if (!renameDialog(rest, window(), companions).isEmpty())
        showSourceAgain();
}

void Filmstrip::showSourceAgain()
{
    // A collection shown stays shown, with its pictures under their new names.
    if (!collectionId_.isEmpty())
        showCollection(collectionId_);
    else
        setFolder(folder_);
}
