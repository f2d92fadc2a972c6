// The pages and views of the window: Edit, Grid and Browse on the stills
// page, the hidden motion page, the surround, the titles and command states.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "motion/MotionDocument.h"
#include "platform/AppSettings.h"
#include "platform/TestSwitches.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FilterBuilder.h"
#include "ui/motion/MotionCanvas.h"
#include "ui/motion/MotionInspector.h"
#include "ui/motion/TransportBar.h"
#include "ui/tours/FeatureSlides.h"
#include "ui/tours/FeaturesOverview.h"
#include "ui/tours/WalkthroughOverlay.h"
#include "ui/tours/WalkthroughSteps.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

// Builds the motion page and returns it; the caller places it in the stack. The page is a row: a
// column with the viewer above the transport bar, a one-pixel line, then the inspector. All three
// parts work on the one motionDocument and know nothing of each other. Run this before
// setSurround, which writes to motionCanvas without a null check.
QWidget *MainWindow::buildMotion()
{
    auto *page = new QWidget(pages);
    // The page stays behind the stills page; a stack takes the largest
    // minimum of its pages, and the viewer's and panel's widths would
    // otherwise squeeze the stills page's docks.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *column = new QWidget(page);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    motionCanvas = new MotionCanvas(*motionDocument, column);
    // Stretch 1 against 0 gives the viewer all spare height, so the transport bar keeps its own.
    columnLayout->addWidget(motionCanvas, 1);
    columnLayout->addWidget(new TransportBar(*motionDocument, column), 0);
    layout->addWidget(column, 1);
    auto *separator = new QWidget(page);
    separator->setFixedWidth(1);
    // A plain child widget does not paint its palette's Window colour unless auto-fill is on;
    // without it the line would not show black.
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    separator->setPalette(palette);
    layout->addWidget(separator);
    // Read once, while the page is built. A missing setting counts as Photographic, and a value
    // other than Darkroom gives 0.
    const bool darkroom =
        appSettings()->value(QStringLiteral("vocabulary"), QStringLiteral("Photographic")).toString() ==
        QStringLiteral("Darkroom");
    motionInspector = new MotionInspector(*motionDocument, darkroom ? 1 : 0, page);
    layout->addWidget(motionInspector, 0);
    // The viewer and the inspector only ask; the dialogs and the export belong to the window.
    connect(motionCanvas, &MotionCanvas::openRequested, this, &MainWindow::openDialog);
    connect(motionInspector, &MotionInspector::exportRequested, this, &MainWindow::exportCurrent);
    connect(motionInspector, &MotionInspector::exportLUTRequested, this, &MainWindow::exportLutDialog);
    return page;
}

// Puts the stills page in front and brings the toolbar, menus and shortcuts in line with it. It
// also runs while the window is being built, so it works in stages and stops where the widgets it
// needs do not exist yet.
void MainWindow::showStills()
{
    // Set before anything else, because updateTitles at the end reads it and setBrowsing tests it
    // right after calling this.
    mode = 0;
    pages->setCurrentIndex(0);
    if (foldersDock)
        applyPanelVisibility();
    if (!modeGroup)
        return; // still being built: the constructor calls this again
    modeGroup->button(0)->setChecked(true);
    // The Browse/Edit switch stays up in both stills views, while the other stills items give way
    // during browsing.
    browseEditItem->setVisible(true);
    for (QAction *item : stillsToolbarItems)
        item->setVisible(!browsing);
    editMenuAction->setVisible(true);
    for (QAction *item : motionToolbarItems)
        item->setVisible(false);
    // The motion commands are switched off as well as hidden, since a shortcut that stays enabled
    // would still take its key on the stills page.
    logFootageAction->setEnabled(false);
    for (QShortcut *key : videoShortcuts)
        key->setEnabled(false);
    presetsMenu->menuAction()->setVisible(!browsing);
    turnLeftAction->setEnabled(true);
    turnRightAction->setEnabled(true);
    for (QAction *command : stillsCommands)
        command->setEnabled(true);
    exportLutAction->setVisible(false);
    stillsAction->setCheckable(true);
    motionAction->setCheckable(true);
    stillsAction->setChecked(true);
    motionAction->setChecked(false);
    // The clip is out of sight from here on, so its playback is paused.
    motionDocument->pause();
    appSettings()->setValue(QStringLiteral("mode"), QStringLiteral("Stills"));
    // Comes last, as it picks the document for the title and the undo entries by the new mode.
    updateTitles();
}

// Enters or leaves browsing. openBrowsed matters only on leaving: it opens the picture that was
// being browsed. A call that changes nothing still sets the button and the view again, so the
// controls cannot drift from the browsing flag.
void MainWindow::setBrowsing(bool browse, bool openBrowsed)
{
    // Asked to browse from the motion page, the window goes to the stills page first, which sets
    // mode to 0 and lets the rest run. Asked to stop browsing there, it returns below without
    // touching anything.
    if (mode != 0 && browse)
        showStills();
    if (mode != 0)
        return;
    // Whether the grid is up now. Entering browsing from the grid keeps the grid; leaving browsing
    // always ends in the single picture, because browse is false in the last line.
    const bool g = viewStack->currentIndex() == 1;
    if (browse != browsing) {
        if (browse) {
            // The crop belongs to the edit view, so it is ended before that view is replaced.
            if (document->croppingNow())
                document->endCropping(false);
            browsing = true;
            browseView->reload();
            filmstrip->setBrowsing(true);
            browseView->showPicture(filmstrip->browsedPicture());
        } else {
            // Asked for while the filmstrip is still in its browsing state, which is switched off
            // further down.
            const QString p = filmstrip->browsedPicture();
            if (openBrowsed && !p.isEmpty()) {
                // The file the user last asked for: one still loading comes first, then one that
                // failed, then the open one. With A open and B loading, leaving on B opens nothing
                // because B is on its way, leaving on A opens nothing because A is the current
                // file, and leaving on C opens C. A failed file is not tried again.
                const QString shownPath = !document->pendingFile().isEmpty()  ? document->pendingFile()
                                          : !document->failedFile().isEmpty() ? document->failedFile()
                                                                              : document->currentFile();
                if (p != shownPath && p != document->currentFile())
                    document->open(p);
            }
            browsing = false;
            filmstrip->setBrowsing(false);
        }
        // Runs after the flag has changed, for both directions.
        for (QAction *item : stillsToolbarItems)
            item->setVisible(!browsing);
        presetsMenu->menuAction()->setVisible(!browsing);
        applyPanelVisibility();
    }
    // Button 0 is Browse and 1 is Edit.
    browseEditGroup->button(browsing ? 0 : 1)->setChecked(true);
    setGrid(browse && g);
}

// Chooses the view on the stills page: 1 is the grid, 2 the browse view, 0 the canvas. The grid
// wins over browsing, so the browsing flag must be up to date before this is called. Does nothing
// on the motion page.
void MainWindow::setGrid(bool grid)
{
    if (mode != 0)
        return;
    viewStack->setCurrentIndex(grid ? 1 : browsing ? 2 : 0);
    gridAction->setChecked(grid);
    // The grid and browse actions can be checked together, when the grid is up during browsing;
    // full view is checked only when neither applies.
    fullViewAction->setChecked(!grid && !browsing);
    browseAction->setChecked(browsing);
    if (grid) {
        // A docked filmstrip folds away while the grid is up. A floating one takes no room from
        // the grid and stays open.
        filmstrip->setCollapsed(!filmstripDock->isFloating());
        gridView->setFocus(Qt::OtherFocusReason);
        // Brings the current picture to the middle, so switching to the grid does not lose the
        // user's place. With no current picture the grid stays where it is.
        const QModelIndex current = gridView->currentIndex();
        if (current.isValid())
            gridView->scrollTo(current, QAbstractItemView::PositionAtCenter);
    } else {
        // Undoes the folding above, whichever view follows the grid.
        filmstrip->setCollapsed(false);
        if (browsing)
            browseView->setFocus(Qt::OtherFocusReason);
        else
            canvas->setFocus(Qt::OtherFocusReason);
    }
}

// One surround serves both viewers and is saved under one key, so the two pages match. The motion
// viewer paints 0 as near black, 1 as grey, 2 as white and other values as black.
void MainWindow::setSurround(int surround)
{
    canvas->setSurround(surround);
    motionCanvas->setBackground(surround);
    appSettings()->setValue(QStringLiteral("canvasBackground"), surround);
}

// Derives the window title, the undo and redo entries and the state of the commands from the mode
// and the two documents. It keeps no state of its own, so it can be called again after any change
// to them.
void MainWindow::updateTitles()
{
    if (!toolbarExportAction)
        return; // the menus and toolbar are still being built
    const bool m = mode == 1;
    const QString open = m ? motionDocument->clipFile() : document->currentFile();
    setWindowTitle(open.isEmpty() ? QStringLiteral("Halvex")
                                  : QFileInfo(open).fileName() + QStringLiteral(" \u2014 Halvex"));

    // The name of the step that undo or redo would take next, from the history of the page in
    // front; none when that list is empty. Both lists hold their next step at the back.
    const auto label = [&](bool undo) -> std::optional<std::string> {
        if (m) {
            const auto &list =
                undo ? motionDocument->editHistory().undoList() : motionDocument->editHistory().redoList();
            return list.empty() ? std::nullopt : std::optional(list.back().label);
        }
        const auto &list = undo ? document->editHistory().undoList() : document->editHistory().redoList();
        return list.empty() ? std::nullopt : std::optional(list.back().label);
    };
    for (const auto &[action, undo] : {std::pair{undoAction, true}, std::pair{redoAction, false}}) {
        const std::optional<std::string> step = label(undo);
        const QString base = undo ? QStringLiteral("&Undo") : QStringLiteral("&Redo");
        // A step labelled Exposure gives "&Undo Exposure"; with no step the bare word stays and
        // the entry is disabled.
        action->setText(step ? base + QLatin1Char(' ') + QString::fromStdString(*step) : base);
        action->setEnabled(step.has_value());
    }

    // Three grades of readiness: a file is open and no other is loading; a picture is on screen;
    // and that picture is there without a failed file. Copy and paste need the first, hiding mask
    // lines the second, and reset, crop and loupe the third.
    const bool isOpen = !document->currentFile().isEmpty() && document->pendingFile().isEmpty();
    const bool loaded = document->shown().has_value();
    const bool l = loaded && document->failedFile().isEmpty();
    const bool copied = document->copied().has_value();
    copyAction->setEnabled(!m && isOpen);
    pasteAction->setEnabled(!m && copied && isOpen);
    // The copied settings are read only when there are some, since copied() is an empty optional
    // otherwise.
    pasteAction->setToolTip(
        copied && isOpen
            ? QStringLiteral(
                  "Paste the settings copied from %1 (Ctrl+Shift+V). This image keeps its own masks, "
                  "gradients and crop.")
                  .arg(QFileInfo(document->copied()->second).fileName())
            : QStringLiteral("Copy an image's settings first (Ctrl+Shift+C), then paste them onto another."));
    resetAllAction->setEnabled(!m && l);
    cropAction->setEnabled(!m && l);
    cropAction->setChecked(document->croppingNow());
    loupeAction->setEnabled(!m && l);
    loupeAction->setChecked(document->loupeIsOn());
    hideMaskLinesAction->setEnabled(!m && loaded);
    hideMaskLinesAction->setChecked(document->maskLinesHidden());
    // A clip can be exported once it is open and no clip export runs. A still must also be fully
    // settled: nothing loading, decoding, exporting or failed. The toolbar and the menu entry
    // share the result.
    const bool canExport = m ? !motionDocument->clipFile().isEmpty() && !motionDocument->isExporting()
                             : loaded && document->pendingFile().isEmpty() && !document->decodingNow() &&
                                   !document->exportRunning() && document->failedFile().isEmpty();
    toolbarExportAction->setEnabled(canExport);
    exportAction->setEnabled(canExport);
    toolbarExportAction->setToolTip(
        m ? QStringLiteral("Write the graded clip (Ctrl+E)")
          : QStringLiteral(
                "Render at full resolution and write to disk. Waits until the image on screen has finished "
                "loading."));
    // Kept current on the stills page too, so these controls are right when the motion page comes
    // up.
    logFootageAction->setChecked(motionDocument->showingLog());
    // Entry 1 stands for codec 1; any other codec selects entry 0.
    clipFormatBox->setCurrentIndex(motionDocument->currentLook().codec == 1 ? 1 : 0);
}

// Starts or stops the timer that refreshes ratings, from the stored choice. Call it again after
// the setting changes; starting a running timer begins its interval anew.
void MainWindow::applyRatingsRefresh()
{
    // The clamp keeps a stray stored number inside the table: 9 becomes 4, which stops the timer.
    const int v = std::clamp(appSettings()->value(QStringLiteral("ratingsRefresh"), 0).toInt(), 0, 4);
    static constexpr int minutes[] = {0, 5, 10, 30, 0};
    // Choices 0 and 4 both stop the timer. They differ in changeEvent, which refreshes on
    // activation for 0 but not for 4.
    if (minutes[v] == 0) {
        ratingsTimer.stop();
        return;
    }
    // The test switch turns minutes into seconds: choice 2 gives 10 × 60000 = 600000 ms normally
    // and 10000 ms under test.
    const int unitMs = testswitches::ratingsSeconds() ? 1000 : 60000;
    ratingsTimer.start(minutes[v] * unitMs);
}

// Shows the feature slides over the window. An empty list shows nothing, and a second call is
// ignored while an overview is still among the window's children.
void MainWindow::showFeatures(const QList<features::Slide> &slides, bool newFeatures)
{
    if (slides.isEmpty() || findChild<features::Overview *>())
        return;
    // "Take the Tour" always goes on to the walkthrough; skipping does only
    // when the walkthrough is still due at start.
    auto *overview = new features::Overview(this, slides, newFeatures, [this](features::Closed how) {
        if (how == features::Closed::TakeTour || (how == features::Closed::Skipped && walkthrough::atStart()))
            QTimer::singleShot(150, this, [this] { startWalkthrough(); });
    });
    overview->start();
}

namespace {

// The tour's visit to Film Edit: a picture in RAW Edit goes there for the
// steps on film controls and comes back as it was, leaving no step in its
// history. Nothing is put back when the picture or its history changed
// meanwhile: that change is the user's.
struct TourFilmVisit {
    // Must be set before the first call to show, which uses it unchecked.
    Document *document = nullptr;
    // The history as it was before the visit. Holding a value also means that a visit is under
    // way.
    std::optional<EditHistory<HistoryLook>::Mark> mark;
    QString file;
    // Tells the visit's own step from another at the same depth. If the user undoes it and makes a
    // different edit, the count is the same but the id is not.
    std::int64_t stepId = 0;

    // True begins the visit and false ends it. Repeated calls are harmless to the history: a
    // second true finds the mark set and a second false finds it gone.
    void show(bool film)
    {
        EditHistory<HistoryLook> &history = document->editHistory();
        if (film) {
            // There is nothing to visit when one is under way, no file is open, another is
            // loading, or the picture already uses film.
            if (mark || document->currentFile().isEmpty() || !document->pendingFile().isEmpty() ||
                !document->currentLook().recipe.noFilm)
                return;
            // Taken before the switch, so that it describes the history without the visit's step.
            EditHistory<HistoryLook>::Mark before = history.mark();
            document->setNoFilm(false);
            // The visit counts only if the switch added exactly one step, say 3 before and 4
            // after. Otherwise no mark is kept and the later call undoes nothing.
            if (history.undoList().size() != before.undoCount + 1)
                return;
            mark = std::move(before);
            file = document->currentFile();
            stepId = history.undoList().back().id;
            return;
        }
        if (!mark)
            return;
        const EditHistory<HistoryLook>::Mark before = std::move(*mark);
        // Moving the mark's contents out leaves the optional engaged, so it is cleared by hand.
        // That comes before the checks: the visit is over whatever they find.
        mark.reset();
        const auto &steps = history.undoList();
        if (document->currentFile() != file || steps.size() != before.undoCount + 1 ||
            steps.back().id != stepId)
            return;
        // Undo brings the earlier look back; the history is then cut back to the mark, with a test
        // that accepts every step, so the visit cannot be redone.
        history.undo();
        history.discardSince(before, [](const HistoryLook &, const HistoryLook &) { return true; });
    }
};

} // namespace

// Brings the window into a known state, hands the tour a set of functions for reaching its parts,
// and starts it.
void MainWindow::startWalkthrough()
{
    // A running tour or overview is left alone.
    if (findChild<walkthrough::Overlay *>() || findChild<features::Overview *>())
        return;
    if (pages->currentIndex() != 0 && stillsAction)
        stillsAction->trigger();
    // Leaves browsing without opening the browsed picture, so the tour does not change which file
    // is open.
    setBrowsing(false, false);
    setGrid(false);
    for (QDockWidget *d : {foldersDock, developDock, filmstripDock})
        if (d && d->isHidden())
            d->show();

    // The hooks read the members when they are called, not now, so the tour gets the widget of
    // that moment or null.
    walkthrough::TourWindow hooks;
    hooks.foldersDock = [this]() -> QWidget * { return foldersDock; };
    hooks.filmstripDock = [this]() -> QWidget * { return filmstripDock; };
    hooks.pictureArea = [this]() -> QWidget * { return viewStack; };
    hooks.filterBar = [this]() -> QWidget * { return filterBuilder; };
    hooks.infoPanel = [this]() -> QWidget * {
        // The browse view's scrolling info panel is its one direct scroll area.
        return browseView ? browseView->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly)
                          : nullptr;
    };
    hooks.helpButton = [this]() -> QWidget * { return helpButton; };
    hooks.anchor = [this](const QString &key) -> QWidget * {
        return inspector ? inspector->tourAnchor(key) : nullptr;
    };
    hooks.setBrowsing = [this](bool browse, bool openBrowsed) { setBrowsing(browse, openBrowsed); };
    // The tour shows the bar as it is: the field list that a new rule pops
    // up would take the keys the tour answers.
    hooks.showFilterBar = [this](bool shown) {
        if (filterBuilder)
            filterBuilder->setVisible(shown);
    };
    hooks.setInfoShown = [this](bool shown) {
        if (browseView)
            browseView->setInfoShown(shown);
    };
    // Shared by the hook and the handler below, because the visit must outlast the overlay that is
    // being destroyed.
    auto visit = std::make_shared<TourFilmVisit>();
    visit->document = document;
    hooks.showFilmEdit = [visit](bool film) { visit->show(film); };
    auto *overlay = new walkthrough::Overlay(this, walkthrough::stillsTourSteps(hooks));
    // A tour ended on a film step puts the picture back too; later, as the
    // overlay goes while the window is being closed.
    connect(overlay, &QObject::destroyed, this,
            [this, visit] { QTimer::singleShot(0, this, [visit] { visit->show(false); }); });
    // Started last, when the hooks and the handler that ends the film visit are in place.
    overlay->start();
}
