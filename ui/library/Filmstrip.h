#pragma once
// The panel under the editor that shows the pictures of one folder (with its
// subfolders) or of one collection as a row of tiles, with the header bar of
// its choices above. The same model and selection serve the grid page and
// the browse view. The strip keeps two current pictures: the one open for
// editing (setCurrent) and, in browse mode, the browsed one (browsedTo).

#include "library/Facts.h"
#include "library/FactsPass.h"
#include "library/RatingLabel.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

class HeaderFit;
class StatusLine;
class LoadingMark;
class QAbstractItemView;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;
class QToolButton;
class StripView;
class TileDelegate;
namespace thumbs {
class ThumbnailModel;
}

class Filmstrip : public QWidget {
    Q_OBJECT
public:
    explicit Filmstrip(QWidget *parent = nullptr);
    ~Filmstrip() override;

    QSize minimumSizeHint() const override;

    // What the window and the views read.
    QString folder() const { return folder_; }
    QString currentPath() const { return currentPath_; }
    QString browsedPath() const { return browsedPath_; }
    bool browsing() const { return browsing_; }
    const QStringList &listedFiles() const { return listedFiles_; }
    QStringList shownPaths() const;
    // The names the main window reads by.
    QStringList shownFiles() const { return shownPaths(); }
    QString browsedPicture() const { return browsedPath_; }
    bool gridNow() const { return grid_; }
    bool collapsedNow() const { return collapsed_; }
    thumbs::ThumbnailModel *model() const { return model_; }
    StripView *stripView() const { return stripView_; }
    bool filterPending() const { return filterPending_; }
    // Until the subfolders' pictures are listed and all in the model.
    bool subfoldersPending() const { return subfoldersPending_ || !appendTarget_.isEmpty(); }
    const QHash<QString, library::Facts> &facts() const { return facts_; }
    // The loaded facts of the picture, else the facts cache's.
    library::Facts factsOf(const QString &path) const;
    // Values already used in the loaded pictures, most used first, by metadata key.
    QHash<QString, QStringList> knownValues() const;
    void editMetadata(const QString &path);
    void renameFiles(const QStringList &paths);

    // The folder and the choices.
    void setFolder(const QString &folder);
    void showCollection(const QString &id);
    // Reads the shown pictures' ratings, labels and facts again in the background.
    void refreshFacts();
    void setKind(int kind);
    void setSubfolders(bool on);
    void setOrder(int order);
    void setRatingFilter(int stars, const QString &label);
    void setFilters(bool any, const QStringList &queries);
    void showFiles(bool fresh);
    QString sourceKey() const;
    void showReadingProgress(int done, int total);

    // The current picture, stepping and removal.
    void setChooseFolderVisible(bool visible);
    void setCurrent(const QString &path);
    void step(int delta);
    void stepToEnd(bool last);
    void browseTo(const QString &path);
    void setBrowsing(bool on);
    QString nextAfter(const QStringList &paths) const;
    void removeFiles(const QStringList &paths);
    void selectPath(const QString &path);
    void markEdited(const QString &path);
    // Edits written without a render of the picture (settings synced onto
    // it): marked, with no look kept until it is rendered.
    void markEditedUnseen(const QString &path);
    void setEditedThumbnail(const QString &path, const QImage &image);

    // The views.
    void setGrid(bool grid);
    QListView *makeGridView(QWidget *parent = nullptr);
    void stepGridTile(int step);
    void setCollapsed(bool collapsed);
    QSize gridTileSize() const;

    // Ratings, labels and the picture menu.
    bool rateKey(int key, const QString &path);
    QStringList selectedPaths() const;
    QStringList targets(const QString &path) const;
    xmp::RatingLabel ratingLabelOf(const QString &path) const;
    void rereadRatings(const QStringList &paths);
    void showMenu(QAbstractItemView *view, const QPoint &pos);

    void updateSortButton();
    void updateRatingButton();
    void updateFiltersButton();
    void updateStatus();
    void showSearchHint(const QString &hint);

    // Header texts, for the window's tests and tours.
    QString statusText() const;
    // The status as the header shows it, fitted to the label's width.
    QString shownStatusText() const;
    QLineEdit *searchBox() const { return searchBox_; }
    StatusLine *statusLine() const { return statusLabel_; }
    QString sortButtonText() const;
    QString ratingButtonText() const;
    QString filtersButtonText() const;
    LoadingMark *loadingMark() const { return loadingMark_; }
    HeaderFit *headerFit() const { return headerFit_; }

signals:
    void openRequested(const QString &path);
    void syncRequested(const QStringList &files);
    void exportRequested(const QStringList &files);
    void hdrRequested(const QStringList &files);
    void quickPreviewsRequested(const QStringList &files, bool build);
    void folderChanged(const QString &folder);
    void collectionChanged(const QString &id);
    void fullViewRequested();
    void filtersRequested();
    void factsChanged(const QStringList &paths);
    // Every listed picture's facts were forgotten to be read again.
    void rereadAll();
    void orvikRequested(const QString &path);
    void deleteRequested(const QStringList &files);
    void browsedTo(const QString &path);
    // Files now under names that another file had when last seen.
    void filesReplaced(const QStringList &paths);

private:
    void buildHeader();
    // The folder listed again (with its subfolders when shown); false when
    // a collection or no folder is shown.
    bool relistFolder();
    int nextLoadGeneration();
    void listSubfolders(int generation);
    void wireView(QListView *view);
    void currentChanged(const QModelIndex &index);
    void tileClicked(const QModelIndex &index);
    void openTimerFired();
    void deleteKey();
    void loadingTick();
    void keepBrowsedPicture();
    void loadMissingFacts();
    void startPass(bool filtering);
    void applyPassResult(thumbs::FactsPassResult result);
    // Adds facts loaded in the background to those the strip holds; `merged`
    // is `known` with `added`, and leaves with what it no longer needs.
    void takeFacts(const QHash<QString, library::Facts> &known, QHash<QString, library::Facts> &merged,
                   const QHash<QString, library::Facts> &added);
    void subfoldersListed(const QStringList &files, int generation);
    void appendShown(int serial);
    void finishShown(bool fresh, int scroll);
    void chooseFolder();
    // After a rename or its undo: the collection shown again, else the folder listed again.
    void showSourceAgain();
    void layOutGrids();
    void updateTileScaler();

    QString folder_;
    QString currentPath_;
    QString collectionId_;
    bool browsing_ = false;
    QString browsedPath_;
    thumbs::ThumbnailModel *model_ = nullptr;
    StripView *stripView_ = nullptr;
    TileDelegate *stripDelegate_ = nullptr;
    TileDelegate *gridDelegate_ = nullptr;
    QList<QPointer<QListView>> gridViews_;
    bool grid_ = false;
    bool collapsed_ = false;
    bool notifierHooked_ = false;
    StatusLine *statusLabel_ = nullptr;
    HeaderFit *headerFit_ = nullptr;
    LoadingMark *loadingMark_ = nullptr;
    int loadingTicks_ = 0;
    QToolButton *chooseFolderButton_ = nullptr;
    QStringList listedFiles_;
    int kind_ = 0;
    QButtonGroup *kindButtons_ = nullptr;
    QTimer *openTimer_ = nullptr;
    QString pendingOpen_;
    bool selecting_ = false;
    int showSerial_ = 0;
    bool subfolders_ = true;
    QToolButton *subfoldersButton_ = nullptr;
    int order_ = 0;
    QToolButton *sortButton_ = nullptr;
    QList<QAction *> sortActions_;
    int stars_ = 0;
    QString label_;
    QToolButton *starsButton_ = nullptr;
    QLineEdit *searchBox_ = nullptr;
    QTimer *searchTimer_ = nullptr;
    QString searchText_;
    QString searchHint_;
    QToolButton *filtersButton_ = nullptr;
    QStringList filterQueries_;
    bool filterAny_ = false;
    bool stacks_ = false;
    QString lastShownSource_;
    bool filterPending_ = false;
    thumbs::PictureCaches caches_;
    // Pictures marked edited since the running pass took its copy of the
    // caches: its result, made from that copy, keeps them marked.
    QSet<QString> editedSincePass_;
    bool cachesValid_ = false;
    bool factsRequested_ = false;
    QHash<QString, library::Facts> facts_;
    QHash<QString, thumbs::FileStamp> stamps_; // each file as the strip last saw it
    bool subfoldersPending_ = false;
    // The shown list while its rows go into the model piece by piece.
    QStringList appendTarget_;
    std::shared_ptr<std::atomic<int>> loadGeneration_;
    QTimer *statusTimer_ = nullptr;
    // Cleared when the strip goes, so that its passes stop early.
    std::shared_ptr<std::atomic<bool>> alive_;
};
