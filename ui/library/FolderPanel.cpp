/*
 * Lets the user choose a folder from a list of pins or a tree of the file system, and keeps both
 * highlighting the folder on show. User picks end in folderChosen; showFolder works the other way,
 * moving the highlight without emitting, and the syncing flag stops it from setting off a pick.
 * The file system model loads in the background, so followTimer repeats showFolder for some
 * seconds while rows still arrive. When the pointer is over the tree, its row is held in place
 * instead. Pins and the open state of both sections are kept in the settings.
 */
#include "ui/library/FolderPanel.h"

#include "platform/AppSettings.h"
#include "platform/ShellActions.h"
#include "ui/AskText.h"
#include "ui/OpenOrSay.h"
#include "ui/Theme.h"

#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Keys of the saved state. Renaming one loses what is stored under it: the pins would come back
// empty and the sections open.
const char *const kPinnedKey = "pinnedFolders";
const char *const kFoldersOpenKey = "folderPanel/foldersOpen";
const char *const kCollectionsOpenKey = "folderPanel/collectionsOpen";

// The button shuts and opens a section. Its checked state means shut, the reverse of what one
// might expect; setSectionOpen sets it together with the arrow. It has no parent until a layout
// takes it.
QToolButton *sectionHeader(const QString &title)
{
    auto *header = new QToolButton;
    header->setText(title.toUpper());
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setCheckable(true);
    header->setCursor(Qt::PointingHandCursor);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setFont(theme::captionFont());
    header->setStyleSheet(
        QStringLiteral("QToolButton { color: #e8e8e8; border: none; text-align: left; padding: "
                       "5px 2px; }QToolButton:hover { color: white; background: #2c2c2c; "
                       "border-radius: 4px; }"));
    return header;
}

QLabel *smallHeading(const QString &text)
{
    auto *label = new QLabel(text.toUpper());
    label->setFont(theme::captionFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::dimTextColor());
    label->setPalette(palette);
    return label;
}

// Gives a folder one spelling, so that pins, shownFolder and paths from the model can be compared
// as plain strings: "D:/Photos/../Music/" becomes "D:/Music". Empty stays empty, because
// absoluteFilePath is undefined for an empty path.
QString cleanAbsolute(const QString &folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

FolderPanel::FolderPanel(QWidget *parent) : QWidget(parent)
{
    setMinimumWidth(180);
    setMaximumWidth(560);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::panelColor());
    setPalette(palette);
    setAutoFillBackground(true);

    const QString listSheet =
        QStringLiteral(
            "QListView, QTreeView { background: transparent; border: none; outline: none; color: #d6d6d6; }"
            "QListView::item, QTreeView::item { padding: 3px 2px; border-radius: 4px; }"
            "QListView::item:hover, QTreeView::item:hover { background: #333; }"
            "QListView::item:selected, QTreeView::item:selected { background: %1; color: #181818; }"
            "QScrollBar:vertical { width: 8px; background: transparent; }"
            "QScrollBar::handle:vertical { background: #4a4a4a; border-radius: 3px; min-height: 30px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
            "QScrollBar:horizontal { height: 8px; background: transparent; }"
            "QScrollBar::handle:horizontal { background: #4a4a4a; border-radius: 3px; min-width: 30px; }")
            .arg(theme::accentColor().name());

    pinnedList = new QListWidget;
    folderTree = new QTreeView;
    collectionsTree = new QTreeWidget;
    // What the three views share. The custom policy makes them emit customContextMenuRequested,
    // which the menus depend on.
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(pinnedList), static_cast<QAbstractItemView *>(folderTree),
          static_cast<QAbstractItemView *>(collectionsTree)}) {
        view->setStyleSheet(listSheet);
        view->setFont(theme::bodyFont());
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 10);
    layout->setSpacing(2);
    foldersHeader = sectionHeader(QStringLiteral("Folders"));
    foldersBody = new QWidget;
    collectionsHeader = sectionHeader(QStringLiteral("Collections"));
    collectionsBody = new QWidget;
    auto *collectionsPlus = new QToolButton;
    auto *collectionsRow = new QHBoxLayout;
    collectionsRow->setSpacing(0);
    collectionsRow->addWidget(collectionsHeader, 1);
    collectionsRow->addWidget(collectionsPlus);
    layout->addWidget(foldersHeader);
    // Open sections share the spare height 3 to 2, so 500 spare pixels split into about 300 and
    // 200. A hidden body takes no part.
    layout->addWidget(foldersBody, 3);
    layout->addLayout(collectionsRow);
    layout->addWidget(collectionsBody, 2);
    // Must stay the last item: setSectionOpen finds it by position and gives it the spare height
    // when both sections are shut.
    layout->addStretch(0);

    auto *foldersLayout = new QVBoxLayout(foldersBody);
    foldersLayout->setContentsMargins(0, 2, 0, 6);
    foldersLayout->setSpacing(4);
    auto *pinnedRow = new QHBoxLayout;
    auto *pinPlus = new QToolButton;
    pinPlus->setText(QStringLiteral("+"));
    pinPlus->setCursor(Qt::PointingHandCursor);
    pinPlus->setToolTip(QStringLiteral("Pin a folder (Ctrl+Shift+O)"));
    pinPlus->setStyleSheet(
        QStringLiteral("QToolButton { color: #d8d8d8; border: none; font-size: 16px; padding: 0 "
                       "6px; }QToolButton:hover { color: white; background: #3a3a3a; "
                       "border-radius: 4px; }"));
    pinnedRow->addWidget(smallHeading(QStringLiteral("Pinned folders")));
    pinnedRow->addStretch();
    pinnedRow->addWidget(pinPlus);
    foldersLayout->addLayout(pinnedRow);
    foldersLayout->addWidget(pinnedList);
    foldersLayout->addSpacing(6);
    foldersLayout->addWidget(smallHeading(QStringLiteral("Folders & drives")));
    foldersLayout->addWidget(folderTree, 1);
    connect(pinPlus, &QToolButton::clicked, this, &FolderPanel::pinFolderDialog);

    model = new QFileSystemModel(this);
    // Folders and drives without files. Names that begin with a dot are hidden later, as rows are
    // inserted, since on Windows a name like .git does not make a folder hidden.
    model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model->setReadOnly(true);
    // The empty root path puts the top of the file system, on Windows the drives, at the top level
    // of the tree.
    model->setRootPath(QString());
    folderTree->setModel(model);
    for (int c = 1; c < model->columnCount(); ++c)
        folderTree->hideColumn(c);
    folderTree->setHeaderHidden(true);
    folderTree->setAnimated(false);
    folderTree->setIndentation(14);
    folderTree->setUniformRowHeights(true);
    folderTree->header()->setStretchLastSection(false);
    folderTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    folderTree->setTextElideMode(Qt::ElideRight);
    // With auto scroll on, the view would scroll to each new current row by itself, even under the
    // pointer. Off, that is left to showFolder.
    folderTree->setAutoScroll(false);
    // The single column is stretched to the view and long names are elided, so a sideways offset
    // would only cut off the left edge. Both connections push the bar back to 0; the inner
    // setValue emits 0 at most once more, which ends the loop.
    QScrollBar *horizontal = folderTree->horizontalScrollBar();
    connect(horizontal, &QScrollBar::valueChanged, this, [horizontal](int v) {
        if (v != 0)
            horizontal->setValue(0);
    });
    connect(horizontal, &QScrollBar::rangeChanged, this, [horizontal] { horizontal->setValue(0); });

    // Defaults of the modal questions: the standard dialogs.
    prompts.text = [this](const QString &title, const QString &label,
                          const QString &text) -> std::optional<QString> {
        // The flag decides, not the text, so an accepted empty answer stays distinct from a
        // cancelled one.
        bool ok = false;
        const QString answer = askText(this, title, label, text, &ok);
        return ok ? std::optional<QString>(answer) : std::nullopt;
    };
    prompts.confirm = [this](const QString &title, const QString &question) {
        return QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    prompts.tell = [this](bool warning, const QString &title, const QString &text) {
        if (warning)
            QMessageBox::warning(this, title, text, QMessageBox::Ok);
        else
            QMessageBox::information(this, title, text, QMessageBox::Ok);
    };
    prompts.folder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Pin a folder of pictures"), start,
                                                 QFileDialog::ShowDirsOnly);
    };
    // A clock that was never started counts as 0, since elapsed() is undefined for an invalid
    // QElapsedTimer.
    followElapsed = [this] { return followClock.isValid() ? followClock.elapsed() : 0; };

    AppSettings &settings = *appSettings();
    // setSectionOpen looks at both bodies and at the last layout item, so all of them must exist
    // before the first call.
    setSectionOpen(foldersBody, foldersHeader, settings.value(kFoldersOpenKey, true).toBool());
    setSectionOpen(collectionsBody, collectionsHeader, settings.value(kCollectionsOpenKey, true).toBool());
    // A checkable button toggles before it emits clicked, so isChecked() is already the new state.
    // Clicking an open section's header checks it, and open becomes false.
    connect(foldersHeader, &QToolButton::clicked, this, [this] {
        const bool open = !foldersHeader->isChecked();
        appSettings()->setValue(kFoldersOpenKey, open);
        setSectionOpen(foldersBody, foldersHeader, open);
    });
    connect(collectionsHeader, &QToolButton::clicked, this, [this] {
        const bool open = !collectionsHeader->isChecked();
        appSettings()->setValue(kCollectionsOpenKey, open);
        setSectionOpen(collectionsBody, collectionsHeader, open);
    });

    buildCollectionsSection(collectionsPlus);

    // Must come after setModel, which gives the view a new selection model; a connection to the
    // earlier one would hear nothing.
    connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentFolderChanged(current); });
    // showFolder does not emit, so the choice is reported here, once shownFolder already holds the
    // path. The hint row carries no path and is passed over.
    connect(pinnedList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString path = item->data(Qt::UserRole).toString();
        if (path.isEmpty())
            return;
        showFolder(path);
        emit folderChosen(path);
    });
    // Item views report the position in viewport coordinates, hence the mapping through the
    // viewport.
    connect(pinnedList, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QListWidgetItem *item = pinnedList->itemAt(at);
        if (!item || item->data(Qt::UserRole).toString().isEmpty())
            return;
        QMenu *menu = buildFolderMenu(item->data(Qt::UserRole).toString(), true);
        menu->exec(pinnedList->viewport()->mapToGlobal(at));
        // The menu is a child of the panel and would otherwise pile up there with each right
        // click.
        menu->deleteLater();
    });
    connect(folderTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = folderTree->indexAt(at);
        if (!index.isValid())
            return;
        QMenu *menu = buildFolderMenu(model->filePath(index), false);
        menu->exec(folderTree->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });

    // Gathers bursts of model changes: start() on a running timer begins the wait anew, so rows
    // arriving at 0, 20 and 40 ms lead to one showFolder at about 100 ms. The 60 ms hold until
    // showFolder sets a longer interval.
    followTimer = new QTimer(this);
    followTimer->setSingleShot(true);
    followTimer->setInterval(60);
    connect(followTimer, &QTimer::timeout, this, [this] {
        if (following)
            showFolder(shownFolder);
    });
    connect(model, &QFileSystemModel::directoryLoaded, this, [this] { followTimer->start(); });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                for (int row = first; row <= last; ++row)
                    if (model->fileName(model->index(row, 0, parent)).startsWith(QLatin1Char('.')))
                        folderTree->setRowHidden(row, parent, true);
                // Runs after the dot folders are hidden, so that just the rows that really show
                // count as a shift. With .git and Album inserted above the pointer, the tree makes
                // up for Album alone.
                keepAnchorInPlace();
                followTimer->start();
            });
    // Folders that appear or go beside the one under the pointer would move
    // it away just before a click lands: the tree scrolls to keep it where
    // the pointer found it.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { keepAnchorInPlace(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { keepAnchorInPlace(); });
    // A scroll of the user's (the wheel, the scroll bar) puts other rows under
    // the pointer; the tree's own scrolls as rows change do not count.
    connect(folderTree->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { QTimer::singleShot(0, this, [this] { anchorAtPointer(); }); });
    // Without tracking, mouse moves would arrive only while a button is held, and the pointer
    // position would go stale.
    folderTree->viewport()->setMouseTracking(true);
    // Mouse events of a scroll area go to its viewport, so the filter sits there and not on the
    // tree. The scroll bar is watched too, because using it must also end following.
    folderTree->viewport()->installEventFilter(this);
    folderTree->verticalScrollBar()->installEventFilter(this);

    // Filled directly rather than through pin(), which would write the settings back for each
    // entry.
    pinned = settings.value(kPinnedKey).toStringList();
    refillPinned();
}

FolderPanel::~FolderPanel() = default;

// Sets header, arrow and body together. It does not save anything; the click handlers do that.
// setChecked does not emit clicked, so no handler runs again.
void FolderPanel::setSectionOpen(QWidget *body, QToolButton *header, bool open)
{
    header->setChecked(!open);
    header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    body->setVisible(open);
    // isHidden() tells whether the body itself was hidden. isVisible() would also be false while
    // the panel is not on screen yet, as in the constructor.
    const bool bothShut = foldersBody->isHidden() && collectionsBody->isHidden();
    // With both sections shut nothing else would take the spare height, so the closing stretch
    // does, and the headers stay together at the top.
    layout->setStretch(layout->count() - 1, bothShut ? 1 : 0);
}

// Rebuilds the list from pinned. Earlier items are deleted, so no pointer to one may be kept, and
// the highlight is gone until the next showFolder.
void FolderPanel::refillPinned()
{
    pinnedList->clear();
    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    for (const QString &path : pinned) {
        // A drive root such as "C:/" has no file name, so the whole path is the label;
        // "D:/Photos/2024" shows as "2024".
        const QString name = QFileInfo(path).fileName();
        auto *item = new QListWidgetItem(folderIcon, name.isEmpty() ? QDir::toNativeSeparators(path) : name);
        // The click, the context menu and the highlight read the path from here, not from the
        // label.
        item->setData(Qt::UserRole, path);
        item->setToolTip(QDir::toNativeSeparators(path));
        pinnedList->addItem(item);
    }
    if (pinned.isEmpty()) {
        auto *hint = new QListWidgetItem(QStringLiteral("Click + to pin a folder"));
        hint->setFlags(Qt::NoItemFlags);
        hint->setForeground(theme::faintTextColor());
        pinnedList->addItem(hint);
    }
    // Between 1 and 8 rows of 26 pixels plus 4: no pins give 30 for the hint, 3 pins give 82, and
    // 12 pins give 212 with the rest reached by scrolling.
    const int rows = std::min<int>(std::max<int>(1, int(pinned.size())), 8);
    pinnedList->setFixedHeight(rows * 26 + 4);
}

// Stores the cleaned path, so "D:/Photos/" is not added beside "D:/Photos". Empty and already
// pinned folders change nothing. The folder is not shown or chosen by this.
void FolderPanel::pin(const QString &folder)
{
    const QString clean = cleanAbsolute(folder);
    if (clean.isEmpty() || pinned.contains(clean))
        return;
    pinned.append(clean);
    appSettings()->setValue(kPinnedKey, pinned);
    refillPinned();
}

// Compares the text as it is, without cleaning, so the path must be spelled as it was stored.
void FolderPanel::unpin(const QString &folder)
{
    pinned.removeAll(folder);
    appSettings()->setValue(kPinnedKey, pinned);
    refillPinned();
}

void FolderPanel::pinFolderDialog()
{
    const QString start = shownFolder.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                              : shownFolder;
    const QString folder = prompts.folder(start);
    if (folder.isEmpty())
        return;
    // An already pinned folder is left alone by pin(), yet still shown and chosen. The signal
    // carries the cleaned path, equal to the shownFolder just set.
    pin(folder);
    showFolder(folder);
    emit folderChosen(cleanAbsolute(folder));
}

// The caller runs and deletes the menu. The actions capture a copy of the path, since the row it
// came from may go while the menu is open.
QMenu *FolderPanel::buildFolderMenu(const QString &path, bool pinnedEntry)
{
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Open in Explorer"), this, [this, path] {
        if (!openWithDefaultProgram(path))
            sayNoFileManager(window(), QStringLiteral("Open in Explorer"), path);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Build Quick Previews"), this,
                    [this, path] { emit quickPreviewsRequested(path, true); });
    menu->addAction(QStringLiteral("Delete Quick Previews"), this,
                    [this, path] { emit quickPreviewsRequested(path, false); });
    menu->addSeparator();
    // A tree row whose folder is pinned offers Unpin too, so a folder can be unpinned from either
    // place.
    if (pinnedEntry || pinned.contains(path))
        menu->addAction(QStringLiteral("Unpin"), this, [this, path] { unpin(path); });
    else
        menu->addAction(QStringLiteral("Pin this folder"), this, [this, path] { pin(path); });
    return menu;
}

// Turns a new current row of the tree, by mouse or keyboard, into folderChosen. Changes made by
// showFolder are kept out by syncing.
void FolderPanel::onCurrentFolderChanged(const QModelIndex &index)
{
    if (syncing || !index.isValid())
        return;
    const QString path = model->filePath(index);
    // While a collection shows, the folder it replaced is chosen again.
    if (path.isEmpty() || (path == shownFolder && currentCollection.isEmpty()))
        return;
    // Set before the signal: a showFolder called in answer then finds the same folder, does not
    // start following, and leaves the tree from jumping to centre the row just picked.
    shownFolder = path;
    emit folderChosen(path);
}

// Moves the highlight in tree and pins to a folder and clears the one in the collections. It is
// called from outside and again by followTimer, so repeating it for the same folder must be
// harmless.
void FolderPanel::showFolder(const QString &folder)
{
    const QString clean = cleanAbsolute(folder);
    // Only a change of folder starts following and its clock. The timer's repeats pass the same
    // folder, so they cannot prolong it.
    if (clean != shownFolder) {
        following = true;
        followClock.restart();
    }
    shownFolder = clean;
    if (!currentCollection.isNull())
        currentCollection = QString();
    collectionsTree->clearSelection();
    collectionsTree->setCurrentItem(nullptr);

    const QModelIndex index = model->index(clean);
    // A path the model cannot resolve leaves tree and pins as they are. Following stays on, so
    // rows or directories loaded later bring another try.
    if (!index.isValid())
        return;
    // setCurrentIndex emits currentChanged before it returns; without the flag, showing a folder
    // would count as the user choosing it.
    syncing = true;
    if (folderTree->currentIndex() != index)
        folderTree->setCurrentIndex(index);
    // The rows stay where they are while the pointer is over them.
    if (!pointer)
        folderTree->scrollTo(index, following ? QAbstractItemView::PositionAtCenter
                                              : QAbstractItemView::EnsureVisible);
    syncing = false;

    // Rows loaded late push the folder out of place, so it is centred again every 250 ms until 8
    // seconds have passed: some 32 rounds if nothing else restarts the timer.
    if (followElapsed() > 8000) {
        following = false;
    } else if (following) {
        followTimer->setInterval(250);
        followTimer->start();
    }
    for (int i = 0; i < pinnedList->count(); ++i) {
        QListWidgetItem *item = pinnedList->item(i);
        item->setSelected(item->data(Qt::UserRole).toString() == clean);
    }
}

// Remembers the row under the pointer and its top. The persistent index keeps to that row as
// others come and go; over blank space it is invalid. After a user scroll this runs from a zero
// timer, because actionTriggered is emitted before the bar takes its new value.
void FolderPanel::anchorAtPointer()
{
    heldRow = pointer ? QPersistentModelIndex(folderTree->indexAt(*pointer)) : QPersistentModelIndex();
    if (heldRow.isValid())
        heldTop = folderTree->visualRect(heldRow).top();
}

void FolderPanel::keepAnchorInPlace()
{
    if (!pointer)
        return;
    if (!heldRow.isValid()) { // the folder pointed at went: hold the one there now
        anchorAtPointer();
        return;
    }
    // visualRect lays the changed tree out first.
    const QRect now = folderTree->visualRect(heldRow);
    // Positive when the row moved down. heldTop is not updated afterwards, so further changes are
    // still measured from where the pointer found the row.
    const int shift = now.top() - heldTop;
    // An empty rectangle means the row is not laid out, for example inside a collapsed branch, and
    // gives nothing to align to.
    if (shift == 0 || now.height() <= 0)
        return;
    QScrollBar *bar = folderTree->verticalScrollBar();
    // The bar counts rows or pixels, depending on the scroll mode. If two rows of 20 pixels appear
    // above, the shift is 40: the bar moves by 2 in the first case and by 40 in the second. One
    // height serves for all rows because they are uniform.
    const int step = folderTree->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? now.height() : 1;
    bar->setValue(bar->value() + shift / step);
}

// Watches without consuming: the base class returns false, so the views still get their events.
bool FolderPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == collectionsTree->viewport() && event->type() == QEvent::Resize)
        fitCollectionsHint();
    if (watched == folderTree->viewport()) {
        if (event->type() == QEvent::Enter) {
            pointer = static_cast<QEnterEvent *>(event)->position().toPoint();
            anchorAtPointer();
        } else if (event->type() == QEvent::MouseMove) {
            pointer = static_cast<QMouseEvent *>(event)->position().toPoint();
            anchorAtPointer();
        } else if (event->type() == QEvent::Leave) {
            // With no pointer, showFolder may scroll the tree again and keepAnchorInPlace does
            // nothing.
            pointer.reset();
            heldRow = QPersistentModelIndex();
        }
    }
    // A press or a wheel turn means the user has taken over; going on with centring would pull the
    // tree away from them.
    if ((watched == folderTree->viewport() || watched == folderTree->verticalScrollBar()) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel))
        following = false;
    return QWidget::eventFilter(watched, event);
}
