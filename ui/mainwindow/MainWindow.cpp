/*
 * Puts the main window together and keeps it in step with the Document. The constructor builds
 * pages, menus, updater, toolbar and keys, connects the signals, and only then restores the saved
 * layout, which needs the docks in place. From then on Document changes arrive in documentChanged,
 * which updates titles, inspector and filmstrip, and a finished export arrives in exportFinished.
 * Timers armed at the end of construction start the feature slides or the walkthrough once the
 * window is up.
 */
#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "library/ThumbnailCache.h"
#include "motion/MotionDocument.h"
#include "net/Updater.h"
#include "platform/AppData.h"
#include "platform/AppSettings.h"
#include "platform/ShellActions.h"
#include "platform/TestSwitches.h"
#include "raw/DevelopedThumbnail.h"
#include "ui/ChangelogWindow.h"
#include "ui/UpdateDialogs.h"
#include "ui/canvas/Canvas.h"
#include "ui/dialogs/HdrPanel.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/NewPicturesDialog.h"
#include "ui/library/PresetsMenu.h"
#include "ui/library/SaveBoxes.h"
#include "ui/library/SavePresetDialog.h"
#include "ui/mainwindow/WindowParts.h"
#include "ui/tours/FeatureSlides.h"
#include "ui/tours/WalkthroughOverlay.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>

#include <algorithm>

namespace {

// Keeps an odd stored value in range: 900 for foldersWidth gives 560, and a text that is no number
// reads as 0 and gives the low end, 180.
int clampedSetting(const QString &key, int fallback, int low, int high)
{
    return std::clamp(appSettings()->value(key, fallback).toInt(), low, high);
}

} // namespace

MainWindow::MainWindow(Document &document, MotionDocument &motionDocument, QWidget *parent,
                       const Progress &progress)
    : QMainWindow(parent), document(&document), motionDocument(&motionDocument), progress(progress)
{
    setAcceptDrops(true);
    setMinimumSize(1080, 700);

    QWidget *stills = buildStills(); // makes the pages too, after the docks
    pages->addWidget(stills);
    if (this->progress)
        this->progress(0.81, "stills page");
    pages->addWidget(buildMotion());
    if (this->progress)
        this->progress(0.97, "motion page");
    setCentralWidget(pages);

    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    presetsMenu = menuBar()->addMenu(QStringLiteral("&Presets"));
    menus.append(presetsMenu);
    presets = new PresetsMenu(document, presetsMenu, this);
    connect(presets, &PresetsMenu::saveRequested, this, &MainWindow::savePresetDialog);
    connect(presets, &PresetsMenu::newPicturesRequested, this, &MainWindow::newPicturesDialog);
    // The order is forced: the updater takes the front, and the front's changelog needs the
    // updater's network access.
    updateFront = new updater::DialogFront(this);
    updater = new updater::Updater(updateFront, this);
    updateFront->showChangelog = updater::changelogFetcher(*updateFront, updater->networkAccess());
    // Metadata saves put their failures and their question about another
    // program's changes to the user from here on; a batch job, with no
    // window, only logs them.
    metadata::setSavePrompts(saveboxes::messageBoxes());
    // Tiles of RAW files without a preview of their own come from our RAW
    // road.
    thumbs::setRawDeveloper([folders = makeAppData()](const QString &path, int size) {
        return rawthumbs::developedThumbnail(path, size, folders.camerasXml, folders.appleColour);
    });
    buildHelpMenu();

    // The motion page's keys: made, and kept off while the window shows stills.
    videoShortcuts = {
        makeShortcut(QKeySequence(Qt::Key_Space), this, [this] { this->motionDocument->togglePlay(); }),
        makeShortcut(QKeySequence(Qt::Key_Left), this, [this] { this->motionDocument->stepFrames(-1); }),
        makeShortcut(QKeySequence(Qt::Key_Right), this, [this] { this->motionDocument->stepFrames(1); }),
    };
    for (QShortcut *key : videoShortcuts)
        key->setEnabled(false);
    buildToolbar();
    buildRatingKeys();
    buildPageNotice();

    const int surround = clampedSetting(QStringLiteral("canvasBackground"), 0, 0, 2);
    surroundGroup->button(surround)->setChecked(true);
    setSurround(surround);

    connect(&document, &Document::exportFinished, this, &MainWindow::exportFinished);
    documentchanges::follow(document, this, Document::everyArea, [this] { documentChanged(); });
    connect(&motionDocument, &MotionDocument::changed, this, &MainWindow::updateTitles);
    followDocumentMarks();

    showStills();

    foldersShown = appSettings()->value(QStringLiteral("foldersShown"), true).toBool();
    filmstripShown = appSettings()->value(QStringLiteral("filmstripShown"), true).toBool();
    toolsShown = appSettings()->value(QStringLiteral("toolsShown"), true).toBool();
    filmstrip->setChooseFolderVisible(false);
    // restoreState also brings back which docks were visible, so the panel visibility is applied
    // after it to have the last word.
    restoreWindowState();
    applyPanelVisibility();

    connect(&ratingsTimer, &QTimer::timeout, filmstrip, &Filmstrip::refreshFacts);
    applyRatingsRefresh();
    updater->scheduleAutomaticCheck();
    armStartTimers();
}

// Both are deleted by hand because Qt would delete child objects only in the base destructor, when
// this class's own members are already gone.
MainWindow::~MainWindow()
{
    // The link reads its view of the Document, an older child, until it goes.
    delete controlLink;
    // The docks' contents reach the Document while they go; take them down
    // before the members they read.
    delete pages;
}

void MainWindow::restoreWindowState()
{
    if (!restoreGeometry(appSettings()->value(QStringLiteral("windowGeometry")).toByteArray()))
        resize(1440, 900);
    // The 1 is a version mark: state saved under another number is refused, and the widths below
    // are used instead.
    const bool restored = restoreState(appSettings()->value(QStringLiteral("dockState")).toByteArray(), 1);

    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    // A floating dock whose title band is on no current screen, after a monitor was unplugged for
    // instance, could not be dragged back, so it is docked again.
    for (QDockWidget *dock : {foldersDock, developDock, filmstripDock})
        if (dock->isFloating() && !bandOnScreens(dockTitleBand(dock->frameGeometry()), screens))
            dock->setFloating(false);
    // Asked after the loop, which may just have docked the filmstrip.
    filmstrip->setGrid(filmstripDock->isFloating());

    if (!restored) {
        resizeDocks({foldersDock}, {clampedSetting(QStringLiteral("foldersWidth"), 250, 180, 560)},
                    Qt::Horizontal);
        // With no stored width the dock keeps its own; the fallback 0 is not used, because the key
        // is known to exist here.
        if (appSettings()->contains(QStringLiteral("toolsWidth")))
            resizeDocks({developDock}, {clampedSetting(QStringLiteral("toolsWidth"), 0, 300, 700)},
                        Qt::Horizontal);
    }
}

void MainWindow::armStartTimers()
{
    // The window may have been closed or hidden by the time this fires, hence the check. Slides
    // come first; the walkthrough starts only when there are none to show.
    if (!testswitches::scriptedKeys())
        QTimer::singleShot(1200, this, [this] {
            if (!isVisible())
                return;
            const bool welcome = features::atStart();
            const QList<features::Slide> slides = features::slidesToShow();
            if (!slides.isEmpty())
                showFeatures(slides, !welcome);
            else if (walkthrough::atStart())
                startWalkthrough();
        });
    if (testswitches::tourStep())
        QTimer::singleShot(1500, this, [this] { startWalkthrough(); });
    if (testswitches::hdrPanel()) {
        hdr::HdrAutoSettings values;
        values.exposure = 1.2;
        values.highlights = -85;
        values.shadows = 20;
        values.whites = 15;
        values.blacks = -5;
        values.contrast = 0;
        values.midHighlights = 0;
        values.highlightsRange = 50;
        values.edgeCleanup = 0;
        auto *panel = new HdrPanel(*document, values, canvas);
        panel->show();
        // Placed one turn of the event loop later, after show has run; the panel as context drops
        // the call if it is deleted first.
        QTimer::singleShot(0, panel, [panel] { panel->reposition(); });
    }
}

void MainWindow::documentChanged()
{
    updateTitles();

    // The stills page follows the Document.
    const bool failed = !document->failedFile().isEmpty();
    inspector->setEnabled(!failed);
    if (inspector->header)
        inspector->header->setEnabled(!failed);
    const QString failedPath = document->failedFile();
    // Each file is offered once: the path is remembered before the offer, since this method can
    // run again for the same failure. The zero timer lets the current change be dealt with before
    // the offer comes up.
    if (failed && document->failedReason().contains(QStringLiteral("High Efficiency")) &&
        !heRawOffered.contains(failedPath)) {
        heRawOffered.insert(failedPath);
        QTimer::singleShot(0, this, [this, failedPath] { offerDngConversion(failedPath); });
    }
    // A pending picture wins over a failed one, and that over the current one, so the strip moves
    // to a picture while it is still loading.
    const QString p = !document->pendingFile().isEmpty() ? document->pendingFile()
                      : failed                           ? failedPath
                                                         : document->currentFile();
    if (!p.isEmpty() && p != lastFilmstripPath) {
        lastFilmstripPath = p;
        filmstrip->setCurrent(p);
    }
}

void MainWindow::exportFinished(const QString &path, bool ok)
{
    // Reveals only the file the dialog asked for. The wish is dropped on failure too, so it cannot
    // fire for a later export.
    if (ok && !revealAfterExport.isEmpty() && revealAfterExport == path)
        revealInExplorer(path);
    revealAfterExport.clear();
}

QDockWidget *MainWindow::dock(int which) const
{
    return which == 0 ? foldersDock : which == 1 ? developDock : filmstripDock;
}

// Searches each menu level by level, with submenus queued until the current one is through, and
// gives null when nothing matches. The text has to be the same to the letter, with any ampersand
// and ellipsis.
QAction *MainWindow::actionNamed(const QString &text) const
{
    for (QMenu *menu : menus) {
        QList<QMenu *> open{menu};
        while (!open.isEmpty()) {
            QMenu *m = open.takeFirst();
            for (QAction *action : m->actions()) {
                if (action->text() == text)
                    return action;
                if (action->menu())
                    open.append(action->menu());
            }
        }
    }
    return nullptr;
}

int MainWindow::viewIndex() const
{
    return viewStack->currentIndex();
}

// The leading :: calls the free function; without it the name would find this method, which takes
// no arguments. The two methods below do the same.
void MainWindow::showHdrPanel()
{
    ::showHdrPanel(*document, canvas, document->hdr().suggestion);
}

void MainWindow::savePresetDialog()
{
    ::savePresetDialog(*document, this);
}

void MainWindow::newPicturesDialog()
{
    ::newPicturesDialog(*document, this);
}
