// The stills page: the canvas between the folders, develop and filmstrip
// docks, the fold buttons on the canvas's edges, and the page's wiring.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "io/QuickPreviewLimit.h"
#include "library/PictureInfo.h"
#include "platform/AppSettings.h"
#include "platform/ShellActions.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FilterBuilder.h"
#include "ui/library/FolderPanel.h"
#include "ui/mainwindow/ShowInOrvik.h"
#include "ui/mainwindow/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The widgets that take Tab inside `parts`, in the window's focus order.
QList<QWidget *> tabStopsIn(QWidget *window, const QList<QWidget *> &parts)
{
    QList<QWidget *> stops;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) &&
            std::any_of(parts.begin(), parts.end(),
                        [w](const QWidget *part) { return part == w || part->isAncestorOf(w); }))
            stops.append(w);
    return stops;
}

// The Sync Settings question for `files`, given the settings of `source`:
// the picture open in Edit (`open`), when it takes them, takes them as a
// step that Undo reaches; the others' files are written.
QString syncQuestion(const QStringList &files, const QString &source, const QString &open)
{
    const qsizetype n = files.size() - (files.contains(source) ? 1 : 0);
    const QString others =
        n == 1 ? QStringLiteral("the 1 other picture") : QStringLiteral("the %1 other pictures").arg(n);
    const bool openTakes = open != source && files.contains(open);
    const QString undo = !openTakes ? QStringLiteral("Undo does not reach them")
                         : n == 1   ? QStringLiteral("it is the picture open in Edit: Undo takes them back")
                                    : QStringLiteral("Undo reaches only %1, the picture open in Edit")
                                        .arg(QFileInfo(open).fileName());
    return QStringLiteral("Put this picture's settings on %1 chosen? Each keeps its own crop, masks and "
                          "gradients; its other settings are replaced (%2).")
        .arg(others, undo);
}

} // namespace

QWidget *MainWindow::buildStills()
{
    // The panels are built inside their docks: a finished panel moved into
    // the window has the style sheet applied to all its widgets again. A
    // widget takes its place in the keyboard's focus order when it enters
    // the window, so the folders come first, then the develop panel, the
    // strip and the page, as a person tabs through them.
    canvas = new Canvas(*document);
    foldersDock = makeDock(this, QStringLiteral("Folders"), "foldersDock");
    developDock = makeDock(this, QStringLiteral("Develop"), "developDock");
    filmstripDock = makeDock(this, QStringLiteral("Filmstrip"), "filmstripDock");
    folderPanel = new FolderPanel(foldersDock);
    developPane = new QWidget(developDock);
    Inspector::Progress inspectorProgress;
    if (progress)
        inspectorProgress = [this](double f, const char *text) { progress(0.53 * f, text); };
    inspector = new Inspector(*document, developPane, inspectorProgress);
    filmstrip = new Filmstrip(filmstripDock);
    if (progress)
        progress(0.73, "filmstrip and folders");

    auto *developLayout = new QVBoxLayout(developPane);
    developLayout->setContentsMargins(0, 0, 0, 0);
    developLayout->setSpacing(0);
    // The edit-mode header, then the panel top (tabs, search, mask tools),
    // then the panel itself, which takes the height that is left.
    developLayout->addWidget(inspector->header);
    developLayout->addWidget(inspector->collectionsWidget);
    developLayout->addWidget(inspector, 1);
    // The header and the panel top, made with the panel, entered the window
    // after it: Tab reaches them before the panel, as they stand above it.
    const QList<QWidget *> folderStops = tabStopsIn(this, {folderPanel});
    if (!folderStops.isEmpty()) {
        QWidget *previous = folderStops.last();
        for (QWidget *stop : tabStopsIn(this, {inspector->header, inspector->collectionsWidget})) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }

    placeDock(this, foldersDock, folderPanel, Qt::LeftDockWidgetArea);
    placeDock(this, developDock, developPane, Qt::RightDockWidgetArea);
    // The strip's header bar asks for more width than the canvas column
    // leaves; the docks beside it keep their set widths and the strip takes
    // what remains, down to its own minimum.
    filmstrip->setMinimumWidth(filmstrip->minimumSizeHint().width());
    filmstrip->setSizePolicy(QSizePolicy::Ignored, filmstrip->sizePolicy().verticalPolicy());
    placeDock(this, filmstripDock, filmstrip, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    pages = new QStackedWidget(this);
    auto *page = new QWidget(pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    filterBuilder = new FilterBuilder(filmstrip, page);
    filterBuilder->hide();
    layout->addWidget(filterBuilder);
    viewStack = new QStackedWidget(page);
    viewStack->addWidget(canvas);
    gridView = filmstrip->makeGridView(viewStack);
    viewStack->addWidget(gridView);
    browseView = new BrowseView(filmstrip, viewStack);
    viewStack->addWidget(browseView);
    layout->addWidget(viewStack, 1);

    thumbnailTimer = new QTimer(this);
    thumbnailTimer->setSingleShot(true);
    thumbnailTimer->setInterval(400);
    printAheadTimer = new QTimer(this);
    printAheadTimer->setSingleShot(true);
    printAheadTimer->setInterval(300);
    connectStillsPage();

    const QString stripFolder = appSettings()->value(QStringLiteral("filmstripFolder"), QString()).toString();
    if (!stripFolder.isEmpty())
        filmstrip->setFolder(stripFolder);

    connect(filterBuilder, &FilterBuilder::changed, filmstrip, &Filmstrip::setFilters);
    connect(filterBuilder, &FilterBuilder::closeRequested, filterBuilder, &QWidget::hide);
    connect(filmstrip, &Filmstrip::filtersRequested, this, &MainWindow::toggleFilterBar);
    makeShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")), this, [this] { toggleFilterBar(); });
    return page;
}

void MainWindow::connectStillsPage()
{
    connect(browseView, &BrowseView::editRequested, this, [this] { setBrowsing(false, true); });
    connect(browseView, &BrowseView::rateRequested, this,
            [this](const QString &path) { showInOrvik(path, this); });
    connect(filmstrip, &Filmstrip::fullViewRequested, this, [this] { setGrid(false); });
    connect(filmstrip, &Filmstrip::orvikRequested, this,
            [this](const QString &path) { showInOrvik(path, this); });
    connect(filmstrip, &Filmstrip::deleteRequested, this, &MainWindow::deletePictures);
    connect(inspector, &Inspector::savePresetRequested, this, &MainWindow::savePresetDialog);
    connect(inspector, &Inspector::newPicturesRequested, this, &MainWindow::newPicturesDialog);
    connect(filmstripDock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        filmstrip->setGrid(floating);
        if (!floating) {
            filmstrip->setCollapsed(viewStack->currentIndex() == 1);
            return;
        }
        filmstrip->setCollapsed(false);
        QTimer::singleShot(0, this, [this] {
            if (filmstripDock->isFloating() && filmstripDock->height() < 320)
                filmstripDock->resize(std::max(filmstripDock->width(), 960), 680);
        });
    });
    connect(canvas, &Canvas::openRequested, this, &MainWindow::openDialog);
    connect(folderPanel, &FolderPanel::folderChosen, this, [this](const QString &folder) {
        filmstrip->setFolder(folder);
        if (!browsing && !document->shown() && document->currentFile().isEmpty() &&
            !filmstrip->shownFiles().isEmpty())
            document->open(filmstrip->shownFiles().first());
    });
    connect(filmstrip, &Filmstrip::folderChanged, folderPanel, &FolderPanel::showFolder);
    connect(folderPanel, &FolderPanel::collectionChosen, this, [this](const QString &id) {
        filmstrip->showCollection(id);
        if (!browsing && !document->shown() && document->currentFile().isEmpty() &&
            !filmstrip->shownFiles().isEmpty())
            document->open(filmstrip->shownFiles().first());
    });
    connect(filmstrip, &Filmstrip::collectionChanged, folderPanel, &FolderPanel::showCollection);
    connect(filmstrip, &Filmstrip::openRequested, this, [this](const QString &path) {
        document->open(path);
        if (browsing)
            setBrowsing(false, false);
    });
    connect(filmstrip, &Filmstrip::syncRequested, this, [this](const QStringList &files) {
        if (document->currentFile().isEmpty() || !document->pendingFile().isEmpty())
            return;
        // "This picture" is the one on screen: in Browse, the one shown there.
        const QString source = browsing ? filmstrip->browsedPicture() : document->currentFile();
        if (source.isEmpty())
            return;
        const auto answer = QMessageBox::question(this, QStringLiteral("Sync Settings"),
                                                  syncQuestion(files, source, document->currentFile()),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
        document->syncSettingsFrom(source, files);
        // Browse lets go of the old looks it holds; the new ones follow.
        browseView->forgetPictures(files);
    });
    connect(filmstrip, &Filmstrip::exportRequested, this, &MainWindow::exportPictures);
    connect(filmstrip, &Filmstrip::quickPreviewsRequested, this, &MainWindow::quickPreviews);
    connect(folderPanel, &FolderPanel::quickPreviewsRequested, this,
            [this](const QString &folder, bool build) {
                QStringList files;
                for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
                    if (thumbs::isPictureFile(entry.fileName()))
                        files.append(entry.absoluteFilePath());
                quickPreviews(files, build);
            });
    connect(filmstrip, &Filmstrip::hdrRequested, this, &MainWindow::hdrMergeDialog);
    connect(document, &Document::batchFinished, this, [this](const QString &folder, bool) {
        if (openFolderWhenBatchDone)
            openWithDefaultProgram(folder);
        openFolderWhenBatchDone = false;
    });
    connect(document, &Document::denoisedDngWritten, this, [this](const QString &path) {
        filmstrip->setFolder(filmstrip->folder());
        document->open(path);
        if (path == document->hdr().mergedPath)
            showHdrPanel();
    });
    connect(document, &Document::hdrPanelRequested, this, &MainWindow::showHdrPanel);
    connect(document, &Document::editsSaved, this, [this](const QString &path) {
        if (path != document->currentFile()) {
            // Written without opening it: its tile is no look of it now.
            filmstrip->markEditedUnseen(path);
            return;
        }
        filmstrip->markEdited(path);
        // Saved on the way to another picture, the image may already be the
        // next picture's stand-in: only a render of this one is its look.
        if (imageIsTheNewLook())
            filmstrip->setEditedThumbnail(path, document->image());
    });
    connect(document, &Document::lookRendered, this, [this](const QString &path, const QImage &image) {
        filmstrip->setEditedThumbnail(path, image);
        browseView->takeLook(path, image);
    });
    connect(thumbnailTimer, &QTimer::timeout, this, &MainWindow::editedThumbnail);
    connect(document, &Document::imageChanged, thumbnailTimer, qOverload<>(&QTimer::start));
    connect(printAheadTimer, &QTimer::timeout, this, &MainWindow::printAhead);
    connect(document, &Document::imageChanged, printAheadTimer, qOverload<>(&QTimer::start));
}

QToolButton *MainWindow::makeFoldButton(const QString &toolTip, QAction *action)
{
    auto *button = new QToolButton(canvas);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(40,40,40,190); color: #d0d0d0; border: 1px solid #4a4a4a; "
        "border-radius: "
        "4px; font-size: 11px; }QToolButton:hover { background: rgba(70,70,70,230); color: white; }"));
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    button->show();
    return button;
}

void MainWindow::placeFoldButtons()
{
    if (!canvas || !foldButtons[0])
        return;
    const int w = canvas->width(), h = canvas->height();
    foldButtons[0]->setText(foldersShown ? QStringLiteral("\u25C2") : QStringLiteral("\u25B8"));
    foldButtons[0]->setGeometry(0, h / 2 - 24, 14, 48);
    foldButtons[1]->setText(toolsShown ? QStringLiteral("\u25B8") : QStringLiteral("\u25C2"));
    foldButtons[1]->setGeometry(w - 14, h / 2 - 24, 14, 48);
    foldButtons[2]->setText(filmstripShown ? QStringLiteral("\u25BE") : QStringLiteral("\u25B4"));
    foldButtons[2]->setGeometry(w / 2 - 24, h - 14, 48, 14);
    for (QToolButton *button : foldButtons)
        button->raise();
}

void MainWindow::applyPanelVisibility()
{
    const bool stills = mode == 0;
    const std::pair<QDockWidget *, bool> wanted[] = {
        {foldersDock, stills && foldersShown},
        {developDock, stills && toolsShown && !browsing},
        {filmstripDock, stills && filmstripShown},
    };
    for (const auto &[dock, visible] : wanted) {
        if (!dock)
            continue;
        if (!visible && dock->isVisible()) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && dock->isAncestorOf(focus)) {
                QWidget *view = viewStack->currentIndex() == 1 ? static_cast<QWidget *>(gridView)
                                : browsing                     ? static_cast<QWidget *>(browseView)
                                                               : static_cast<QWidget *>(canvas);
                view->setFocus(Qt::OtherFocusReason);
            }
        }
        dock->setVisible(visible);
    }
    if (foldersAction) {
        foldersAction->setChecked(foldersShown);
        developAction->setChecked(toolsShown);
        filmstripAction->setChecked(filmstripShown);
    }
    placeFoldButtons();
}

void MainWindow::openFolderDialog()
{
    showStills();
    foldersShown = true;
    filmstripShown = true;
    appSettings()->setValue(QStringLiteral("filmstripShown"), true);
    appSettings()->setValue(QStringLiteral("foldersShown"), true);
    applyPanelVisibility();
    folderPanel->pinFolderDialog();
}

void MainWindow::toggleFilterBar()
{
    filterBuilder->setVisible(!filterBuilder->isVisible());
    if (filterBuilder->isVisible() && filterBuilder->ruleCount() == 0)
        filterBuilder->addRule();
}

bool MainWindow::imageIsTheNewLook() const
{
    // A kept preview stands in for a render: it is no new look of the
    // picture; nor is a tool's view of it (the red of the mask overlay).
    // Between a switch and the new picture's first render, image() is still
    // the last picture's; and while a render of a new look is under way (a
    // step taken behind Browse, say), it is the old look.
    return !document->croppingNow() && !document->decodingNow() && !document->renderBusy() &&
           !document->renderRepeatAsked() && document->imageShowsTheLookOf(document->currentFile());
}

void MainWindow::editedThumbnail()
{
    if (!imageIsTheNewLook())
        return;
    filmstrip->setEditedThumbnail(document->currentFile(), document->image());
    // Browse, over the Edit page, shows the open picture's look as it is now.
    browseView->takeLook(document->currentFile(), document->image());
}

void MainWindow::printAhead()
{
    static QString lastAsked;
    if (document->currentFile().isEmpty() || document->decodingNow() || document->keptPreviewShownNow())
        return;
    const QString a = QFileInfo(document->currentFile()).absoluteFilePath();
    if (a == lastAsked)
        return;
    lastAsked = a;
    const QStringList shown = filmstrip->shownFiles();
    const qsizetype i = shown.indexOf(a);
    if (i < 0)
        return;
    QList<QString> neighbours;
    if (i + 1 < shown.size())
        neighbours.append(shown[i + 1]);
    if (i > 0)
        neighbours.append(shown[i - 1]);
    document->printAhead(neighbours);
}

void MainWindow::quickPreviews(const QStringList &files, bool build)
{
    if (build) {
        document->buildQuickPreviews(files);
        return;
    }
    const int n = deletePreviewsOf(files);
    document->setNotice(
        QStringLiteral("Deleted %1 quick preview%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == canvas && event->type() == QEvent::Resize)
        placeFoldButtons();
    return QMainWindow::eventFilter(watched, event);
}
