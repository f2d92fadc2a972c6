// The filmstrip's road from a folder to the shown list: listing, the
// subfolder task, the rebuild of the candidates and the background pass.
#include "library/FactsDatabase.h"
#include "library/FolderListing.h"
#include "library/ShownList.h"
#include "library/StripCandidates.h"
#include "library/ThumbnailModel.h"
#include "library/collections/Store.h"
#include "platform/AppSettings.h"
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
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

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
    if (!loadGeneration_)
        loadGeneration_ = std::make_shared<std::atomic<int>>(0);
    const int generation = ++*loadGeneration_;
    subfoldersPending_ = subfolders_;
    showFiles(fresh);
    timing.phase("shown");
    emit folderChanged(folder_);
    timing.phase("announced");
    if (!subfolders_)
        return;
    QPointer<Filmstrip> guard(this);
    QThreadPool::globalInstance()->start([guard, root = folder_, counter = loadGeneration_, generation] {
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
    const QString chosen =
        QFileDialog::getExistingDirectory(window(), QStringLiteral("Choose Folder"), folder_);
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
    switch (thumbs::whileFiltering(filtering, fresh, lastShownSource_, sourceKey())) {
    case thumbs::WhileFiltering::KeepShown:
        break;
    case thumbs::WhileFiltering::ShowNothing:
        model_->setPaths({});
        break;
    case thumbs::WhileFiltering::ShowCandidates:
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
    bool complete = cachesValid_ && ((order_ != 3 && order_ != 4) || caches_.captureTimesRead);
    for (int i = 0; complete && i < candidates.size(); ++i)
        complete = caches_.pictureInfos.contains(candidates[i]);
    job.complete = complete;
    if (complete)
        job.cached = caches_;

    QPointer<Filmstrip> guard(this);
    QThreadPool::globalInstance()->start([guard, job, alive = alive_] {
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

    stripView_->horizontalScrollBar()->setValue(fresh ? 0 : scroll);
    selectPath(browsing_ ? browsedPath_ : currentPath_);
    keepBrowsedPicture();
    updateStatus();
}

void Filmstrip::applyPassResult(thumbs::FactsPassResult result)
{
    for (auto it = result.newFacts.cbegin(); it != result.newFacts.cend(); ++it)
        facts_.insert(it.key(), it.value());
    if (result.serial != showSerial_)
        return;
    caches_ = result.caches;
    caches_.captureTimesRead = result.order == 3 || result.order == 4;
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
    const thumbs::PassFacts passFacts{result.caches.edited, result.caches.ratings,
                                      result.caches.captureTimes};
    const QStringList shown = thumbs::shownList(result.candidates, filters, passFacts);
    if (shown != model_->paths()) {
        model_->setPaths(shown);
        stripView_->horizontalScrollBar()->setValue(0);
        selectPath(browsing_ ? browsedPath_ : currentPath_);
        keepBrowsedPicture();
        updateStatus();
    }
    model_->setEditedPaths(result.caches.edited);
    model_->setRatings(result.caches.ratings);
}

void Filmstrip::loadMissingFacts()
{
    if (factsRequested_)
        return;
    QStringList missing;
    for (const QString &path : model_->paths())
        if (!facts_.contains(path))
            missing.append(path);
    if (missing.isEmpty())
        return;
    factsRequested_ = true;
    QPointer<Filmstrip> guard(this);
    QThreadPool::globalInstance()->start([guard, missing] {
        QHash<QString, library::Facts> loaded = library::loadFacts(missing);
        QMetaObject::invokeMethod(
            qApp,
            [guard, loaded] {
                if (!guard)
                    return;
                guard->factsRequested_ = false;
                for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
                    guard->facts_.insert(it.key(), it.value());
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
    if (!browsedPath_.isEmpty() && subfoldersPending_ && strip::isInsideFolder(folder_, browsedPath_))
        return;
    browseTo(model_->paths().isEmpty() ? QString() : model_->paths().first());
}
