// The menus, their keys, the keys that are no menu entries and the control
// link's named actions.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "library/PresetLibrary.h"
#include "motion/MotionDocument.h"
#include "net/ControlLink.h"
#include "net/FeedReaders.h"
#include "net/Updater.h"
#include "platform/AppSettings.h"
#include "ui/OpenOrSay.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/mainwindow/CommandBodies.h"
#include "ui/mainwindow/LinkActions.h"
#include "ui/mainwindow/ShortcutPaths.h"
#include "ui/mainwindow/ShowInOrvik.h"
#include "ui/mainwindow/WindowParts.h"
#include "ui/tours/FeatureSlides.h"
#include "ui/tours/WalkthroughOverlay.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>

#include <cmath>

namespace {

// The control link's view of the Document.
class DocumentEditorView : public controllink::EditorView {
public:
    // Only a reference is kept, so the Document must outlive this view. Nothing is cached: each
    // answer is read from the Document, or from its presets folder, at the moment of the call.
    explicit DocumentEditorView(Document &document) : document(document) {}
    bool rawEdit() const override { return document.currentLook().recipe.noFilm; }
    QString openPath() const override { return document.currentFile(); }
    QString pendingPath() const override { return document.pendingFile(); }
    // Copies the presets out in the order of the Document's own list. An entry's position here is
    // therefore the index that applyPreset takes; filtering or sorting this copy would make the
    // two disagree.
    QList<controllink::PresetEntry> presets() const override
    {
        QList<controllink::PresetEntry> list;
        for (const presets::Preset &preset : document.presetList())
            list.append({preset.name, preset.builtIn, preset.group});
        return list;
    }
    // Reads the disk on each call: the direct subfolders of the presets folder, sorted by name,
    // without "." and "..". A folder that does not exist gives an empty list. Groups with no
    // presets in them are listed too, which the preset entries alone could not show.
    QStringList userGroups() const override
    {
        return QDir(document.presetsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    void reloadPresets() override { document.reloadPresets(); }
    void applyPreset(qsizetype index) override
    {
        // The index comes from the caller and may be stale, for instance after reloadPresets
        // changed the list. With five presets, 0 to 4 are applied, while -1 and 5 do nothing. The
        // sign is tested before the cast to an unsigned type.
        if (index >= 0 && std::size_t(index) < document.presetList().size())
            document.applyPreset(document.presetList()[std::size_t(index)]);
    }

private:
    Document &document;
};

// The link's view of the Document, a child of the window made before the
// link; the window's destructor takes the link down first.
class EditorViewHolder : public QObject {
public:
    // The view is a member, so it lives exactly as long as this object, and as a QObject child the
    // holder is deleted with its parent. DocumentEditorView is no QObject itself and could not be
    // parented directly.
    EditorViewHolder(Document &document, QObject *parent) : QObject(parent), view(document) {}
    DocumentEditorView view;
};

} // namespace

// Each entry captures the window and reads its members only when chosen, so what a command uses
// need not exist yet while the menu is built. Just the two export actions are kept as members.
void MainWindow::buildFileMenu()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    menus.append(file);
    addMenuAction(file, QStringLiteral("&Open…"), QKeySequence::Open, this, [this] { openDialog(); });
    addMenuAction(file, QStringLiteral("Open &Folder…"), QKeySequence(QStringLiteral("Ctrl+Shift+O")), this,
                  [this] { openFolderDialog(); });
    addMenuAction(file, QStringLiteral("Show in &ORVIK"), QKeySequence(), this, [this] {
        // With no picture open the entry does nothing, rather than handing on an empty path.
        if (!document->currentFile().isEmpty())
            showInOrvik(document->currentFile(), this);
    });
    exportAction = addMenuAction(file, QStringLiteral("&Export…"), QKeySequence(QStringLiteral("Ctrl+E")),
                                 this, [this] { exportCurrent(); });
    exportLutAction = addMenuAction(file, QStringLiteral("Export &LUT…"), QKeySequence(), this,
                                    [this] { exportLutDialog(); });
    file->addSeparator();
    addMenuAction(file, QStringLiteral("&Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), this,
                  [this] { settingsDialog(QString()); });
    file->addSeparator();
    // Closing goes through closeEvent, as the title bar's button does, so whatever is done or
    // asked there also happens on Exit.
    addMenuAction(file, QStringLiteral("E&xit"), QKeySequence::Quit, this, [this] { close(); });
}

// Builds more than the menu: the control link with its named actions, and the Return, Enter and
// Escape keys of the crop. The inspector must exist before this runs, because its pointer is
// handed to the link here and not looked up later.
void MainWindow::buildEditMenu()
{
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    menus.append(edit);
    editMenuAction = edit->menuAction();
    undoAction = addMenuAction(edit, QStringLiteral("&Undo"), QKeySequence::Undo, this,
                               [this] { document->editHistory().undo(); });
    redoAction = addMenuAction(edit, QStringLiteral("&Redo"), QKeySequence(), this,
                               [this] { document->editHistory().redo(); });
    // addMenuAction is given a single key, so the entry is made without one and both are set here.
    // setShortcuts replaces the whole list, so a third key has to be added to this list and not in
    // a second call.
    redoAction->setShortcuts(
        {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    // The property holds its own copy of the text, which a later setText on the action does not
    // touch. Code that has to recognise these two entries can rely on it whatever the menu shows.
    undoAction->setProperty(shortcutpaths::stableTextProperty, QStringLiteral("&Undo"));
    redoAction->setProperty(shortcutpaths::stableTextProperty, QStringLiteral("&Redo"));
    // Qt offers an action's keys through the widgets the action has been added to. Adding these
    // two to the window itself means their keys do not depend on the menu alone.
    addAction(undoAction);
    addAction(redoAction);
    // The holder comes first because the link is given a pointer to the view inside it. That view
    // has to stay alive for as long as the link may ask it anything.
    auto *holder = new EditorViewHolder(*document, this);
    auto *link = new ControlLink(&holder->view, inspector, this);
    controlLink = link;
    // The link asks for every area of the Document, unlike the check marks in followDocumentMarks,
    // which follow Look and View only.
    documentchanges::follow(*document, link, Document::everyArea, [link] { link->documentChanged(); });
    // Has to come before the loop: this call fills namedActions, and looping over the list while
    // it is still empty would leave the link without a single action.
    registerLinkActions();
    for (const auto &[name, action] : namedActions)
        link->addAction(name, action);

    edit->addSeparator();
    copyAction =
        addMenuAction(edit, QStringLiteral("&Copy Settings"), QKeySequence(QStringLiteral("Ctrl+Shift+C")),
                      this, [this] { document->copySettings(); });
    pasteAction =
        addMenuAction(edit, QStringLiteral("&Paste Settings"), QKeySequence(QStringLiteral("Ctrl+Shift+V")),
                      this, [this] { document->pasteSettings(); });
    // The menu goes through resetChoice, while the link's "reset-all" calls resetAll on the
    // Document directly. A change to what a reset means may have to be made on both paths.
    resetAllAction =
        addMenuAction(edit, QStringLiteral("Reset &All Settings…"),
                      QKeySequence(QStringLiteral("Ctrl+Shift+R")), this, [this] { resetChoice(); });
    // Tool buttons show the icon text instead of the menu text, so a button made from this action
    // reads "Reset All", without the dots.
    resetAllAction->setIconText(QStringLiteral("Reset All"));
    resetAllAction->setToolTip(QStringLiteral("Put this image's settings back to the defaults "
                                              "(Ctrl+Shift+R), in RAW Edit, Film Edit or both: film, "
                                              "paper, every slider, white balance, the crop, masks, "
                                              "gradients and the border. Ctrl+Z takes it back."));
    QMenu *snapshots = edit->addMenu(QStringLiteral("S&napshots"));
    // Filled each time the menu is about to open, not once at the start, so it can show the
    // snapshots of the picture open at that moment.
    connect(snapshots, &QMenu::aboutToShow, this,
            [this, snapshots] { commands::fillSnapshots(this, *document, snapshots); });
    edit->addSeparator();
    // The new state is worked out from the Document and not from the action's check mark, which Qt
    // flips by itself on a click. The link's "crop" toggles in the same way, so both agree even
    // when the mark is out of step.
    cropAction = addMenuAction(edit, QStringLiteral("C&rop"), QKeySequence(QStringLiteral("Ctrl+R")), this,
                               [this] { document->setCropping(!document->croppingNow()); });
    cropAction->setCheckable(true);
    cropAction->setToolTip(
        QStringLiteral("Crop, turn and level the print (Ctrl+R): the whole frame shows with the "
                       "crop on it. Return keeps the crop, Escape goes back."));
    loupeAction = addMenuAction(edit, QStringLiteral("&Loupe"), QKeySequence(QStringLiteral("Ctrl+L")), this,
                                [this] { document->setLoupe(!document->loupeIsOn()); });
    loupeAction->setCheckable(true);
    loupeAction->setToolTip(
        QStringLiteral("The print at 100% (Ctrl+L), as the export will have it: drag the loupe "
                       "over the print. While it is open the picture is held at full size."));
    hideMaskLinesAction =
        addMenuAction(edit, QStringLiteral("&Hide Mask Lines"), QKeySequence(QStringLiteral("Ctrl+Shift+H")),
                      this, [this] { document->setHideMaskLines(!document->maskLinesHidden()); });
    hideMaskLinesAction->setCheckable(true);
    hideMaskLinesAction->setToolTip(QStringLiteral(
        "Hide the lines of the masks and gradients (Ctrl+Shift+H), to see the print without them: "
        "they still act. Choosing one to edit shows them again."));
    // The two factors undo each other, as 0.8 × 1.25 = 1: a brush of 50 goes to 40 with the left
    // bracket and back to 50 with the right one. Changing one factor alone would make sizes drift.
    turnLeftAction = addMenuAction(edit, QStringLiteral("Turn &Left"), QKeySequence(), this,
                                   [this] { bracket(0.8, false); });
    turnLeftAction->setShortcuts({QKeySequence(QStringLiteral("[")), QKeySequence(QStringLiteral("Ctrl+["))});
    turnRightAction = addMenuAction(edit, QStringLiteral("Turn R&ight"), QKeySequence(), this,
                                    [this] { bracket(1.25, true); });
    turnRightAction->setShortcuts(
        {QKeySequence(QStringLiteral("]")), QKeySequence(QStringLiteral("Ctrl+]"))});

    // Return and Enter keep the crop (or end the spot tool); Escape cancels the crop.
    const auto keep = [this] {
        // The crop wins when both tools are on: the first Return then keeps the crop and leaves
        // the spot tool on, and a second one ends the spot tool. The last branch is also what runs
        // if neither is on, but followDocumentMarks keeps the keys disabled then.
        if (document->spotToolOn() && !document->croppingNow()) {
            document->setSpotToolActive(false);
        } else {
            document->endCropping(true);
            inspector->collapseSection(QStringLiteral("Crop & Straighten"));
        }
    };
    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut. Both run the same body and are always switched on and off together.
    returnShortcuts[0] = makeShortcut(QKeySequence(Qt::Key_Return), this, keep);
    returnShortcuts[1] = makeShortcut(QKeySequence(Qt::Key_Enter), this, keep);
    cropEscape = makeShortcut(QKeySequence(Qt::Key_Escape), this, [this] { document->endCropping(false); });
    // An enabled shortcut takes its key away from the focused widget, so these start disabled.
    // followDocumentMarks enables them only while there is something for them to end.
    for (QShortcut *key : {returnShortcuts[0], returnShortcuts[1], cropEscape})
        key->setEnabled(false);
}

// Builds the entries in menu order, then the two lists the rest of the window works from:
// stillsCommands and followedMarks. The canvas must exist by now, since the event filter is
// installed on it here. A new checkable entry that shows Document state also needs a line in
// followedMarks, or its mark will not follow changes made elsewhere.
void MainWindow::buildViewMenu()
{
    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    menus.append(view);
    const auto key = [](const char *text) { return QKeySequence(QString::fromUtf8(text)); };
    const auto checkable = [](QAction *action) {
        action->setCheckable(true);
        return action;
    };
    stillsAction =
        addMenuAction(view, QStringLiteral("&Stills"), key("Ctrl+1"), this, [this] { showStills(); });
    motionAction =
        addMenuAction(view, QStringLiteral("&Motion"), key("Ctrl+2"), this, [this] { showStills(); });
    stillsAction->setVisible(false);
    motionAction->setVisible(false);
    motionAction->setEnabled(false);
    view->addSeparator();
    QAction *zoomIn =
        addMenuAction(view, QStringLiteral("Zoom &In"), QKeySequence(), this, [this] { canvas->zoomIn(); });
    // On many keyboards plus is Shift and the equals key, so Ctrl+= lets the user zoom in without
    // Shift, and Ctrl++ covers the shifted and keypad forms.
    zoomIn->setShortcuts({key("Ctrl+="), key("Ctrl++")});
    QAction *zoomOut =
        addMenuAction(view, QStringLiteral("Zoom &Out"), key("Ctrl+-"), this, [this] { canvas->zoomOut(); });
    QAction *fit = addMenuAction(view, QStringLiteral("&Fit in Window"), key("Ctrl+0"), this,
                                 [this] { canvas->fitToWindow(); });
    QAction *full = addMenuAction(view, QStringLiteral("Zoom to &100%"), key("Ctrl+Alt+0"), this,
                                  [this] { canvas->zoomTo100(); });
    QAction *quality =
        checkable(addMenuAction(view, QStringLiteral("Full &Quality When Zoomed"), key("Ctrl+Shift+Q"), this,
                                [this] { document->setFullQualityZoom(!document->fullQualityZoomOn()); }));
    quality->setChecked(document->fullQualityZoomOn());
    view->addSeparator();
    // toggleDock gets the member itself by reference, together with the settings key it is saved
    // under. The key strings are what earlier runs have stored, so renaming one makes the window
    // forget that dock's saved state.
    filmstripAction = checkable(addMenuAction(view, QStringLiteral("Film&strip"), key("F6"), this,
                                              [this] { toggleDock(filmstripShown, "filmstripShown"); }));
    foldersAction = checkable(addMenuAction(view, QStringLiteral("F&olders"), key("F7"), this,
                                            [this] { toggleDock(foldersShown, "foldersShown"); }));
    developAction = checkable(addMenuAction(view, QStringLiteral("&Develop Panel"), key("F8"), this,
                                            [this] { toggleDock(toolsShown, "toolsShown"); }));
    // The panel search from the keyboard: from there Tab reaches the
    // controls of the panels it lists.
    QAction *search = addMenuAction(view, QStringLiteral("Searc&h the Panels"), key("Ctrl+F"), this, [this] {
        // The search belongs to the develop panel of the stills page, so the key does nothing on
        // another page or while browsing.
        if (mode != 0 || browsing)
            return;
        // A hidden widget cannot take the keyboard, so the panel is shown before the search is
        // focused. The test matters because toggleDock flips: without it, Ctrl+F would fold away a
        // panel that is already open. Opening it this way is saved like F8.
        if (!toolsShown)
            toggleDock(toolsShown, "toolsShown");
        inspector->focusSearch();
    });
    search->setToolTip(QStringLiteral("The develop panel's search: type part of a control's name, then Tab "
                                      "to it"));
    // The order is the one dock(int) uses: 0 folders, 1 develop, 2 filmstrip. The buttons are made
    // after the three actions because each is handed its action's pointer, which would still be
    // null earlier.
    foldButtons[0] = makeFoldButton(QStringLiteral("Fold the folders away or back (F7)"), foldersAction);
    foldButtons[1] =
        makeFoldButton(QStringLiteral("Fold the develop panel away or back (F8)"), developAction);
    foldButtons[2] = makeFoldButton(QStringLiteral("Fold the filmstrip away or back (F6)"), filmstripAction);
    // From here on the window's eventFilter sees the canvas's events before the canvas does.
    canvas->installEventFilter(this);
    // Only docks floating as separate windows come back; a dock that is folded away stays hidden,
    // because neither the shown flags nor the settings are touched.
    QAction *putBack = addMenuAction(view, QStringLiteral("Put &Panels Back"), QKeySequence(), this, [this] {
        for (QDockWidget *dock : {foldersDock, developDock, filmstripDock})
            dock->setFloating(false);
    });
    putBack->setToolTip(
        QStringLiteral("The folders, the develop panel and the filmstrip back in the window"));
    QAction *ratings = addMenuAction(view, QStringLiteral("&Read Ratings Again"), key("F5"), this,
                                     [this] { filmstrip->rereadRatings({}); });
    ratings->setToolTip(
        QStringLiteral("The folder's ratings and labels read from the files again, as ORVIK saved them"));
    view->addSeparator();
    // G behaves differently in the two modes. While browsing it toggles: with page 1 of viewStack
    // showing it asks for no grid, with another page for the grid. Outside Browse it always asks
    // for the grid, so a second press does not leave it; E does.
    gridAction = checkable(addMenuAction(view, QStringLiteral("&Grid"), key("G"), this, [this] {
        setGrid(browsing ? viewStack->currentIndex() != 1 : true);
    }));
    // From Browse, E leaves that mode and passes true for openBrowsed, so the picture being looked
    // at becomes the one to edit. Otherwise it simply leaves the grid.
    fullViewAction = checkable(addMenuAction(view, QStringLiteral("F&ull View"), key("E"), this, [this] {
        if (browsing)
            setBrowsing(false, true);
        else
            setGrid(false);
    }));
    // Grid, Full View and Browse show the window's state and not the Document's, so they are not
    // in followedMarks. The starting mark is set by hand.
    fullViewAction->setChecked(true);
    browseAction = checkable(
        addMenuAction(view, QStringLiteral("&Browse"), key("B"), this, [this] { setBrowsing(true, true); }));
    browseAction->setToolTip(QStringLiteral(
        "Flip through the folder's pictures at once, apart from editing (B). E edits the one shown."));
    QAction *fullScreen = addMenuAction(view, QStringLiteral("Full &Screen Picture"), key("F"), this, [this] {
        if (browsing)
            browseView->toggleFullView();
    });
    fullScreen->setToolTip(
        QStringLiteral("In Browse: the picture alone, filling the screen (F). F or Esc comes back."));
    QAction *next = addMenuAction(view, QStringLiteral("&Next Picture"), key("Ctrl+Right"), this,
                                  [this] { filmstrip->step(1); });
    QAction *previous = addMenuAction(view, QStringLiteral("&Previous Picture"), key("Ctrl+Left"), this,
                                      [this] { filmstrip->step(-1); });
    // Shares the backslash key with Log Footage below. Qt fires neither of two enabled actions
    // with the same key in the same window, so at most one of the pair may be enabled at a time.
    beforeAfterAction =
        checkable(addMenuAction(view, QStringLiteral("&Before / After"), key("\\"), this,
                                [this] { document->setShowBefore(!document->showBeforeOn()); }));
    beforeAfterAction->setToolTip(QStringLiteral("The picture before your edits, and back (\\)"));
    addMenuAction(view, QStringLiteral("Next Crop &Guides"), key("Shift+O"), this,
                  [this] { nextCropGuides(); });
    // The choice lives in the settings and not in the Document: a missing value counts as off, so
    // the first use stores true. Writing a setting notifies nobody, so changed() is emitted by
    // hand to make the Document's listeners take it up.
    addMenuAction(view, QStringLiteral("Show Guides on the &Picture"), key("Shift+G"), this, [this] {
        const QString k = QStringLiteral("crop/guidesAlways");
        appSettings()->setValue(k, !appSettings()->value(k, false).toBool());
        emit document->changed();
    });
    addMenuAction(view, QStringLiteral("Picture on &White"), key("L"), this, [this] { showOnWhite(); });
    QAction *whiteBalance =
        checkable(addMenuAction(view, QStringLiteral("&White Balance Picker"), key("W"), this, [this] {
            document->setPickingWhiteBalance(!document->pickers().whiteBalance);
        }));
    addMenuAction(view, QStringLiteral("Switch RAW Edit / Film Edit"), key("T"), this,
                  [this] { document->setNoFilm(!document->currentLook().recipe.noFilm); });
    const std::pair<const char *, const char *> mixerTools[] = {{"Color Mixer &Hue Tool", ","},
                                                                {"Color Mixer &Saturation Tool", "."},
                                                                {"Color Mixer &Luminance Tool", "/"}};
    QAction *mixer[3];
    // Tools are numbered from 1 because 0 means that no mixer tool is picking; hence the tool - 1
    // for both arrays. The lambda captures the number by value, since the loop variable is gone by
    // the time the entry is chosen.
    for (int tool = 1; tool <= 3; ++tool)
        mixer[tool - 1] = checkable(addMenuAction(view, QString::fromUtf8(mixerTools[tool - 1].first),
                                                  key(mixerTools[tool - 1].second), this,
                                                  [this, tool] { inspector->useMixerTool(tool); }));
    // Ends every kind of picking at once instead of asking which one is on. It uses the same
    // Escape key as cropEscape, so the two must never be enabled together; followDocumentMarks
    // sees to that by requiring that no crop is open.
    pickerEscape = makeShortcut(QKeySequence(Qt::Key_Escape), this, [this] {
        document->setPickingWhiteBalance(false);
        document->setPickingPrintNeutral(false);
        document->setPickingSkinTone(false);
        document->setColorMixerPicking(0);
    });
    pickerEscape->setEnabled(false);
    QAction *spot = checkable(addMenuAction(view, QStringLiteral("S&pot Removal"), key("Q"), this, [this] {
        document->setSpotToolActive(!document->spotToolOn());
    }));
    QAction *overlay =
        checkable(addMenuAction(view, QStringLiteral("Show Mask &Overlay"), key("O"), this,
                                [this] { document->setMaskOverlay(!document->maskOverlayOn()); }));
    overlay->setToolTip(QStringLiteral("The selected mask shown in red where it acts (O)"));
    QAction *outlines = checkable(addMenuAction(view, QStringLiteral("&Hide Spot Outlines"), key("H"), this,
                                                [this] { document->toggleSpotOutlines(); }));
    outlines->setToolTip(
        QStringLiteral("Hides the spot removal outlines on the picture, and shows them again (H)"));
    QAction *clipping =
        checkable(addMenuAction(view, QStringLiteral("Show &Clipping"), key("J"), this,
                                [this] { document->setShowClipping(!document->showClippingOn()); }));
    clipping->setToolTip(QStringLiteral("Where the print clips: pure white in red, pure black in blue (J)"));
    clipping->setChecked(document->showClippingOn());
    view->addSeparator();
    addMenuAction(view, QStringLiteral("Next &Surround"), key("Ctrl+B"), this, [this] {
        // Steps round the three surrounds: 0, 1, 2 and back to 0. The ids in surroundGroup must be
        // these same numbers, as button() returns null for an unknown id.
        const int next = (canvas->surroundNow() + 1) % 3;
        // setChecked only moves the mark and sends no clicked signal, so the surround itself is
        // set by the call after it.
        surroundGroup->button(next)->setChecked(true);
        setSurround(next);
    });
    logFootageAction = checkable(addMenuAction(view, QStringLiteral("&Log Footage"), key("\\"), this, [this] {
        motionDocument->setShowLog(!motionDocument->showingLog());
    }));
    logFootageAction->setToolTip(QStringLiteral("Show the untouched log footage, as a player shows it (\\)"));
    // Starts disabled so that the backslash key belongs to Before / After.
    logFootageAction->setEnabled(false);

    // Several of these actions are locals of this method, and the list keeps them within reach
    // once it has returned. A new command for the stills page has to be entered here by hand to be
    // treated with the others.
    stillsCommands = {zoomIn,       zoomOut,    fit,           full,    quality,         beforeAfterAction,
                      clipping,     spot,       outlines,      overlay, filmstripAction, foldersAction,
                      next,         previous,   developAction, putBack, gridAction,      fullViewAction,
                      browseAction, fullScreen, ratings};

    // Marks that follow the Document, whoever changed it.
    followedMarks = {
        {quality, [this] { return document->fullQualityZoomOn(); }},
        {beforeAfterAction, [this] { return document->showBeforeOn(); }},
        {whiteBalance, [this] { return document->pickers().whiteBalance; }},
        {mixer[0], [this] { return document->pickers().colorMixer == 1; }},
        {mixer[1], [this] { return document->pickers().colorMixer == 2; }},
        {mixer[2], [this] { return document->pickers().colorMixer == 3; }},
        {spot, [this] { return document->spotToolOn(); }},
        {overlay, [this] { return document->maskOverlayOn(); }},
        {outlines, [this] { return document->spotOutlinesNow() == "never"; }},
        {clipping, [this] { return document->showClippingOn(); }},
    };
}

void MainWindow::buildHelpMenu()
{
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    menus.append(help);
    addMenuAction(help, QStringLiteral("&Features Overview"), QKeySequence(), this,
                  [this] { showFeatures(features::allSlides(), false); });
    addMenuAction(help, QStringLiteral("&Walkthrough"), QKeySequence(), this, [this] { startWalkthrough(); });
    addMenuAction(help, QStringLiteral("&Keyboard Shortcuts…"), QKeySequence(), this,
                  [this] { shortcutsDialog(); });
    // Runs when control is back in the event loop, not now: entries are still to be added below,
    // and overrides applied at this point would miss them. With the window as context, the call is
    // dropped should the window be gone by then.
    QTimer::singleShot(0, this, [this] { applyShortcutOverrides(); });
    // The build puts the guide beside the program; should it be missing, its
    // entry says so when chosen.
    addMenuAction(help, QStringLiteral("&Getting Started Guide"), QKeySequence::HelpContents, this,
                  [this] { commands::openGuide(this, QCoreApplication::applicationDirPath()); });
    const QDir appDir(QCoreApplication::applicationDirPath());
    // This entry and the changelog are looked for once, while the menu is built. If a file is
    // absent its entry is left out, and one that appears later is not noticed until the menu is
    // built again.
    if (QFileInfo::exists(appDir.filePath(commands::whatsNewFile)))
        addMenuAction(help, QStringLiteral("&What's New in %1").arg(QCoreApplication::applicationVersion()),
                      QKeySequence(), this, [this] { commands::openWhatsNew(this); });
    if (QFileInfo::exists(appDir.filePath(commands::changelogFile)))
        addMenuAction(help, QStringLiteral("&Changelog"), QKeySequence(), this,
                      [this] { commands::showChangelog(this); });
    addMenuAction(help, QStringLiteral("Check for &Updates…"), QKeySequence(), this,
                  [this] { updater->checkNow(false); });
    // The address is repeated in the failure message so that the user can still reach the page by
    // hand when no browser starts.
    addMenuAction(help, QStringLiteral("Support Halvex (Leave a &Tip)…"), QKeySequence(), this, [this] {
        openOrSay(QUrl(updater::productPage()), this, QStringLiteral("Support Halvex"),
                  QStringLiteral("No web browser could be started. The Halvex page is at %1.")
                      .arg(updater::productPage()));
    });
    help->addSeparator();
    addMenuAction(help, QStringLiteral("&About Halvex"), QKeySequence(), this,
                  [this] { commands::about(this); });
}

// The names are what callers of the link send, so renaming one breaks them. "raw" and "film" set a
// fixed state and can be sent twice without harm, whereas "before", "crop" and "loupe" toggle, so
// a repeated call undoes the first.
void MainWindow::registerLinkActions()
{
    namedActions = {
        {QStringLiteral("undo"), [this] { document->editHistory().undo(); }},
        {QStringLiteral("redo"), [this] { document->editHistory().redo(); }},
        {QStringLiteral("next"), [this] { filmstrip->step(1); }},
        {QStringLiteral("previous"), [this] { filmstrip->step(-1); }},
        {QStringLiteral("before"), [this] { document->setShowBefore(!document->showBeforeOn()); }},
        {QStringLiteral("superscale-dng"),
         [this] {
             // The default of 1 applies only when nothing is stored; a stored value that is no
             // number reads as 0. Either way the number passes through superScaleKind before the
             // Document sees it.
             const int kind = appSettings()->value(QStringLiteral("superScaleKind"), 1).toInt();
             document->superScale(linkactions::superScaleKind(kind));
         }},
        {QStringLiteral("denoise-dng"),
         [this] {
             // Read at the moment of the call, so a changed setting takes effect without
             // registering the actions again. With nothing stored the amount is 100.
             const double amount = appSettings()->value(QStringLiteral("denoiseAmount"), 100.0).toDouble();
             document->removeNoise(linkactions::denoiseAmount(amount));
         }},
        {QStringLiteral("export"), [this] { exportCurrent(); }},
        {QStringLiteral("copy"), [this] { document->copySettings(); }},
        {QStringLiteral("paste"), [this] { document->pasteSettings(); }},
        {QStringLiteral("reset-all"), [this] { document->resetAll(); }},
        {QStringLiteral("raw"), [this] { document->setNoFilm(true); }},
        {QStringLiteral("film"), [this] { document->setNoFilm(false); }},
        {QStringLiteral("crop"), [this] { document->setCropping(!document->croppingNow()); }},
        {QStringLiteral("loupe"), [this] { document->setLoupe(!document->loupeIsOn()); }},
    };
}

// Keeps check marks and tool keys in step with the Document, whether a menu, a key, a panel or the
// control link changed it. It must run after the menus and newPicturesGroup are built, because the
// closure is also run once right here and uses their pointers.
void MainWindow::followDocumentMarks()
{
    const auto follow = [this] {
        // setChecked does not send triggered, so correcting a mark is not mistaken for the user
        // choosing the entry.
        for (const auto &[action, checked] : followedMarks)
            action->setChecked(checked());
        const bool stills = mode == 0;
        const bool cropping = document->croppingNow();
        // Return is live on the stills page while a crop is open or the spot tool is on; Escape
        // for the crop needs the crop itself. With just the spot tool on, Return ends it and
        // cropEscape stays off.
        const bool returnOn = stills && (cropping || document->spotToolOn());
        returnShortcuts[0]->setEnabled(returnOn);
        returnShortcuts[1]->setEnabled(returnOn);
        cropEscape->setEnabled(stills && cropping);
        const auto &p = document->pickers();
        // Any one of the four pickers enables this Escape, but an open crop takes precedence. With
        // the white balance picker on during a crop, Escape cancels the crop; once the crop has
        // ended, the next Escape ends the picking.
        pickerEscape->setEnabled((p.whiteBalance || p.printNeutral || p.skinTone || p.colorMixer != 0) &&
                                 !cropping);
        // The button ids run opposite to what one might expect: mode 1 checks button 0, and any
        // other mode checks button 1.
        newPicturesGroup->button(document->newPicturesModeNow() == 1 ? 0 : 1)->setChecked(true);
    };
    // Only changes to the look or the view run the closure again. A mark that depends on another
    // area of the Document would need that area added here.
    documentchanges::follow(*document, this, Document::Area::Look | Document::Area::View, follow);
    // Sets the starting state, which would otherwise stay as built until the first change.
    follow();
}

// Gives the bracket keys one of three meanings, tried in order: the spot radius while the spot
// tool is on, the brush size while a mask is selected, otherwise a turn of the picture. Sizes use
// only the factor, so a radius of 40 with 1.25 becomes 50; the turn uses only the direction. No
// limits are applied here.
void MainWindow::bracket(double factor, bool right)
{
    // The keys can arrive while another page is showing, and must not alter the still behind it.
    if (mode != 0)
        return;
    if (document->spotToolOn())
        document->setSpotRadius(document->spotRadiusNow() * factor);
    else if (!document->selectedMaskId().empty())
        document->setBrushSize(document->brushSizeNow() * factor);
    else
        document->turn(right);
}

// The flag is one of the window's own members, passed by reference. It has to be flipped before
// applyPanelVisibility, which takes no arguments and so has to find the new state in the members.
// The value is saved at once, not when the window closes.
void MainWindow::toggleDock(bool &shown, const char *key)
{
    shown = !shown;
    appSettings()->setValue(QString::fromLatin1(key), shown);
    applyPanelVisibility();
}
