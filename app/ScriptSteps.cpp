// The steps of the HALVEX_TEST_KEYS script that drive the window as a user
// would: keys, clicks, pop-ups, docks and the browse view; the library and
// panel steps live in LibrarySteps.cpp and PanelSteps.cpp.

#include "app/AutomationIo.h"
#include "app/AutomationRun.h"
#include "app/ScriptStepGroups.h"
#include "automation/Script.h"
#include "document/Document.h"
#include "film/StockCatalogue.h"
#include "net/SilentFront.h"
#include "net/Updater.h"
#include "platform/CatalogProgram.h"
#include "platform/MemoryStatus.h"
#include "platform/TestScript.h"
#include "platform/TestSwitches.h"
#include "ui/Section.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/FilterBuilder.h"
#include "ui/library/SearchPopup.h"
#include "ui/mainwindow/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QToolButton>

#include <cstdio>

namespace automation {

namespace {

// What the steps of one script run share. The clock starts out invalid, and browseWait() uses that
// to tell whether a "press-" or "browse-forget" has happened yet.
struct ScriptRun {
    AutomationState &state;
    QDockWidget *filmstripDock = nullptr;
    QElapsedTimer stepClock; // started by "press-" and "browse-forget"
};

// The picture the Document is about: the one opening, else the one that
// failed, else the open one.
QString shownPath(const Document &document)
{
    if (!document.pendingFile().isEmpty())
        return document.pendingFile();
    if (!document.failedFile().isEmpty())
        return document.failedFile();
    return document.currentFile();
}

// The closing line of a step. Events are settled first, so the open picture and the focus are
// reported after the step's queued effects and not before them. The entry is echoed as it was
// written, which ties each line to its place in the script.
void afterLine(ScriptRun &run, const QString &entry)
{
    settleEvents();
    QWidget *focus = QApplication::focusWidget();
    const QByteArray text = "after " + entry.toUtf8() + ": open " +
                            QFileInfo(shownPath(*run.state.document)).fileName().toUtf8() + ", focus " +
                            (focus ? QByteArray(focus->metaObject()->className()) : QByteArray("none")) +
                            '\n';
    writeOut(text);
}

// Delivers the first combination of the sequence as a bare key press, with no text and no release,
// so a text field would insert nothing. The event goes straight to the widget and passes by the
// shortcuts of the window's actions; keySequence() serves those. An empty sequence sends nothing.
void sendKey(QWidget *target, const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return;
    const QKeyCombination combination = sequence[0];
    QKeyEvent press(QEvent::KeyPress, int(combination.key()), combination.keyboardModifiers(), QString(),
                    false, 1);
    QApplication::sendEvent(target, &press);
}

// The key goes to the browse view's full screen view if there is one, else to the browse view, as
// long as that widget is visible; otherwise to the focused widget, and with no focus to the main
// window. Key names are read as portable text, so a script reads the same on every platform.
void press(ScriptRun &run, const QString &keys)
{
    MainWindow *window = run.state.window;
    QWidget *target = nullptr;
    if (auto *browse = window->findChild<BrowseView *>()) {
        QWidget *candidate = browse->fullScreenView() ? browse->fullScreenView() : browse;
        if (candidate->isVisible())
            target = candidate;
    }
    if (!target)
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    sendKey(target, QKeySequence(keys, QKeySequence::PortableText));
    // Started once the key has been handled, so the time browseWait() reports leaves out the work
    // done inside the key handler itself.
    run.stepClock.start();
}

// Both conditions are needed: the current path must be among the held ones and there must be a
// picture on display.
bool browseShowsCurrent(const BrowseView &browse)
{
    return browse.heldPaths().contains(browse.currentPath()) && !browse.shownImage().isNull();
}

// Waits until the browse view shows its current picture, then prints how long that took and the
// memory in use. With forget set the view is reloaded first and the clock restarted, which times a
// load from scratch; otherwise the time counts from the last "press-" or "browse-forget".
void browseWait(ScriptRun &run, bool forget)
{
    auto *browse = run.state.window->findChild<BrowseView *>();
    if (!browse) {
        writeOut("browse: none\n");
        return;
    }
    if (forget) {
        browse->reload();
        run.stepClock.start();
    }
    // Without a clock of its own the wait still ends, after the same 5 s.
    QElapsedTimer limit;
    limit.start();
    // The 5 s count from the step clock, not from this call: if the last press was 3 s ago the
    // loop waits at most about 2 s more, and if it was 6 s ago it does not wait at all and the
    // state is printed as it is.
    QElapsedTimer &clock = run.stepClock.isValid() ? run.stepClock : limit;
    while (!browseShowsCurrent(*browse) && clock.elapsed() <= 4999)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
    const memstatus::ProcessMemory memory = memstatus::processMemory();
    char text[600];
    // The time is -1 when no step has started the clock, which keeps it apart from a real 0 ms.
    // Megabytes are millions of bytes. A line longer than the buffer is cut by snprintf, not
    // written past its end.
    std::snprintf(text, sizeof text, "browse: %s %s in %lld ms, %d held, %.0f MB in use\n",
                  QFileInfo(browse->currentPath()).fileName().toUtf8().constData(),
                  browseShowsCurrent(*browse) ? "shown" : "NOT shown",
                  run.stepClock.isValid() ? (long long)run.stepClock.elapsed() : -1LL,
                  int(browse->heldPaths().size()), double(memory.residentBytes) / 1e6);
    writeOut(text);
}

// Clicks the first tool button whose text begins with the given words, and prints nothing whether
// or not one was found.
void click(ScriptRun &run, const QString &start)
{
    // An open pop-up would still be in the way of the next one, so all are closed first. A pop-up
    // that refuses to close ends the loop, which would otherwise run for ever.
    while (QWidget *popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    const QList<QToolButton *> buttons = run.state.window->findChildren<QToolButton *>();
    bool clicked = false;
    // Two passes: a visible button wins over a hidden one that comes earlier in the list, and
    // hidden ones count only when no visible one matches. clicked is tested first, so after the
    // click no pointer of the list is followed again, even if the click deleted some buttons.
    for (const bool visibleOnly : {true, false})
        for (QToolButton *button : buttons)
            if (!clicked && (!visibleOnly || button->isVisible()) && button->text().startsWith(start)) {
                // Qt ignores click() on a disabled button, yet the search still ends there.
                button->click();
                clicked = true;
            }
    settleEvents();
    settleEvents();
}

// Writes the visible pop-ups as pictures, or only the search pop-up, which is known by its class
// and not by its window flags. They share one path, so with several matches the last one saved is
// what stays in the file. Finding none is not an error.
void savePopups(ScriptRun &run, const QString &path, bool searchOnly)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        // Qt::Popup is 0x9 and includes the bit of Qt::Window, 0x1, so a test for any common bit
        // would accept an ordinary window as well. The full comparison leaves those out, while
        // Qt::Tool (0xb) and Qt::ToolTip (0xd) contain both bits and pass.
        const bool match = searchOnly ? qobject_cast<SearchPopup *>(widget) != nullptr
                                      : (widget->windowFlags() & Qt::Popup) == Qt::Popup;
        if (match && !widget->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            run.state.imageWriteFailed = true;
        }
    }
}

void filtersOpen(ScriptRun &run, const QString &entry)
{
    if (auto *filters = run.state.window->findChild<FilterBuilder *>()) {
        filters->show();
        // A rule is added only to an empty builder, so repeating the step does not pile up rules.
        if (filters->ruleCount() == 0)
            filters->addRule();
    }
    settleEvents();
    afterLine(run, entry);
}

// Gives the focus to the first visible widget in the develop dock that accepts it by click, with
// the mouse as the reason, as if it had been clicked. Widgets reachable by Tab alone are passed
// over. The closing line then names the class that really holds the focus.
void focusTools(ScriptRun &run, const QString &entry)
{
    if (auto *dock = run.state.window->findChild<QDockWidget *>(QStringLiteral("developDock"))) {
        for (QWidget *widget : dock->findChildren<QWidget *>())
            if (widget->isVisible() && (widget->focusPolicy() & Qt::ClickFocus)) {
                widget->setFocus(Qt::MouseFocusReason);
                break;
            }
    }
    afterLine(run, entry);
}

// Uses the dock that runTestScript() looked up once at the start. Without a filmstrip dock only
// the closing line is printed.
void setStripFloating(ScriptRun &run, const QString &entry, bool floating)
{
    if (run.filmstripDock)
        run.filmstripDock->setFloating(floating);
    afterLine(run, entry);
}

void saveFull(ScriptRun &run, const QString &path)
{
    auto *browse = run.state.window->findChild<BrowseView *>();
    // Widgets waiting on deleteLater() are deleted now, so that a full screen view already on its
    // way out is not taken for an open one below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (browse && browse->fullScreenView()) {
        // The wait runs the event loop for 2.2 s, during which the view may be closed and deleted.
        // The guarded pointer then turns null, and nothing is saved or counted as a failure.
        QPointer<QWidget> view = browse->fullScreenView();
        writeOut("full view: shown\n");
        waitEvents(2200);
        if (view && !view->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            run.state.imageWriteFailed = true;
        }
    } else {
        writeOut("full view: none\n");
    }
}

// Runs the first enabled action that has the whole entry among its shortcuts. The action is
// triggered directly, so this works whichever widget has the focus. Unlike press(), the text is
// read in the platform's native notation.
void keySequence(ScriptRun &run, const QString &entry)
{
    const QKeySequence sequence(entry, QKeySequence::NativeText);
    if (!sequence.isEmpty())
        for (QAction *action : run.state.window->findChildren<QAction *>())
            if (action->isEnabled() && action->shortcuts().contains(sequence)) {
                action->activate(QAction::Trigger);
                break;
            }
    afterLine(run, entry);
}

// Sets the film and prints the scan correction found in the recipe afterwards, so the line shows
// what the document made of the choice. Below it come the filming stocks whose id contains
// "bleach" or "xpro", in lower case only, each with the catalogue group it is listed under.
void film(ScriptRun &run, const QString &stock)
{
    Document &doc = *run.state.document;
    doc.setFilm(stock.toStdString());
    settleEvents();
    const Recipe &r = doc.currentLook().recipe;
    const ScanCorrection &c = r.scanCorrection;
    char text[600];
    std::snprintf(text, sizeof text, "film %s: density %d C %d M %d Y %d contrast %d saturation %d\n",
                  r.filmStock.c_str(), c.density, c.cyan, c.magenta, c.yellow, c.contrast, c.saturation);
    QByteArray lines(text);
    for (const StockGroup &group : stockCatalogue(doc.films().filming, true))
        for (const StockInfo &entry : group.entries)
            if (entry.stock.contains(QLatin1String("bleach")) || entry.stock.contains(QLatin1String("xpro")))
                lines += "  listed under " + group.title.toUtf8() + ": " + entry.name.toUtf8() + '\n';
    writeOut(lines);
}

// Without an inspector this only settles events; it prints no line of its own.
void openSection(ScriptRun &run, const QString &title)
{
    if (auto *inspector = run.state.window->findChild<Inspector *>())
        inspector->revealSection(title);
    settleEvents();
    settleEvents();
}

// held is the state of the buttons after the event: the left button during the press and the
// moves, none at the release. The global position is worked out from the local one so that the two
// agree for handlers reading either.
void sendMouse(QWidget *target, QEvent::Type type, QPointF local, Qt::MouseButtons held)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(target, &event);
}

// Drags down along the canvas's right edge in crop mode and prints the straighten angle before and
// after. Crop mode is switched on and settled before the press, and off again only after the
// second reading.
void rotateDrag(ScriptRun &run)
{
    Document &doc = *run.state.document;
    doc.setCropping(true);
    settleEvents();
    Canvas *canvas = run.state.window->canvasWidget();
    const double w = canvas->width();
    const double h = canvas->height();
    char text[200];
    std::snprintf(text, sizeof text, "rotate: straighten before %.2f\n",
                  doc.currentLook().recipe.frameGeometry.straighten);
    writeOut(text);
    sendMouse(canvas, QEvent::MouseButtonPress, QPointF(w - 6, 30), Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) {
        // Ten equal moves over a quarter of the height: on a canvas 800 high, y goes from 30 to
        // 230 in steps of 20. The division is by 10.0 because a whole-number one would give 0 for
        // the first nine moves. Events run after each move so the canvas can react along the way.
        sendMouse(canvas, QEvent::MouseMove, QPointF(w - 6, 30 + i / 10.0 * (h * 0.25)), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    sendMouse(canvas, QEvent::MouseButtonRelease, QPointF(w - 6, 30 + h * 0.25), Qt::NoButton);
    settleEvents();
    std::snprintf(text, sizeof text, "rotate: straighten after %.2f\n",
                  doc.currentLook().recipe.frameGeometry.straighten);
    writeOut(text);
    doc.setCropping(false);
}

// Turns the white balance picker on, collapses the section that holds its button and prints the
// picker's state before and after, which shows whether closing the panel ends the picking. The
// search goes through all levels of children, so a section enclosing that one is collapsed too.
void pickerClose(ScriptRun &run)
{
    Document &doc = *run.state.document;
    doc.setPickingWhiteBalance(true);
    QCoreApplication::processEvents();
    writeOut("picker: on " + QByteArray::number(int(doc.pickers().whiteBalance)) + '\n');
    for (Section *section : run.state.window->findChildren<Section *>())
        for (QAbstractButton *button : section->findChildren<QAbstractButton *>())
            if (button->property("picker").toString() == QLatin1String("wb"))
                section->setExpanded(false);
    QCoreApplication::processEvents();
    writeOut("picker: after closing its panel " + QByteArray::number(int(doc.pickers().whiteBalance)) + '\n');
}

// Times the hover preview of the first preset whose name contains the text, in any letter case. No
// match prints nothing.
void previewPreset(ScriptRun &run, const QString &text)
{
    Document &doc = *run.state.document;
    for (const presets::Preset &preset : doc.presetList()) {
        if (!preset.name.contains(text, Qt::CaseInsensitive))
            continue;
        QElapsedTimer clock;
        clock.start();
        doc.showHoverPreview(preset);
        QCoreApplication::processEvents();
        // Done means that nothing is being rendered, decoded or waiting to be rendered. After 20 s
        // the wait gives up and the line is printed all the same, so a time above 20000 ms marks a
        // preview that did not finish.
        while ((doc.renderBusy() || doc.decodingNow() || doc.renderPending()) && clock.elapsed() <= 20000)
            waitForEvents(5);
        writeOut("preview " + preset.name.toUtf8() + ": " + QByteArray::number(clock.elapsed()) + " ms (" +
                 doc.renderBreakdown().toUtf8() + ")\n");
        return;
    }
}

void upright(ScriptRun &run, const QString &entry, const QString &mode)
{
    static const QStringList modes{"off", "auto", "level", "vertical", "full"};
    // The mode is the position in the list less one: "off" gives -1, "auto" 0, "level" 1,
    // "vertical" 2 and "full" 3. The order of the list must therefore match the numbers the
    // document takes. Text that is not in the list gives -2.
    run.state.document->upright(int(modes.indexOf(mode)) - 1);
    waitEvents(4000);
    writeOut("upright: " + run.state.document->status().toUtf8() + '\n');
    afterLine(run, entry);
}

// Asks for the latest release and, if wanted and one was found, downloads it. The callbacks write
// to locals of this function by reference, so it must not return before they have run; the nested
// event loop holds it here until then.
void updateStep(ScriptRun &run, const QString &entry, bool download)
{
    updater::SilentFront front;
    updater::Updater updater(&front, run.state.window);
    QEventLoop loop;
    std::optional<updater::Release> found;
    updater.fetchLatest([&](const std::optional<updater::Release> &release, const QString &error) {
        // Copied out of the callback because the download below needs the release after the
        // callback has returned.
        found = release;
        QByteArray text;
        if (!error.isEmpty()) {
            text = "update: error " + error.toUtf8();
        } else if (release) {
            text = "update: " + release->version.toString().toUtf8() + " (" + release->tag.toUtf8() + ") " +
                   release->assetName.toUtf8() + ", " + QByteArray::number(release->size) +
                   " bytes, sha256 " +
                   (release->sha256.isEmpty() ? QByteArray("none") : release->sha256.toUtf8());
        } else {
            text = "update: none newer than " + QCoreApplication::applicationVersion().toUtf8();
        }
        writeOut(text + '\n');
        loop.quit();
    });
    // The answer has to arrive while this loop runs: quit() on a loop that has not started has no
    // effect, and exec() would then not return.
    loop.exec();
    if (download && found) {
        updater.testDownload(*found, [&](const QString &path, const QString &error) {
            writeOut("download: " + (path.isEmpty() ? "failed: " + error.toUtf8() : path.toUtf8()) + '\n');
            loop.quit();
        });
        loop.exec();
    }
    afterLine(run, entry);
}

// Hands one script entry to its step. The steps in this file that take the whole entry close with
// afterLine(), while the rest print their own lines or none. The switch has no default, so a
// compiler can warn when a new Step is left out.
void runEntry(ScriptRun &run, const QString &entry)
{
    const ScriptEntry e = matchEntry(entry);
    switch (e.step) {
    case Step::Press:
        press(run, e.argument);
        return;
    case Step::BrowseWait:
        browseWait(run, false);
        return;
    case Step::BrowseForget:
        browseWait(run, true);
        return;
    case Step::Click:
        click(run, e.argument);
        return;
    case Step::SavePopups:
        savePopups(run, e.argument, false);
        return;
    case Step::SavePopup:
        savePopups(run, e.argument, true);
        return;
    case Step::FiltersOpen:
        filtersOpen(run, entry);
        return;
    case Step::FocusTools:
        focusTools(run, entry);
        return;
    case Step::FloatStrip:
        setStripFloating(run, entry, true);
        return;
    case Step::DockStrip:
        setStripFloating(run, entry, false);
        return;
    case Step::Pause:
        waitEvents(5000);
        afterLine(run, entry);
        return;
    case Step::SaveFull:
        saveFull(run, e.argument);
        return;
    case Step::Film:
        film(run, e.argument);
        return;
    case Step::OpenSection:
        openSection(run, e.argument);
        return;
    case Step::RotateDrag:
        rotateDrag(run);
        return;
    case Step::PickerClose:
        pickerClose(run);
        return;
    case Step::PreviewPreset:
        previewPreset(run, e.argument);
        return;
    case Step::Upright:
        upright(run, entry, e.argument);
        return;
    case Step::OrvikPath:
        writeOut("orvik: " + orvik::findOrvik().toUtf8() + '\n');
        afterLine(run, entry);
        return;
    case Step::UpdateCheck:
        updateStep(run, entry, false);
        return;
    case Step::UpdateDownload:
        updateStep(run, entry, true);
        return;
    case Step::KeySequence:
        keySequence(run, entry);
        return;
    case Step::MetaWrite:
        metaWriteStep(run.state, e.argument);
        return;
    case Step::MetaEditor:
        metaEditorStep(run.state, e.argument);
        return;
    case Step::RenameTest:
        renameTestStep(run.state, e.argument);
        return;
    case Step::RenameUndo:
        renameUndoStep(run.state);
        return;
    case Step::MetaRead:
        metaReadStep(run.state);
        return;
    case Step::FolderTime:
        folderTimeStep(run.state, e.argument);
        return;
    case Step::OpenTime:
        openTimeStep(run.state, e.argument);
        return;
    case Step::StripFolder:
        stripFolderStep(run.state, e.argument);
        return;
    case Step::SetRules:
        setRulesStep(run.state, e.argument);
        return;
    case Step::QuickBuild:
        quickBuildStep(run.state, e.argument);
        return;
    case Step::FormSet:
        formSetStep(run.state, e.argument);
        return;
    case Step::Highlights:
        highlightsStep(run.state, entry, e.argument);
        return;
    case Step::FilmicFill:
        filmicFillStep(run.state, entry, e.argument);
        return;
    case Step::SaveShown:
        saveShownStep(run.state, entry, e.argument);
        return;
    case Step::SaveFilmicBox:
        saveFilmicBoxStep(run.state, e.argument);
        return;
    case Step::MixerClose:
        mixerCloseStep(run.state);
        return;
    case Step::PopupType:
        popupTypeStep(run.state, e.argument);
        return;
    case Step::HoverSweep:
        hoverSweepStep(run.state, e.argument);
        return;
    }
}

} // namespace

// Runs the script's entries in order. The caller's dock pointer is filled in before the first
// step, so it is set even when the script ends early, and is null if the window has no such dock.
void runTestScript(AutomationState &state, QDockWidget *&filmstripDock)
{
    ScriptRun run{state, nullptr, QElapsedTimer()};
    run.filmstripDock = state.window->findChild<QDockWidget *>(QStringLiteral("filmstripDock"));
    filmstripDock = run.filmstripDock;
    for (const QString &entry : splitScript(testswitches::scriptKeys())) {
        // Checked before each entry, so a step that ends the run stops the ones after it.
        if (state.ended)
            return;
        runEntry(run, entry);
    }
}

// The panel search of HALVEX_TEST_SEARCH: typed into the develop panel's
// search box as a user would.
void typePanelSearch(AutomationState &state, const QString &text)
{
    // The box is recognised by the start of its prompt, so rewording that prompt means changing it
    // here too. setText() replaces the whole text at once and emits textChanged but not
    // textEdited.
    for (QLineEdit *edit : state.window->findChildren<QLineEdit *>())
        if (edit->placeholderText().startsWith(QStringLiteral("Search the panels"))) {
            edit->setText(text);
            QCoreApplication::processEvents();
        }
}

} // namespace automation
