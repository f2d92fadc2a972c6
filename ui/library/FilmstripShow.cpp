// The filmstrip's road from a folder to the shown list: listing, the
// subfolder task, the rebuild of the candidates and the background pass.
#include "library/FactsDatabase.h"
#include "library/FolderListing.h"
#include "library/ShownList.h"
#include "library/StripCandidates.h"
#include "library/ThumbnailModel.h"
#include "library/collections/Store.h"
#include "platform/AppSettings.h"
#include "platform/Jobs.h"
#include "platform/LoweredThread.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/StripStepping.h"
#include "ui/library/StripView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <tuple>

namespace {

// The phases of one folder change on standard error, when asked for.
class FolderTiming {
public:
    FolderTiming(const QString &folder, bool subfolders)
        : on(qEnvironmentVariableIsSet("HALVEX_FOLDER_TIMING"))
    {
        if (!on)
            return;
        std::fprintf(stderr, "  setFolder %s (subfolders %d)\n", folder.toLocal8Bit().constData(),
                     subfolders ? 1 : 0);
        std::fflush(stderr);
        clock.start();
    }
    void phase(const char *name)
    {
        if (!on)
            return;
        std::fprintf(stderr, "  setFolder %-14s %lld ms\n", name, static_cast<long long>(clock.restart()));
        std::fflush(stderr);
    }

private:
    bool on;
    QElapsedTimer clock;
};

// The strip's background work (listing, facts, freeing) as a task of the
// global pool that runs on a lowered thread: at full priority its threads
// took the only core from the GUI thread for tens of milliseconds (the
// no-stall goal while subfolders arrive, on one core).
template <typename Work> void startLowered(Work &&work)
{
    jobs::start([work = std::forward<Work>(work)]() mutable { lowered::run(work); });
}

// Frees a large value in the background: freeing 20,000 facts on the GUI
// thread stalls it for milliseconds.
template <typename T> void dropInBackground(T &&value)
{
    // The value itself goes in the lowered thread, not a copy of the task.
    auto held = std::make_shared<std::optional<std::decay_t<T>>>(std::forward<T>(value));
    startLowered([held] { held->reset(); });
}

// A non-empty head of the list.
bool startsWith(const QStringList &list, const QStringList &head)
{
    return !head.isEmpty() && list.size() >= head.size() &&
           std::equal(head.begin(), head.end(), list.begin());
}

} // namespace

void Filmstrip::setFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return;
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const bool fresh = absolute != folder_ || !collectionId_.isEmpty();
    if (!collectionId_.isEmpty()) {
        collectionId_.clear();
        emit collectionChanged(QString());
    }
    FolderTiming timing(absolute, subfolders_);
    folder_ = absolute;
    // Each write is synced to disk on this thread: none when the folder is
    // the stored one (as at start-up).
    if (appSettings()->value("filmstripFolder").toString() != folder_)
        appSettings()->setValue("filmstripFolder", folder_);
    timing.phase("setting");
    QStringList files = thumbs::listPictures(folder_);
    timing.phase("listed");
    thumbs::naturalSort(files, folder_);
    timing.phase("sorted");
    listedFiles_ = files;
    const int generation = nextLoadGeneration();
    showFiles(fresh);
    timing.phase("shown");
    emit folderChanged(folder_);
    timing.phase("announced");
    listSubfolders(generation);
}

int Filmstrip::nextLoadGeneration()
{
    if (!loadGeneration_)
        loadGeneration_ = std::make_shared<std::atomic<int>>(0);
    subfoldersPending_ = subfolders_ && collectionId_.isEmpty();
    return ++*loadGeneration_;
}

bool Filmstrip::relistFolder()
{
    if (folder_.isEmpty() || !collectionId_.isEmpty() || !QFileInfo(folder_).isDir())
        return false;
    QStringList files = thumbs::listPictures(folder_);
    thumbs::naturalSort(files, folder_);
    listedFiles_ = files;
    const int generation = nextLoadGeneration();
    showFiles(false);
    listSubfolders(generation);
    return true;
}

void Filmstrip::listSubfolders(int generation)
{
    if (!subfolders_)
        return;
    QPointer<Filmstrip> guard(this);
    startLowered([guard, root = folder_, counter = loadGeneration_, generation] {
        QStringList found;
        thumbs::listSubfolderPictures(root, 1, found, *counter, generation);
        if (counter->load() != generation)
            return;
        thumbs::naturalSort(found, root);
        QMetaObject::invokeMethod(
            qApp,
            [guard, found, generation] {
                if (guard)
                    guard->subfoldersListed(found, generation);
            },
            Qt::QueuedConnection);
    });
}

void Filmstrip::showCollection(const QString &id)
{
    const collections::Collection *shown = collections::find(id);
    if (!shown || shown->kind == 0)
        return;
    const bool same = id == collectionId_;
    collectionId_ = id;
    QStringList files;
    for (const QString &file : shown->files) {
        const QFileInfo info(file);
        if (info.exists())
            files.append(info.absoluteFilePath());
    }
    if (!loadGeneration_)
        loadGeneration_ = std::make_shared<std::atomic<int>>(0);
    ++*loadGeneration_;
    subfoldersPending_ = false;
    listedFiles_ = files;
    showFiles(!same);
    if (!same)
        emit collectionChanged(id);
    if (!notifierHooked_) {
        notifierHooked_ = true;
        connect(collections::notifier(), &collections::Notifier::changed, this, [this] {
            if (collectionId_.isEmpty())
                return;
            if (collections::find(collectionId_)) {
                showCollection(collectionId_);
                return;
            }
            collectionId_.clear();
            emit collectionChanged(QString());
            listedFiles_.clear();
            showFiles(true);
        });
    }
}

void Filmstrip::refreshFacts()
{
    if (!model_->paths().isEmpty())
        rereadRatings(model_->paths());
}

void Filmstrip::subfoldersListed(const QStringList &files, int generation)
{
    if (!loadGeneration_ || loadGeneration_->load() != generation)
        return;
    subfoldersPending_ = false;
    if (files.isEmpty()) {
        updateStatus();
        return;
    }
    listedFiles_ += files;
    showFiles(false);
}

void Filmstrip::chooseFolder()
{
    const QString start =
        !folder_.isEmpty() ? folder_ : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a folder of pictures"), start);
    if (chosen.isEmpty())
        return;
    const QString before = QFileInfo(currentPath_).absolutePath();
    setFolder(chosen);
    if (QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()) == before && !currentPath_.isEmpty())
        return;
    if (!model_->paths().isEmpty())
        emit openRequested(model_->paths().first());
}

QStringList Filmstrip::shownPaths() const
{
    return model_->paths();
}

void Filmstrip::showFiles(bool fresh)
{
    const int scroll = stripView_->horizontalScrollBar()->value();
    const QStringList candidates = thumbs::candidateList(listedFiles_, kind_, stacks_);
    thumbs::StripFilters filters{filterQueries_, searchText_, stars_, label_};
    const bool filtering = filters.active();
    appendTarget_.clear();
    switch (thumbs::whileFiltering(filtering, fresh, lastShownSource_, sourceKey())) {
    case thumbs::WhileFiltering::KeepShown:
        break;
    case thumbs::WhileFiltering::ShowNothing:
        model_->setPaths({});
        break;
    case thumbs::WhileFiltering::ShowCandidates:
        if (!fresh && startsWith(candidates, model_->paths())) {
            // The usual arrival of the subfolders' pictures: rows added
            // after the shown ones, so the views keep their selection.
            appendTarget_ = candidates;
            break;
        }
        model_->setPaths(candidates);
        model_->setEditedPaths({});
        break;
    }
    lastShownSource_ = sourceKey();
    filterPending_ = filtering;
    ++showSerial_;

    thumbs::FactsPassJob job;
    job.serial = showSerial_;
    job.candidates = candidates;
    job.order = order_;
    job.stars = stars_;
    job.label = label_;
    job.searchText = searchText_;
    job.filterQueries = filterQueries_;
    job.filterAny = filterAny_;
    job.facts = facts_;
    job.stamps = stamps_;
    // Whether the caches cover every candidate is looked up on the pool.
    const bool cachesUsable = cachesValid_ && ((order_ != 3 && order_ != 4) || caches_.captureTimesRead);
    if (cachesUsable)
        job.cached = caches_;
    editedSincePass_.clear();

    QPointer<Filmstrip> guard(this);
    startLowered([guard, job, cachesUsable, alive = alive_]() mutable {
        job.complete = cachesUsable;
        for (int i = 0; job.complete && i < job.candidates.size(); ++i)
            job.complete = job.cached.pictureInfos.contains(job.candidates[i]);
        if (!job.complete)
            job.cached = {};
        auto progress = [guard, serial = job.serial](int done, int total) {
            QMetaObject::invokeMethod(
                qApp,
                [guard, serial, done, total] {
                    if (guard && guard->showSerial_ == serial)
                        guard->showReadingProgress(done, total);
                },
                Qt::QueuedConnection);
        };
        thumbs::FactsPassResult result = thumbs::runFactsPass(
            job, [alive] { return alive->load(); }, progress);
        QMetaObject::invokeMethod(
            qApp,
            [guard, result = std::move(result)]() mutable {
                if (guard)
                    guard->applyPassResult(std::move(result));
            },
            Qt::QueuedConnection);
    });

    if (appendTarget_.isEmpty())
        finishShown(fresh, scroll);
    else
        appendShown(showSerial_);
}

void Filmstrip::appendShown(int serial)
{
    // A piece of 2,000 rows keeps the GUI thread under a millisecond per
    // event: 18,000 at once held it for several (the no-stall goal while
    // subfolders arrive).
    constexpr int piece = 2000;
    const qsizetype from = model_->paths().size();
    model_->appendPaths(appendTarget_.mid(from, piece));
    if (from + piece < appendTarget_.size()) {
        QPointer<Filmstrip> guard(this);
        QTimer::singleShot(0, this, [guard, serial] {
            if (guard && guard->showSerial_ == serial && !guard->appendTarget_.isEmpty())
                guard->appendShown(serial);
        });
        return;
    }
    appendTarget_.clear();
    // The current row stays; a current picture among the added ones is selected.
    const QString current = browsing_ ? browsedPath_ : currentPath_;
    if (stripView_->currentIndex().data(thumbs::ThumbnailModel::PathRole).toString() != current)
        selectPath(current);
    keepBrowsedPicture();
    updateStatus();
}

void Filmstrip::finishShown(bool fresh, int scroll)
{
    stripView_->horizontalScrollBar()->setValue(fresh ? 0 : scroll);
    // A filtered list kept on screen while its pass runs keeps its selection.
    const QString current = browsing_ ? browsedPath_ : currentPath_;
    if (fresh || stripView_->currentIndex().data(thumbs::ThumbnailModel::PathRole).toString() != current)
        selectPath(current);
    keepBrowsedPicture();
    updateStatus();
}

void Filmstrip::applyPassResult(thumbs::FactsPassResult result)
{
    takeFacts(result.knownFacts, result.facts, result.newFacts);
    if (result.serial != showSerial_) {
        dropInBackground(std::move(result));
        return;
    }
    for (const QString &path : std::as_const(editedSincePass_))
        result.caches.edited.insert(path);
    std::swap(caches_, result.caches);
    caches_.captureTimesRead = result.order == 3 || result.order == 4;
    stamps_.insert(result.stamps);
    // What the views held of the file before under these names goes too.
    for (const QString &path : std::as_const(result.replaced))
        model_->forgetThumbnail(path);
    if (!result.replaced.isEmpty())
        emit filesReplaced(result.replaced);
    cachesValid_ = true;
    updateFiltersButton();
    filterPending_ = false;
    QPointer<Filmstrip> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->loadMissingFacts();
    });

    thumbs::PassFilters filters;
    filters.searching = !result.searchWords.isEmpty();
    filters.searchMatches = result.searchMatches;
    filters.hasRules = result.hasRules;
    filters.ruleMatches = result.ruleMatches;
    filters.stars = result.stars;
    filters.label = result.label;
    filters.order = result.order;
    const thumbs::PassFacts passFacts{caches_.edited, caches_.ratings, caches_.captureTimes};
    const QStringList shown = thumbs::shownList(result.candidates, filters, passFacts);
    if (shown == (appendTarget_.isEmpty() ? model_->paths() : appendTarget_)) {
        // Shown already, or on its way in.
    } else if (startsWith(shown, model_->paths())) {
        // Pictures only added after the shown ones, as when the subfolders
        // arrive while a filter is on: rows go in after the shown ones, so
        // the views keep their selection and scroll.
        const bool appending = !appendTarget_.isEmpty();
        appendTarget_ = shown;
        if (!appending)
            appendShown(showSerial_);
    } else {
        appendTarget_.clear();
        model_->setPaths(shown);
        finishShown(true, 0);
    }
    model_->setEditedPaths(caches_.edited);
    model_->setRatings(caches_.ratings);
    dropInBackground(std::move(result));
}

void Filmstrip::takeFacts(const QHash<QString, library::Facts> &known, QHash<QString, library::Facts> &merged,
                          const QHash<QString, library::Facts> &added)
{
    if (added.isEmpty())
        return;
    if (facts_.isSharedWith(known)) {
        // Unchanged since the work began: the merged copy made there is whole.
        facts_.swap(merged);
        return;
    }
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        facts_.insert(it.key(), it.value());
}

void Filmstrip::loadMissingFacts()
{
    if (factsRequested_)
        return;
    factsRequested_ = true;
    // The search for what is missing runs on the pool too: 20,000 look-ups.
    QPointer<Filmstrip> guard(this);
    startLowered([guard, paths = model_->paths(), known = facts_] {
        QStringList missing;
        for (const QString &path : paths)
            if (!known.contains(path))
                missing.append(path);
        QHash<QString, library::Facts> loaded, merged = known;
        if (!missing.isEmpty()) {
            loaded = library::loadFacts(missing);
            merged.insert(loaded);
        }
        QMetaObject::invokeMethod(
            qApp,
            [guard, known, merged, loaded]() mutable {
                if (!guard)
                    return;
                guard->factsRequested_ = false;
                guard->takeFacts(known, merged, loaded);
                dropInBackground(std::make_tuple(std::move(known), std::move(merged), std::move(loaded)));
            },
            Qt::QueuedConnection);
    });
}

void Filmstrip::selectPath(const QString &path)
{
    const int row = path.isEmpty() ? -1 : int(model_->paths().indexOf(path));
    selecting_ = true;
    QItemSelectionModel *selection = stripView_->selectionModel();
    if (row < 0) {
        selection->clearSelection();
    } else {
        const QModelIndex index = model_->index(row);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        stripView_->scrollTo(index);
    }
    selecting_ = false;
}

void Filmstrip::keepBrowsedPicture()
{
    if (!browsing_)
        return;
    if (!browsedPath_.isEmpty() && model_->paths().contains(browsedPath_))
        return;
    if (!browsedPath_.isEmpty() && subfoldersPending() && strip::isInsideFolder(folder_, browsedPath_))
        return;
    browseTo(model_->paths().isEmpty() ? QString() : model_->paths().first());
}
