// The filmstrip's views, its current pictures and stepping through them.
#include "library/EditedThumbnails.h"
#include "library/PictureInfo.h"
#include "library/ThumbnailModel.h"
#include "platform/AppSettings.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/HeaderFit.h"
#include "ui/library/StripStepping.h"
#include "ui/library/StripView.h"
#include "ui/library/TileDelegate.h"
#include "ui/library/TilePainting.h"
#include "ui/library/ViewFilters.h"

#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// True while Shift or Ctrl is down, when a click builds a selection instead of choosing one
// picture. currentChanged and tileClicked both return early on it, so extending a selection
// neither opens nor browses to a picture.
bool extending()
{
    return QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
}

const char *viewStyle =
    "QListView { background: #1a1a1a; outline: none; }QScrollBar:horizontal { height: 8px; background: "
    "transparent; "
    "margin: 0 6px 2px 6px; }QScrollBar::handle:horizontal { background: #4a4a4a; border-radius: 3px; "
    "min-width: "
    "40px; }QScrollBar::handle:horizontal:hover { background: #5a5a5a; }QScrollBar:vertical { width: 9px; "
    "background: transparent; margin: 6px 2px 6px 0; }QScrollBar::handle:vertical { background: #4a4a4a; "
    "border-radius: 3px; min-height: 40px; }QScrollBar::handle:vertical:hover { background: #5a5a5a; "
    "}QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }QScrollBar::add-page, "
    "QScrollBar::sub-page { background: transparent; }";

} // namespace

// ----- views

void Filmstrip::wireView(QListView *view)
{
    view->viewport()->installEventFilter(new KeepChoice(view));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Default for a view in strip form. A grid needs the opposite, so makeGridView sets its scroll
    // bar policies after calling wireView; set before, they would be overwritten here.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &pos) { showMenu(view, pos); });
    connect(view, &QAbstractItemView::clicked, this, &Filmstrip::tileClicked);
    view->setStyleSheet(viewStyle);
    // Only a StripView has these hooks; another QListView gets the common wiring above and nothing
    // more.
    if (auto *strip = dynamic_cast<StripView *>(view)) {
        strip->onZoomStep = [this](int step) { stepGridTile(step); };
        strip->onActivate = [this] { emit fullViewRequested(); };
        strip->onDeleteKey = [this](QKeyEvent *) { deleteKey(); };
    }
}

// The selection wins; with none, the browsed picture is taken in Browse and the current one
// otherwise. Only a request goes out from here: the list itself changes in removeFiles.
void Filmstrip::deleteKey()
{
    const QStringList selected = selectedPaths();
    if (!selected.isEmpty()) {
        emit deleteRequested(selected);
        return;
    }
    const QString one = browsing_ ? browsedPath_ : currentPath_;
    if (!one.isEmpty())
        emit deleteRequested({one});
}

// Turns the one strip view into a grid and back, keeping its model and selection. The views from
// makeGridView are separate and are not touched.
void Filmstrip::setGrid(bool grid)
{
    if (grid == grid_)
        return;
    grid_ = grid;
    stripView_->isGrid = grid;
    stripView_->setItemDelegate(grid ? gridDelegate_ : stripDelegate_);
    stripView_->setWrapping(grid);
    stripView_->setSpacing(grid ? 4 : 0);
    stripView_->setHorizontalScrollBarPolicy(grid ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    stripView_->setVerticalScrollBarPolicy(grid ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (grid) {
        // setFixedHeight in the other branch pins both the minimum and the maximum height, so both
        // have to be released for the grid to grow.
        stripView_->setMinimumHeight(0);
        stripView_->setMaximumHeight(16777215);
    } else {
        stripView_->setFixedHeight(tiles::stripTileSize.height() + 14);
    }
    // Lays the tiles out at once, so that the scroll below works with the new positions and not
    // those of the former layout.
    stripView_->doItemsLayout();
    if (stripView_->currentIndex().isValid())
        stripView_->scrollTo(stripView_->currentIndex(), QAbstractItemView::PositionAtCenter);
}

QListView *Filmstrip::makeGridView(QWidget *parent)
{
    auto *view = new StripView(parent);
    view->isGrid = true;
    view->setModel(model_);
    // setModel gave the view a selection model of its own. It is replaced by the strip's, so both
    // views share one selection and one current index, and then deleted here because
    // setSelectionModel does not delete the old one. The model must be set first: a selection
    // model has to belong to the model its view shows.
    QItemSelectionModel *own = view->selectionModel();
    view->setSelectionModel(stripView_->selectionModel());
    delete own;
    view->setItemDelegate(gridDelegate_);
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setMovement(QListView::Static);
    view->setResizeMode(QListView::Adjust);
    view->setUniformItemSizes(true);
    view->setSpacing(4);
    wireView(view);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->installEventFilter(new RateKeys(this));
    connect(view, &QAbstractItemView::doubleClicked, this, &Filmstrip::fullViewRequested);
    gridViews_.append(view);
    // The QPointer to a dying view is already null when destroyed is emitted, so removing the null
    // entries drops exactly the views that are gone.
    connect(view, &QObject::destroyed, this, [this] { gridViews_.removeAll(nullptr); });
    return view;
}

QSize Filmstrip::gridTileSize() const
{
    return gridDelegate_->tileSize();
}

// Each step asks for 24 pixels more or less width: from 160, a step of 2 asks for 208 and a step
// of -1 for 136. tiles::gridTileSize makes the final size, and its width is what gets stored. The
// delegate takes the size before updateTileScaler and layOutGrids, as the scaler reads it back
// from there.
void Filmstrip::stepGridTile(int step)
{
    const QSize size = tiles::gridTileSize(gridDelegate_->tileSize().width() + 24 * step);
    gridDelegate_->setTileSize(size);
    updateTileScaler();
    appSettings()->setValue("gridTile", size.width());
    layOutGrids();
}

void Filmstrip::updateTileScaler()
{
    // Thumbnails load scaled for both tile sizes at this screen's density.
    const QList<QSize> sizes{stripDelegate_->tileSize(), gridDelegate_->tileSize()};
    // The sizes and the ratio are copied into the scaler, so a later change of tile size has no
    // effect on it until this method runs again.
    const qreal ratio = devicePixelRatioF();
    model_->setScaler(
        [sizes, ratio](const QImage &image) { return tiles::scaledForTiles(image, sizes, ratio); });
}

void Filmstrip::layOutGrids()
{
    QList<QListView *> views;
    for (const QPointer<QListView> &view : std::as_const(gridViews_))
        if (view)
            views.append(view);
    // The strip view counts as a grid only while setGrid has switched it to one.
    if (grid_)
        views.append(stripView_);
    for (QListView *view : views) {
        // New tile sizes move every row, so the current picture is scrolled back into view after
        // the layout.
        view->doItemsLayout();
        if (view->currentIndex().isValid())
            view->scrollTo(view->currentIndex());
    }
}

// Collapsing caps the height at the first layout item plus 8 pixels; expanding lifts the cap
// again.
void Filmstrip::setCollapsed(bool collapsed)
{
    collapsed_ = collapsed;
    stripView_->setVisible(!collapsed);
    setMaximumHeight(collapsed ? layout()->itemAt(0)->sizeHint().height() + 8 : 16777215);
}

// ----- opening from the views

void Filmstrip::currentChanged(const QModelIndex &index)
{
    // selecting_ is set while selectPath, step and browseTo move the current index themselves.
    // Without this check their moves would come back here as if the user had chosen a picture.
    if (selecting_ || !index.isValid() || extending())
        return;
    const QString path = model_->paths().value(index.row());
    if (browsing_) {
        if (!path.isEmpty() && path != browsedPath_) {
            browsedPath_ = path;
            updateStatus();
            emit browsedTo(path);
        }
        return;
    }
    // Outside Browse the opening waits for the timer. Each further change replaces the path and
    // restarts the wait, so running quickly over several tiles opens only the last one.
    pendingOpen_ = path;
    openTimer_->start();
}

void Filmstrip::openTimerFired()
{
    // Checked again on firing, because the waiting picture may have become the current one in the
    // meantime.
    if (!browsing_ && !pendingOpen_.isEmpty() && pendingOpen_ != currentPath_)
        emit openRequested(pendingOpen_);
}

void Filmstrip::tileClicked(const QModelIndex &index)
{
    if (extending())
        return;
    const QString path = model_->paths().value(index.row());
    // The press has usually made the tile current already and started the timer through
    // currentChanged. The click opens the picture right away, so the timer is stopped to keep it
    // from asking a second time.
    openTimer_->stop();
    if (browsing_) {
        // A tile made current by a Ctrl-click, clicked again: the current
        // index stays, so only the click brings it to Browse.
        if (!path.isEmpty() && path != browsedPath_) {
            browsedPath_ = path;
            updateStatus();
            emit browsedTo(path);
        }
        return;
    }
    if (!path.isEmpty() && path != currentPath_)
        emit openRequested(path);
}

// ----- the current picture and stepping

void Filmstrip::setChooseFolderVisible(bool visible)
{
    headerFit_->setWanted(chooseFolderButton_, visible);
}

void Filmstrip::setCurrent(const QString &path)
{
    currentPath_ = QFileInfo(path).absoluteFilePath();
    // A picture below the folder counts as expected while the subfolders are still being listed.
    // With /a shown and /a/b/1.jpg opened early, the strip would otherwise leave /a for /a/b.
    const bool expected = listedFiles_.contains(currentPath_) ||
                          (subfoldersPending() && strip::isInsideFolder(folder_, currentPath_));
    // In Browse the selection belongs to browsedPath_, so the new current picture must not take it
    // over.
    if (expected && browsing_) {
        updateStatus();
        return;
    }
    // A picture whose row has not arrived yet only clears the selection here; appendShown or
    // finishShown selects it once the list holds it. In the other case setFolder rebuilds the
    // list, which relies on currentPath_ being set already.
    if (expected)
        selectPath(currentPath_);
    else
        setFolder(QFileInfo(currentPath_).absolutePath());
    updateStatus();
}

void Filmstrip::step(int delta)
{
    const QStringList &shown = model_->paths();
    const QString current = browsing_ ? browsedPath_ : currentPath_;
    // -1 stands for no picture or one the filters hide; strip::stepTarget gets it as it is, and a
    // negative target means there is nowhere to go.
    const int from = current.isEmpty() ? -1 : int(shown.indexOf(current));
    const int target = strip::stepTarget(from, delta, int(shown.size()));
    if (target < 0)
        return;
    if (browsing_) {
        browseTo(shown[target]);
        return;
    }
    // currentChanged ignores this move, so the pending path and the timer are set by hand below.
    selecting_ = true;
    const QModelIndex index = model_->index(target);
    stripView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    stripView_->scrollTo(index);
    selecting_ = false;
    pendingOpen_ = shown[target];
    openTimer_->start();
}

void Filmstrip::stepToEnd(bool last)
{
    const QStringList &shown = model_->paths();
    if (shown.isEmpty())
        return;
    const QString current = browsing_ ? browsedPath_ : currentPath_;
    const int from = current.isEmpty() ? -1 : int(shown.indexOf(current));
    const int target = last ? int(shown.size()) - 1 : 0;
    // Expressed as a distance for step: with 10 pictures and the current one in row 3, the last is
    // 6 ahead and the first 3 back. A current picture that is not shown counts as row 0.
    step(target - std::max(from, 0));
}

// Selects and scrolls even when the path is already the browsed one, but announces only a change.
// An empty path, as keepBrowsedPicture passes for an empty list, clears the selection and is
// announced too.
void Filmstrip::browseTo(const QString &path)
{
    const int row = path.isEmpty() ? -1 : int(model_->paths().indexOf(path));
    selecting_ = true;
    if (row >= 0) {
        const QModelIndex index = model_->index(row);
        stripView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        stripView_->scrollTo(index);
        // Sharing a selection model does not share the scroll position, so each grid is scrolled
        // separately.
        for (const QPointer<QListView> &view : std::as_const(gridViews_))
            if (view)
                view->scrollTo(index);
    } else {
        stripView_->selectionModel()->clearSelection();
    }
    selecting_ = false;
    if (path == browsedPath_)
        return;
    browsedPath_ = path;
    updateStatus();
    emit browsedTo(path);
}

void Filmstrip::setBrowsing(bool on)
{
    if (on == browsing_)
        return;
    browsing_ = on;
    openTimer_->stop();
    // Emptied first, so that browseTo below sees a change and emits browsedTo even when Browse
    // starts on the current picture.
    browsedPath_ = QString();
    if (!on) {
        selectPath(currentPath_);
        updateStatus();
        return;
    }
    const QStringList &shown = model_->paths();
    const QString start = shown.contains(currentPath_) ? currentPath_ : shown.value(0);
    if (!start.isEmpty())
        browseTo(start);
}

QString Filmstrip::nextAfter(const QStringList &paths) const
{
    return strip::nextAfter(model_->paths(), paths);
}

void Filmstrip::removeFiles(const QStringList &paths)
{
    QSet<QString> gone;
    for (const QString &path : paths)
        gone.insert(QFileInfo(path).absoluteFilePath());
    const qsizetype before = listedFiles_.size();
    listedFiles_.removeIf(
        [&](const QString &listed) { return gone.contains(QFileInfo(listed).absoluteFilePath()); });
    if (listedFiles_.size() == before)
        return;
    if (!currentPath_.isNull() && gone.contains(currentPath_))
        currentPath_ = QString();
    bool moved = false;
    if (browsing_ && gone.contains(browsedPath_)) {
        // Asked before showFiles, while the model can still hold the removed pictures and so knows
        // what follows them.
        browsedPath_ = nextAfter(paths);
        moved = true;
    }
    showFiles(false);
    if (moved)
        emit browsedTo(browsedPath_);
    updateStatus();
}

void Filmstrip::markEdited(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    thumbs::markEdited(*model_, caches_.edited, absolute);
    // A facts pass already running replaces caches_ when it ends. applyPassResult adds these paths
    // to its result, so a mark made meanwhile is not lost; showFiles empties the set as it starts
    // a new pass.
    editedSincePass_.insert(absolute);
}

void Filmstrip::markEditedUnseen(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    thumbs::markEditedUnseen(*model_, caches_.edited, absolute);
    // Kept for the running pass just as in markEdited.
    editedSincePass_.insert(absolute);
}

// Passes on the picture only; the path is not added to editedSincePass_ here.
void Filmstrip::setEditedThumbnail(const QString &path, const QImage &image)
{
    thumbs::setEditedThumbnail(*model_, QFileInfo(path).absoluteFilePath(), image);
}
