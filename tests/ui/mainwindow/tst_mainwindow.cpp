// The main window offscreen, on the Document over the scripted engine: first
// start and restored state, the menus' keys and marks, titles, the bracket
// rule, drops, the export targets, deleting to the Trash, the user's keys,
// the metadata saves' boxes and the Picture on White geometry.

#include "WindowRig.h"

#include "HalvexVersion.h"

#include "../../document/IsolatedFolders.h"
#include "../../raw/DngWriter.h"
#include "../StripHeader.h"
#include "../dialogs/DialogDriver.h"
#include "ai/ModelCatalog.h"
#include "film/FilmStock.h"
#include "io/CacheFiles.h"
#include "io/ExportNaming.h"
#include "io/KeptPreview.h"
#include "library/MetadataSaveJobs.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "net/Release.h"
#include "platform/ShellActions.h"
#include "recipe/EditsFile.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/UpdateDialogs.h"
#include "ui/ValueSlider.h"
#include "ui/canvas/Canvas.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/HdrPanel.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FolderPanel.h"
#include "ui/library/StripView.h"
#include "ui/mainwindow/CommandBodies.h"
#include "ui/mainwindow/ExportTargets.h"
#include "ui/mainwindow/LinkActions.h"
#include "ui/mainwindow/OnWhiteGeometry.h"
#include "ui/mainwindow/ShortcutPaths.h"
#include "ui/mainwindow/WindowParts.h"
#include "ui/tours/WalkthroughOverlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <qpa/qwindowsysteminterface.h>

// Drives a real MainWindow with the clicks, keys and menu picks of a person and checks the result
// in its controls, in the Document behind it, and in the settings and files left on disk. A slot
// that needs a window builds a WindowRig of its own or calls window(), which makes the shared rig
// on first use; cleanup() destroys that one. init() clears the window's settings first, so a slot
// stores its values before it builds its window. Dialogs and popup menus hold up their caller, so
// the code that answers them is armed before the action that opens them.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any WindowRig exists, so that every window of the run works in the same
    // redirected folders under root.
    void initTestCase()
    {
        // When a check fails in initTestCase, QTest runs none of the test slots, so no window is
        // built without a valid temporary folder to keep its files in.
        QVERIFY(root.isValid());
        isolateFolders(root.path());
        // The user's own presets live here for the whole run. A slot that puts a file in this
        // folder has to take it out again, or later windows would list it.
        qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath("presets").toUtf8());
    }
    // Called before each slot and each data row. cleanup() has dropped the shared window by then,
    // so whatever that window stored on its way out is cleared here too.
    void init() { forgetWindowSettings(); }

    // With the settings removed by init(), each size and choice checked here is a built-in
    // default: the window 1440 by 900, the folders dock 250 wide, surround 0 and the first export
    // format.
    void firstStart()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QCOMPARE(w.window->size(), QSize(1440, 900));
        // Dock 0 holds the folders, 1 the develop panel and 2 the filmstrip; the other slots use
        // the same numbers. The object name is printed so that a failure says which dock was
        // hidden.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(w.window->dock(i)->isVisible(), qPrintable(w.window->dock(i)->objectName()));
        QCOMPARE(w.window->dock(0)->width(), 250);
        QCOMPARE(w.window->canvasWidget()->surroundNow(), 0);
        QCOMPARE(w.window->exportFormatChoice()->currentIndex(), 0);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Halvex"));
        QStringList titles;
        for (QAction *a : w.window->menuBar()->actions())
            titles.append(a->text());
        // The order matters beyond this check: other slots reach the Presets menu as number 3 and
        // Help as number 4 of the menu bar.
        QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Presets", "&Help"}));
        // The Presets menu is handed over and filled at once.
        QVERIFY(!w.window->menuBar()->actions().at(3)->menu()->actions().isEmpty());
        // init() removed this key, so the value can only have been written by the window itself
        // while starting.
        QCOMPARE(appSettings()->value("mode").toString(), QStringLiteral("Stills"));
    }

    // A first start's Presets menu offers the looks shipped beside the
    // program, by group, none of them to move or delete; a preset of the
    // user's with the same name takes the place of one.
    void firstStartListsBuiltInPresetsByGroup()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QMenu *menu = w.window->menuBar()->actions().at(3)->menu();
        // Emitting the signal refreshes the menu as opening it would, but without a popup that
        // would hold up the test. The wait then runs the event loop once for whatever was queued.
        emit menu->aboutToShow();
        QTest::qWait(0);
        // Finds a submenu by its exact title and gives null when there is none. The checks below
        // use both answers, since an absent Delete Preset is as much a result as a present Slide
        // film.
        const auto submenu = [&](QMenu *in, const QString &title) -> QMenu * {
            for (QAction *a : in->actions())
                if (a->menu() && a->text() == title)
                    return a->menu();
            return nullptr;
        };
        QStringList groups;
        // Separators that carry a text act as headings in this menu. The flag turns on at the one
        // reading "Halvex" and off at the next separator with another text, so only the groups
        // between the two are collected, in menu order.
        bool builtIn = false;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                builtIn = a->text() == QLatin1String("Halvex");
            else if (builtIn && a->menu())
                groups.append(a->text());
        }
        // Film Edit: the RAW engines' group is left out; the moods, a group
        // the fixed order does not name, come last.
        QCOMPARE(groups, (QStringList{"Dynamic", "Lab scans", "Portra 400", "Pastel", "Soft club", "Cinema",
                                      "Slide film", "Color grades", "Moods"}));
        QCOMPARE(submenu(menu, "Color grades")->actions().size(), 20);
        QVERIFY(submenu(menu, "Slide film"));
        QStringList slides;
        for (QAction *a : submenu(menu, "Slide film")->actions())
            slides.append(a->text());
        QVERIFY2(slides.contains("Aerochrome") && slides.contains("Kodachrome 64 · 1950s"),
                 qPrintable(slides.join('|')));
        QVERIFY(!submenu(menu, "Move Preset to Group") && !submenu(menu, "Delete Preset"));
        // Counted in the Document's whole list, not in the menu, because the menu leaves out a
        // group that does not suit the current engine.
        int shown = 0;
        for (const presets::Preset &p : w.doc().presetList())
            shown += p.builtIn ? 1 : 0;
        QCOMPARE(shown, 52);

        // The user's own "Aerochrome" shadows the shipped one.
        const QDir user(QDir(root.path()).filePath("presets"));
        // This is the folder HALVEX_PRESETS_DIR points to. It may not exist yet, and QFile::copy
        // does not create folders.
        QVERIFY(user.mkpath("."));
        QFile shipped(
            QDir(QCoreApplication::applicationDirPath()).filePath("presets/Slide film/Aerochrome.json"));
        // The copy has the same content and the same name as the shipped preset, so any change in
        // the menu comes from the file lying in the user's folder and from nothing else.
        QVERIFY(shipped.copy(user.filePath("Aerochrome.json")));
        emit menu->aboutToShow();
        QTest::qWait(0);
        QStringList after;
        for (QAction *a : submenu(menu, "Slide film")->actions())
            after.append(a->text());
        // The user's copy lies at the top of the presets folder, outside any group, so the name
        // leaves the Slide film submenu. Delete Preset appears because there is now a preset that
        // belongs to the user.
        QVERIFY(!after.contains("Aerochrome"));
        QVERIFY(submenu(menu, "Delete Preset"));
        // The presets folder is shared by the whole run, so the copy goes before another window
        // can list it.
        QVERIFY(QFile::remove(user.filePath("Aerochrome.json")));
    }

    // The develop dock holds the panel top: the search, the tool tabs and the
    // mask tools; mask editing entered from Dodge & Burn is left through the
    // exit button the dock shows.
    void developPanelTopInTheDock()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QDockWidget *dock = w.window->dock(1);
        // The dock may hold other line edits, so the search box is told apart by its placeholder
        // text.
        QLineEdit *search = nullptr;
        for (QLineEdit *e : dock->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Search the panels…"))
                search = e;
        QVERIFY(search && search->isVisible());
        auto *tabs = dock->findChild<QTabBar *>();
        QVERIFY(tabs && tabs->isVisible() && tabs->count() > 1);
        QVERIFY(labelIn(dock, "Add mask") && labelIn(dock, "Add mask")->isVisible());
        QToolButton *brush = buttonIn<QToolButton>(dock, "Brush  ▾");
        QVERIFY(brush && brush->isVisible());

        QVERIFY(w.rig->open(QStringLiteral("masks.dng")));
        // The mask is put straight into the recipe, which saves drawing one. selectMask and
        // editedMask go by its id "P", not by the shown name "Mask P".
        w.rig->edit([](Recipe &r) {
            LocalMask m;
            m.id = "P";
            m.name = "Mask P";
            m.shape = LocalMask::Polygon;
            r.masks = {m};
        });
        w.doc().editHistory().commit();
        w.doc().selectMask("P");
        Inspector *inspector = w.window->inspectorWidget();
        // Stays null until the check below finds the button. The lookup is part of the polled
        // condition, so it runs again on each try until the selection has reached the panel.
        QPushButton *tools = nullptr;
        // The selected mask's row, with its Mask tools, sits in the selected-mask box.
        QTRY_VERIFY((tools = buttonIn<QPushButton>(inspector, "Mask tools…")));
        tools->click();
        QCOMPARE(inspector->editedMask(), std::string("P"));
        // The same pointer is used again after masking has been left, which relies on the dock
        // hiding this button and not deleting it.
        QPushButton *exit = buttonIn<QPushButton>(dock, "EXIT MASKING");
        QTRY_VERIFY(exit && exit->isVisible());
        QTest::mouseClick(exit, Qt::LeftButton);
        QVERIFY(inspector->editedMask().empty());
        QTRY_VERIFY(!exit->isVisible());
    }

    // The wheel over the develop panel scrolls it: a choice box, a switch or
    // a slider under the pointer keeps its value. A choice box the user has
    // tabbed into takes the wheel.
    void wheelScrollsTheDevelopPanel()
    {
        WindowRig w(root.path());
        // A height below the first start's 900 leaves the develop panel less room and so more to
        // scroll.
        w.window->resize(1280, 800);
        QVERIFY(w.show());
        QVERIFY(w.rig->open(QStringLiteral("wheel.dng")));
        QVERIFY(w.rig->idle());
        Inspector *inspector = w.window->inspectorWidget();
        QScrollBar *bar = inspector->verticalScrollBar();
        // A control laid out at its full height, in an open section.
        const auto shown = [](QWidget *control) {
            // Walks from the control up to the Inspector and turns it down if anything on the way
            // is hidden or lower than 12 pixels. The height is checked as well because a part
            // squeezed almost flat by its layout can still count as visible.
            for (QWidget *up = control; up && !qobject_cast<Inspector *>(up); up = up->parentWidget())
                if (!up->isVisible() || up->height() < 12)
                    return false;
            return true;
        };
        // The first argument is a null pointer that only carries the type to search for; it is
        // also the result when no control is both laid out and accepted by the given test.
        const auto first = [&](auto *none, const auto &fits) {
            using T = std::remove_pointer_t<decltype(none)>;
            for (T *control : inspector->widget()->findChildren<T *>())
                if (shown(control) && fits(control))
                    return control;
            return none;
        };
        // Several entries give a wheel step somewhere to go, which the last part of this test
        // needs when the box is expected to change.
        Choice *choice = first(static_cast<Choice *>(nullptr), [](Choice *c) { return c->combo->count() > 2; });
        Switch *toggle = first(static_cast<Switch *>(nullptr), [](Switch *) { return true; });
        ValueSlider *slider = first(static_cast<ValueSlider *>(nullptr), [](ValueSlider *) { return true; });
        QVERIFY(choice && toggle && slider);

        // Through the window system, as a mouse's wheel arrives.
        const auto wheelDown = [&w](QWidget *target) {
            const QPoint at = target->rect().center();
            // The event goes to the window and not to a widget, so Qt itself works out what lies
            // under the point, as it does for a real mouse. An angle of -120 is one notch towards
            // the user: 15 degrees, counted in eighths.
            QWindowSystemInterface::handleWheelEvent(w.window->windowHandle(),
                                                     QPointF(target->mapTo(w.window.get(), at)),
                                                     QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120));
            // Delivers the queued event before the lambda returns, so callers can compare values
            // at once without waiting.
            QWindowSystemInterface::flushWindowSystemEvents();
        };
        // The control scrolled to the middle of the panel, the topmost widget there.
        const auto bringUnderThePointer = [&](QWidget *control) {
            // Repeats until the control really is the deepest widget at its own centre, since the
            // layout may still be moving. The bar is set to the control's height in the panel less
            // half the visible height: a control at 900 in a view 600 high asks for 600, and the
            // bar keeps the value within its range.
            return QTest::qWaitFor([&] {
                bar->setValue(control->mapTo(inspector->widget(), QPoint()).y() - inspector->viewport()->height() / 2);
                return w.window->childAt(control->mapTo(w.window.get(), control->rect().center())) == control;
            });
        };
        // All three values go into one string, so a wheel step over one control that changes
        // another is noticed as well.
        const auto state = [&] {
            return QStringLiteral("%1|%2|%3")
                .arg(choice->combo->currentIndex())
                .arg(toggle->isChecked())
                .arg(slider->value());
        };
        // The choice is aimed at through its inner combo box, because that is the widget childAt()
        // reports there, not the Choice around it.
        const std::pair<const char *, QWidget *> under[] = {
            {"choice", choice->combo}, {"switch", toggle}, {"slider", slider}};
        for (const auto &[name, control] : under) {
            QVERIFY2(bringUnderThePointer(control), name);
            // With the bar already at its end the panel could not scroll any further, and the
            // check after the wheel step would say nothing about the control.
            QVERIFY2(bar->value() < bar->maximum(), name);
            const QString before = state();
            const int scrolled = bar->value();
            wheelDown(control);
            QVERIFY2(bar->value() > scrolled, name);
            QCOMPARE(state(), before);
        }

        // Tabbed into, the choice box takes the wheel.
        QVERIFY(bringUnderThePointer(choice->combo));
        // The reason travels with the focus event. A plain setFocus() would report
        // OtherFocusReason, which does not tell the box that it was tabbed into.
        choice->combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(choice->combo->hasFocus());
        const int index = choice->combo->currentIndex();
        const int scrolled = bar->value();
        wheelDown(choice->combo);
        // The two checks belong together: the box must act on the step, and the step must not be
        // passed on to the panel as well.
        QVERIFY(choice->combo->currentIndex() != index);
        QCOMPARE(bar->value(), scrolled);
    }

    // The Add mask menus' section headings show their text as it is, so they
    // carry one "&"; the actions beside them keep their doubled one, which a
    // menu entry shows as one.
    void maskMenuHeadingsShowOneAmpersand()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QDockWidget *dock = w.window->dock(1);
        QStringList headings, entries;
        for (const char *text : {"Brush  ▾", "AI  ▾", "Shape  ▾"}) {
            QToolButton *button = buttonIn<QToolButton>(dock, text);
            QVERIFY2(button && button->menu(), text);
            // A heading is a separator with a text, so one pass sorts the texts into two lists. A
            // separator without a text adds an empty string, which passes the check for "&&".
            for (QAction *a : button->menu()->actions())
                (a->isSeparator() ? headings : entries).append(a->text());
        }
        QVERIFY2(headings.contains("Dodge & Burn"), qPrintable(headings.join('|')));
        for (const QString &heading : headings)
            QVERIFY2(!heading.contains("&&"), qPrintable(heading));
        QVERIFY2(entries.contains("Dodge && Burn Brush"), qPrintable(entries.join('|')));
    }

    // Settings' Sort row: each segment shows its whole label, its text no
    // wider than the room the button's style leaves it.
    void settingsSortLabelsFit()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QStringList cut;
        int checked = 0;
        // Armed before the dialog opens, because trigger() does not return until the dialog is
        // closed. The timer fires in the dialog's own event loop, measures there, and ends it with
        // reject().
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            for (Segmented *row : dialog->findChildren<Segmented *>()) {
                // The dialog may hold several segmented rows; the Sort row is the one with this
                // label among its own.
                if (!row->labels().contains("Unedited first"))
                    continue;
                for (QAbstractButton *b : row->group->buttons()) {
                    auto *button = qobject_cast<QPushButton *>(b);
                    QStyleOptionButton option;
                    // The style is asked how much width it leaves for the contents of this very
                    // button in its present state, and that is compared with the width of the text
                    // in the button's own font. A hidden button counts as cut.
                    option.initFrom(button);
                    option.text = button->text();
                    const int room = button->style()
                                         ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                                         .width();
                    const int text = button->fontMetrics().horizontalAdvance(button->text());
                    ++checked;
                    if (!button->isVisible() || text > room)
                        cut.append(
                            QStringLiteral("%1: text %2 in %3").arg(button->text()).arg(text).arg(room));
                }
            }
            dialog->reject();
        });
        w.window->actionNamed("&Settings…")->trigger();
        // Without this count the test would pass when the Sort row was not found at all, since the
        // list of cut labels would be empty then too.
        QCOMPARE(checked, 5);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    // A folder appearing beside the one under the pointer, and going again,
    // leaves that folder under the pointer; the click opens it.
    void folderTreeHoldsTheRowUnderThePointer()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        // Sixty folders, from "shoot 10" to "shoot 69", make the tree longer than its view and put
        // "shoot 40" well inside it. Two digits throughout keep the order by name the same as the
        // order by number.
        for (int i = 10; i < 70; ++i)
            QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("shoot %1").arg(i)));
        WindowRig w(root.path());
        QVERIFY(w.show());
        auto *panel = w.window->dock(0)->findChild<FolderPanel *>();
        QVERIFY(panel);
        QTreeView *view = panel->folderTreeView();
        QFileSystemModel *model = panel->folderModel();
        const QString target = QDir(tree.path()).filePath("shoot 40");
        panel->showFolder(target);
        // QFileSystemModel reads folders on another thread, so the rows arrive some time after
        // showFolder returns.
        QTRY_COMPARE(model->rowCount(model->index(tree.path())), 60);
        // The panel scrolls the folder it shows into the middle of the tree.
        const auto shown = [&](const QString &folder) {
            // A row counts as shown when its centre lies inside the viewport, so one cut at the
            // edge still counts if at least half of it can be seen.
            return view->viewport()->rect().contains(view->visualRect(model->index(folder)).center());
        };
        // (The model sorts its rows after it lists them: the folder may show
        // unscrolled for a moment, until the panel follows it down.)
        QTRY_VERIFY(shown(target) && view->verticalScrollBar()->value() > 0);

        // The user opens a folder, then points at the next one.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model->index(target)).center());
        // The neighbour is pointed at, not the opened folder, so the test can tell holding the row
        // under the pointer from holding the current row.
        const QString next = QDir(tree.path()).filePath("shoot 41");
        QVERIFY(shown(next));
        const QPoint at = view->visualRect(model->index(next)).center();
        // The pointer comes into the tree and rests there (offscreen, the
        // window system's moves reach no widget: the tree gets them as the
        // window would hand them on).
        QWidget *rows = view->viewport();
        // The position is given in the tree, in the window and on the screen, as Qt would fill it
        // in. The enter event goes first, as it would when a real pointer arrives.
        QEnterEvent enter(at, rows->mapTo(w.window.get(), at), rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &enter);
        QMouseEvent move(QEvent::MouseMove, at, rows->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(rows, &move);
        QCOMPARE(model->filePath(view->indexAt(at)), next);
        const auto rowsNow = [&] { return model->rowCount(model->index(tree.path())); };
        // "shoot 05" sorts before all the others, so each row below moves down by one. Without a
        // matching scroll, "shoot 40" would end up under the point where "shoot 41" was.
        QVERIFY(QDir(tree.path()).mkdir("shoot 05"));
        // The model has to have noticed the new folder first; otherwise the check after it would
        // pass simply because nothing had moved yet.
        QTRY_COMPARE(rowsNow(), 61);
        QTest::qWait(300); // the panel's follow timer has had its turn
        QCOMPARE(model->filePath(view->indexAt(at)), next);
        // The opposite move: the rows go up by one again, and the panel has to follow in that
        // direction too.
        QVERIFY(QDir(tree.path()).rmdir("shoot 05"));
        QTRY_COMPARE(rowsNow(), 60);
        QTest::qWait(300);
        QCOMPARE(model->filePath(view->indexAt(at)), next);

        // Made only now, so the earlier click on "shoot 40" is not counted and exactly one signal
        // is expected.
        QSignalSpy chosen(panel, &FolderPanel::folderChosen);
        // Clicks the point stored before the rows moved, as a person who never moved the mouse
        // would.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), next);
    }

    // An empty dust review ("None found…") has no ring to click: the spot
    // tool's clicks on the picture add spots while it stays open.
    void spotToolWorksBesideAnEmptyDustReview()
    {
        // window() has to come first in slots like this one: it creates rig, and the lines after
        // it go through that pointer.
        MainWindow &w = window();
        QVERIFY(rig->rig->open("dusty.NEF"));
        Document &doc = rig->doc();
        // The scripted engine's list of dust is emptied before the search starts, so the search
        // ends with no candidates.
        rig->rig->script->dust.clear();
        doc.detectDust(50);
        // Waits for the search to end and for the panel to stay open with nothing in it, which is
        // the state the click has to work in.
        QTRY_VERIFY(!doc.dust().searching && doc.dustCandidatesShown());
        QTRY_VERIFY(
            labelIn(w.inspectorWidget(),
                    "None found at this sensitivity. Move Dust sensitivity right to find fainter ones."));
        doc.setSpotToolActive(true);
        Canvas *canvas = w.canvasWidget();
        // The canvas's own mapping gives the widget position, so the click lands on the picture
        // whatever the zoom or the margins around it.
        const QPoint at = canvas->toWidget(PointD{0.5, 0.5}).toPoint();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
        // Exactly one spot: the click must reach the spot tool, and must reach it once.
        QTRY_COMPARE(doc.currentLook().recipe.spots.size(), std::size_t(1));
        QVERIFY(doc.dustCandidatesShown());
        doc.setSpotToolActive(false);
        doc.discardDustCandidates();
    }

    // Tab goes through the window as it stands: the folders first, then the
    // develop dock from its top (the panel search) down into the panel, then
    // the strip, and the picture's page last.
    void tabOrderFollowsTheLayout()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QList<QWidget *> stops;
        // The focus chain is a ring, so the walk ends on coming back to the window. Widgets that
        // Tab cannot reach are left out, but hidden ones are kept, since the order is what counts
        // here.
        for (QWidget *x = w.window->nextInFocusChain(); x && x != w.window.get(); x = x->nextInFocusChain())
            if (x->focusPolicy() & Qt::TabFocus)
                stops.append(x);
        // Gives the place of the first Tab stop that is the part itself or lies inside it, or -1
        // when it has none.
        const auto firstIn = [&stops](const QWidget *part) {
            for (qsizetype i = 0; i < stops.size(); ++i)
                if (part == stops[i] || part->isAncestorOf(stops[i]))
                    return i;
            return qsizetype(-1);
        };
        QLineEdit *search = nullptr;
        for (QLineEdit *e : w.window->dock(1)->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Search the panels…"))
                search = e;
        QVERIFY(search);
        // The folders must come first, at place 0, and the develop dock, the strip and the canvas
        // must each come later than the one before. A dock or canvas absent from the chain would
        // give -1 and fail as well.
        QCOMPARE(firstIn(w.window->dock(0)), 0);
        QVERIFY(firstIn(w.window->dock(0)) < firstIn(w.window->dock(1)));
        QVERIFY(firstIn(search) < firstIn(w.window->inspectorWidget()));
        QVERIFY(firstIn(w.window->dock(1)) < firstIn(w.window->dock(2)));
        QVERIFY(firstIn(w.window->dock(2)) < firstIn(w.window->canvasWidget()));
    }

    // The update offer of the window has "View Changelog" for a release with
    // a changelog, and Help's changelog opens the changelog window.
    void changelogWindows()
    {
        MainWindow &w = window();
        updater::Release release;
        // A version far above the running one, with addresses under .invalid, a domain reserved so
        // that it never resolves: nothing can be downloaded from them.
        release.version = QVersionNumber(99, 0, 0);
        release.assetUrl = QStringLiteral("https://example.invalid/Halvex Setup.exe");
        release.changelogUrl = QStringLiteral("https://example.invalid/Halvex Changelog.md");
        bool offered = false;
        // offer() returns only once its dialog is closed, so the look at its buttons and the
        // closing are queued beforehand and run in the dialog's event loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The finding is only stored here and checked after offer() has returned, where a
            // failed check ends the test slot itself.
            offered = buttonIn<QPushButton>(dialog, "View Changelog") != nullptr;
            dialog->reject();
        });
        w.updateDialogs()->offer(release);
        QVERIFY(offered);

        // The build puts the changelog beside the program, so Help offers it,
        // and its newest entry is this version's.
        QAction *changelog = nullptr;
        for (QAction *a : w.menuBar()->actions().at(4)->menu()->actions())
            if (a->text() == QStringLiteral("&Changelog"))
                changelog = a;
        QVERIFY(changelog);
        QString seen, text;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Title and size go into one string, so a single comparison covers both. It stays
            // empty if no dialog opened, which fails the comparison too.
            seen = QStringLiteral("%1 %2x%3")
                       .arg(dialog->windowTitle())
                       .arg(dialog->width())
                       .arg(dialog->height());
            if (auto *browser = dialog->findChild<QTextBrowser *>())
                text = browser->toPlainText();
            dialog->reject();
        });
        changelog->trigger();
        QCOMPARE(seen, QStringLiteral("Halvex Changelog 700x720"));
        // Looks for the first line that holds nothing but three numbers with dots between them,
        // which is how an entry's heading looks. A position above 0 also shows that there is a
        // title before it.
        const qsizetype newest =
            text.indexOf(QRegularExpression("^\\d+\\.\\d+\\.\\d+$", QRegularExpression::MultilineOption));
        QVERIFY2(newest > 0, qPrintable(text.left(200)));
        // One character more than the version is taken, so the end of the line is compared too. If
        // the version were 1.2.3, a heading of 1.2.30 would differ in that last character.
        QCOMPARE(text.mid(newest, QStringLiteral(HALVEX_VERSION).size() + 1),
                 QStringLiteral(HALVEX_VERSION "\n"));
    }

    // Help › Getting Started Guide is always there. The build writes the
    // guide beside the program as a PDF whose text an outside reader reads
    // back; the entry hands it to the desktop's PDF viewer, and says so when
    // no viewer starts or the guide is missing.
    void gettingStartedGuide()
    {
        MainWindow &w = window();
        QAction *guide = w.actionNamed("&Getting Started Guide");
        QVERIFY(guide);
        const QString pdf = QDir(QCoreApplication::applicationDirPath()).filePath(commands::guideFile);
        QFile file(pdf);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(pdf));
        // A PDF file begins with these five bytes, so this catches an empty file or one of another
        // kind before the reader is started.
        QCOMPARE(file.read(5), QByteArray("%PDF-"));
        QProcess reader;
        // pdftotext has to be installed where the tests run. The last "-" makes it write the text
        // to standard output, which is read below.
        reader.start(QStringLiteral("pdftotext"), {"-enc", "UTF-8", pdf, "-"});
        QVERIFY2(reader.waitForFinished(30000) && reader.exitStatus() == QProcess::NormalExit &&
                     reader.exitCode() == 0,
                 reader.readAllStandardError().constData());
        // Two forms of the text are kept. The raw one still has its lines, for the commands that
        // must not be broken; the simplified one joins them, so a heading or phrase is found even
        // when the page wraps it.
        const QString raw = QString::fromUtf8(reader.readAllStandardOutput());
        const QString text = raw.simplified();
        for (const char *part : {"Getting Started with Halvex", "Opening pictures and folders",
                                 "RAW Edit and Film Edit", "The panels", "Masks", "Presets", "Exporting",
                                 "The command-line modes", "halvex --export-batch OUT"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
        // Each command stands whole on its own line, never broken inside an
        // option's name; and the guide promises only what the window offers.
        const QStringList lines = raw.split('\n');
        for (const char *command : {"halvex --denoise-dng 60 IMG_4711.CR2", "halvex --superscale-dng 1 IMG_4711.CR2",
                                    "halvex --orvik-collections import", "halvex --hdr-merge 0 IMG_1.CR2"})
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString &l) { return l.contains(QString::fromUtf8(command)); }),
                     command);
        QVERIFY(!text.contains("TIFF or DNG"));
        QVERIFY(!text.contains("two cross-processed"));

        QList<QUrl> opened;
        // The launcher below reads this by reference, so changing it later turns the same launcher
        // into a desktop without a PDF viewer.
        bool viewerStarts = true;
        // Takes the place of the code that starts programs: addresses are written to the list
        // instead of being opened, and requests to show files are answered with a failure at once.
        shell::Launcher recording;
        recording.showItems = [](const QStringList &, std::function<void(bool)> done) { done(false); };
        recording.openUrl = [&](const QUrl &url) {
            opened.append(url);
            return viewerStarts;
        };
        // The launcher is shared by the whole program. setLauncher hands back the one before, and
        // the guard puts it back even when a failed check leaves the slot early.
        const shell::Launcher was = shell::setLauncher(recording);
        const auto restore = qScopeGuard([&] { shell::setLauncher(was); });
        QStringList boxes;
        // Queues one look for a message box. If the action opens one, the timer fires inside the
        // box's event loop, notes the text and closes it; if no box is up when it fires, nothing
        // is noted.
        const auto answerNextBox = [&] {
            QTimer::singleShot(0, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    boxes.append(box->windowTitle() + " | " + box->text());
                    box->accept();
                }
            });
        };
        const QString noViewer = QStringLiteral("Getting Started Guide | No program is set to open PDF files. "
                                                "The guide is %1.")
                                     .arg(pdf);
        const QString notFound = QStringLiteral("Getting Started Guide | The guide, Halvex Getting Started.pdf, was "
                                                "not found beside the app.");
        answerNextBox();
        guide->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});
        // The first opening shows no box, so the queued look is still pending. This wait lets it
        // run and find nothing, which keeps it from answering the box of the next part.
        QTest::qWait(0);
        QCOMPARE(boxes, QStringList());
        // No program for PDFs: the box says so.
        viewerStarts = false;
        answerNextBox();
        guide->trigger();
        // The address was handed over a second time before the failure was known, so the list
        // grows to two although no viewer started.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(boxes, QStringList{noViewer});
        // A guide that is not there is not handed on at all.
        QTemporaryDir elsewhere;
        answerNextBox();
        // Called directly with an empty folder, because the menu entry uses the program's own
        // folder, where the guide exists. The list of opened addresses has to stay at two.
        commands::openGuide(&w, elsewhere.path());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(boxes, QStringList({noViewer, notFound}));
    }

    // The filmstrip's Sync Settings counts the pictures that take the
    // settings, the open one not among them, and its question says the same.
    void syncSettingsCountsTheOtherPictures()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString first = makePictureFile(QDir(dir.path()), "first.NEF");
        const QString second = makePictureFile(QDir(dir.path()), "second.NEF");
        // The third picture stays unselected throughout. Were the count taken from the whole
        // folder, the entry would name two pictures and not one.
        makePictureFile(QDir(dir.path()), "third.NEF");
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QVERIFY(rig->rig->openAndSettle(first));
        strip->setCurrent(first);
        StripView *view = strip->stripView();
        // Rows follow the order of shownPaths(), so the index of a path there is also its row in
        // the strip's model.
        const QRect tile =
            view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(second)), 0));
        // The Control key adds the tile to the selection, which then holds the open picture and
        // one other: two selected, one that takes the settings.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, tile.center());
        QTRY_COMPARE(strip->selectedPaths().size(), 2);

        QStringList entries;
        // A timer of its own is used here instead of chooseInNextMenu because the texts of all
        // entries are wanted as well. They are copied before an entry is picked, while the menu is
        // sure to exist.
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &entries] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            timer->stop();
            timer->deleteLater();
            for (QAction *action : menu->actions())
                entries.append(action->text());
            for (QAction *action : menu->actions())
                if (action->text().startsWith(QLatin1String("Sync Settings"))) {
                    // Marking the entry and pressing Return goes through the menu's own key
                    // handling, so the entry is chosen and the menu closes as it does for a
                    // person.
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            // With no such entry the menu is closed, so the code that opened it can go on and the
            // check below prints the entries that were there.
            menu->close();
        });
        timer->start(10);
        // Armed before the menu is opened, since choosing the entry leads straight to the
        // question. The returned object is filled in when the box appears.
        const auto question = answerNextBox("No");
        QContextMenuEvent event(QContextMenuEvent::Mouse, tile.center(),
                                view->viewport()->mapToGlobal(tile.center()));
        QApplication::sendEvent(view->viewport(), &event);
        QVERIFY2(entries.contains(QStringLiteral("Sync Settings to 1 Picture")),
                 qPrintable(entries.join('|')));
        QTRY_VERIFY(question->seen);
        QCOMPARE(question->text,
                 QStringLiteral("Put this picture's settings on the 1 other picture chosen? Each keeps "
                                "its own crop, masks and gradients; its other settings are replaced "
                                "(Undo does not reach them)."));
        // After the answer No the open picture is still the one that was open before.
        QCOMPARE(rig->doc().currentFile(), first);
    }

    // In Browse, "this picture" is the one on screen: it gives its settings
    // and keeps its own; the picture open in Edit behind Browse, chosen too,
    // takes them as a step. A picture that took them shows its new look in
    // the strip and Browse, rendered without opening it.
    void syncSettingsInBrowseGivesThePictureOnScreen()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        QStringList files;
        for (const char *name : {"a-open.jpg", "b-shown.jpg", "c-taker.jpg", "d-left.jpg"}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::blue);
            files.append(dir.filePath(name));
            QVERIFY(image.save(files.last(), "JPEG"));
        }
        // The names give each file's part: open in Edit, shown in Browse, taking the settings, and
        // left out of the selection.
        const QString &open = files[0], &shown = files[1], &taker = files[2], &left = files[3];
        const auto lookWith = [](double ev) {
            Look l;
            l.recipe.exposureEV = ev;
            return l;
        };
        // Reads the exposure back from the edits file itself. -99 stands for no edits at all, a
        // value none of the looks here uses.
        const auto savedEv = [](const QString &file) {
            const std::optional<Look> l = loadEdits(file);
            return l ? l->recipe.exposureEV : -99.0;
        };
        saveEdits(shown, lookWith(1.67));
        saveEdits(taker, lookWith(-1.0));
        // The taker's old look, kept as its edited thumbnails (green).
        QImage old(64, 48, QImage::Format_RGB32);
        old.fill(Qt::green);
        // Gives the two thumbnail files written next a later file time than the edits saved just
        // above.
        QTest::qWait(50);
        QVERIFY(old.save(thumbs::editedThumbnailPath(taker), "JPEG"));
        QVERIFY(old.save(thumbs::editedLargeThumbnailPath(taker), "JPEG"));

        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 4);
        QVERIFY(rig->rig->openAndSettle(open));
        rig->rig->edit([](Recipe &r) { r.exposureEV = 0.72; });
        QVERIFY(rig->rig->idle());
        // Counted after the edit to 0.72, so the one further step expected later can only come
        // from the sync.
        const std::size_t stepsBefore = rig->rig->steps();
        // Looks at the centre pixel and allows for JPEG, which does not keep the pure green of 255
        // exactly.
        const auto green = [](const QImage &image) {
            return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2).green() > 200;
        };
        // Makes sure the old green look really was on screen. Without it, the later check for the
        // new look would not show that anything had been replaced.
        QTRY_VERIFY(green(strip->model()->cachedThumbnail(taker)));

        w.setBrowsing(true, false);
        StripView *view = strip->stripView();
        // The place is worked out anew on each call, because selecting and browsing may scroll the
        // strip in between.
        const auto tile = [&](const QString &file) {
            return view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(file)), 0)).center();
        };
        // A plain click browses and selects this one picture; the two clicks with Control add the
        // others. Three are selected, and less the one that gives its settings, two are left for
        // the menu entry to name.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile(shown));
        QTRY_COMPARE(strip->browsedPicture(), shown);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, tile(taker));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, tile(open));
        QTRY_COMPARE(strip->selectedPaths().size(), 3);

        // Both answers are armed before the right click: first the menu has to be seen and the
        // entry chosen, and only then does the question appear.
        chooseInNextMenu(QStringLiteral("Sync Settings to 2 Pictures"));
        const auto question = answerNextBox("Yes");
        QContextMenuEvent event(QContextMenuEvent::Mouse, tile(taker), view->viewport()->mapToGlobal(tile(taker)));
        QApplication::sendEvent(view->viewport(), &event);
        QTRY_VERIFY(question->seen);
        QVERIFY2(question->text.startsWith(QStringLiteral("Put this picture's settings on the 2 other pictures chosen?")),
                 qPrintable(question->text));
        QTRY_COMPARE(savedEv(taker), 1.67);

        QCOMPARE(savedEv(shown), 1.67);
        // The picture outside the selection still has no edits file.
        QCOMPARE(savedEv(left), -99.0);
        QCOMPARE(strip->browsedPicture(), shown);
        // The open picture took them as a step of its own, and saved it.
        QCOMPARE(rig->doc().currentFile(), open);
        QCOMPARE(rig->rig->recipe().exposureEV, 1.67);
        QCOMPARE(savedEv(open), 1.67);
        // One single step for the open picture, whatever the number of settings that changed, so
        // one Undo would take the sync back there.
        QCOMPARE(rig->rig->steps(), stepsBefore + 1);
        QCOMPARE(rig->rig->lastLabel(), std::string("Sync Settings"));
        // The taker's new look (+1.67 EV renders at red 166), rendered
        // without opening it, replaces its old one in the strip, on disk
        // and in Browse.
        QVERIFY(strip->model()->isEdited(taker));
        const auto red = [](const QImage &image) {
            return image.isNull() ? -1 : image.pixelColor(image.width() / 2, image.height() / 2).red();
        };
        // The reds these tests expect from the scripted engine fit 100 plus 40 for each EV. Here
        // 1.67 EV gives 166.8, cut to 166; the same sum gives 180 for +2 and 60 for -1.
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(taker)), 166);
        QTRY_VERIFY(thumbs::isEditedLargeThumbnailCurrent(taker));
        // Read back from a JPEG, the red may be off by a little, so only the tens are compared:
        // 160 to 169 all give 16.
        QTRY_COMPARE(red(QImage(thumbs::editedLargeThumbnailPath(taker), "jpeg")) / 10, 16);
        QTRY_COMPARE(red(QImage(thumbs::editedThumbnailPath(taker), "jpeg")) / 10, 16);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile(taker));
        QTRY_COMPARE(strip->browsedPicture(), taker);
        auto *browse = w.findChild<BrowseView *>();
        QTRY_COMPARE(red(browse->shownImage()) / 10, 16);
        // The open picture's tile has to follow too, from its own render and not from the one made
        // for the taker.
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(open)), 166);
        w.setBrowsing(false, false);
    }

    // Edit › Snapshots lists the names; with the list full, a new snapshot is
    // not offered and the menu says why.
    void snapshotsMenuSaysWhenItIsFull()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString picture = makePictureFile(QDir(dir.path()), "full.NEF");
        QJsonArray list;
        // The full list is written straight into the edits file before the picture is opened,
        // which is far quicker than taking each snapshot through the window.
        for (int i = 0; i < maxSnapshots; ++i)
            list.append(QJsonObject{{"name", QString("Take %1").arg(i)}, {"recipe", QJsonObject{}}});
        QFile edits(editsFilePath(picture));
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write(QJsonDocument(QJsonObject{{"recipe", QJsonObject{}}, {"snapshots", list}}).toJson());
        // Closing writes out what is still buffered; the picture is opened next, and its edits are
        // read from this file.
        edits.close();
        QVERIFY(rig->rig->openAndSettle(picture));
        QMenu *snapshots = nullptr;
        for (QAction *a : w.menuBar()->actions())
            if (a->menu())
                for (QAction *b : a->menu()->actions())
                    if (b->menu() && b->text() == QStringLiteral("S&napshots"))
                        snapshots = b->menu();
        QVERIFY(snapshots);
        // The submenu is brought up to date when it is about to show, so the signal has to be sent
        // before its entries are read, and again after the deletion below.
        emit snapshots->aboutToShow();
        QAction *take = snapshots->actions().at(0);
        QCOMPARE(take->text(), QStringLiteral("Take Snapshot… (a picture keeps 200: delete one first)"));
        QVERIFY(!take->isEnabled());
        QStringList names;
        // The snapshots are called "Take 0" and so on, and the first entry begins with "Take "
        // too. It is left out by its pointer, so only real names are counted.
        for (QAction *a : snapshots->actions())
            if (a->text().startsWith("Take ") && a != take)
                names << a->text();
        QCOMPARE(names.size(), maxSnapshots);

        // With one gone the list is just below its limit, and the entry has to become usable again
        // with its plain text.
        rig->doc().deleteSnapshot("Take 0");
        emit snapshots->aboutToShow();
        QCOMPARE(snapshots->actions().at(0)->text(), QStringLiteral("Take Snapshot…"));
        QVERIFY(snapshots->actions().at(0)->isEnabled());
    }

    // A name made with the film leaves out the bracketed note of the film's
    // name: Pan 400's "black and white" as much as "modelled".
    void exportNameLeavesOutTheFilmsNote()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Pan.NEF"));
        // A film has to be in use, since the name to be checked is made from it.
        rig->doc().setNoFilm(false);
        rig->doc().setFilm("bw_pan_400");
        QVERIFY(rig->rig->idle());
        QTemporaryDir out;
        // Stands in for the dialog being shown: it receives the finished dialog, sets the fields a
        // person would set, and answers as if Export had been pressed.
        w.exportDialogRunner = [&](ExportDialog &dialog) {
            dialog.exportTo->setCurrentIndex(1);
            dialog.folder->setText(out.path());
            dialog.naming->setCurrentIndex(0); // the original name and the film
            return int(QDialog::Accepted);
        };
        w.actionNamed("&Export…")->trigger();
        // The name is the picture's "Pan", an underscore and the film as "Pan400". The extension
        // is left open because this test does not choose a format.
        const QRegularExpression named(QStringLiteral("^export Pan\\.NEF to Pan_Pan400\\.\\w+$"));
        // The export runs as a job after the menu entry returns, so the scripted engine's list of
        // calls is asked repeatedly for up to five seconds.
        QVERIFY2(QTest::qWaitFor([&] { return rig->rig->script->calls().indexOf(named) >= 0; }, 5000),
                 qPrintable(rig->rig->script->calls().join('|')));
    }

    // Randomize stays under the pointer draw after draw, though the films it
    // draws bring controls of their own above it (a slide's fading, a
    // negative's scan).
    void randomizeStaysUnderThePointer()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Roll.NEF"));
        rig->doc().setNoFilm(false);
        Inspector *inspector = w.inspectorWidget();
        QToolButton *button = nullptr;
        for (QToolButton *b : inspector->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("Randomize"))
                button = b;
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        // The margin of 300 pixels keeps part of the panel above the button in view too, which is
        // where a newly drawn film adds its controls.
        inspector->ensureWidgetVisible(button, 0, 300);
        QTest::qWait(50);
        // Measured in the window and not in the panel: the button may move within the panel as
        // long as scrolling makes up for it.
        const QPoint at = button->mapTo(&w, QPoint(0, 0));
        QSet<bool> kinds; // slides and negatives drawn
        for (int i = 0; i < 16; ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::qWait(20);
            const FilmStock *stock = rig->doc().currentFilmStock();
            QVERIFY(stock);
            // Slides give true and negatives false. Two values in the set at the end prove that
            // both kinds came up, so the position was tested with the controls of each.
            kinds.insert(stock->isPositive());
            QVERIFY2(button->mapTo(&w, QPoint(0, 0)) == at,
                     qPrintable(QStringLiteral("draw %1, %2: %3,%4 not %5,%6")
                                    .arg(i + 1)
                                    .arg(stock->name)
                                    .arg(button->mapTo(&w, QPoint(0, 0)).x())
                                    .arg(button->mapTo(&w, QPoint(0, 0)).y())
                                    .arg(at.x())
                                    .arg(at.y())));
        }
        QCOMPARE(kinds.size(), 2);
        // Once the pointer leaves the button, the panel closes up again.
        QWidget *film = nullptr;
        // More than one slider may be called Intensity. The right one sits in a group that has the
        // same parent as the button, and that group is the part whose height is held.
        for (ParamSlider *slider : inspector->findChildren<ParamSlider *>())
            if (slider->name() == QStringLiteral("Intensity") &&
                slider->parentWidget()->parentWidget() == button->parentWidget())
                film = slider->parentWidget();
        QVERIFY(film);
        // While the pointer is on the button the group keeps a minimum height, so a film with
        // fewer controls does not pull the button up.
        QVERIFY(film->minimumHeight() > 0);
        QEvent leave(QEvent::Leave);
        // The leave event is sent directly, as no real pointer is there to move away; it has to
        // set the held height free at once.
        QApplication::sendEvent(button, &leave);
        QCOMPARE(film->minimumHeight(), 0);
        rig->doc().setNoFilm(true);
    }

    // With no browser to start, Support Halvex says so in the window.
    void supportSaysWhenNoBrowserStarts()
    {
        MainWindow &w = window();
        QTemporaryDir nothing;
        const QByteArray path = qgetenv("PATH");
        // With PATH on an empty folder no browser can be found by name.
        qputenv("PATH", nothing.path().toUtf8());
        QAction *support = nullptr;
        for (QAction *a : w.menuBar()->actions().at(4)->menu()->actions())
            if (a->text() == QStringLiteral("Support Halvex (Leave a &Tip)…"))
                support = a;
        QVERIFY(support);
        QString seen;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen = box->windowTitle() + " | " + box->text();
                box->accept();
            }
        });
        support->trigger();
        // Put back before the check, so a failure cannot leave the later tests without their
        // programs.
        qputenv("PATH", path);
        QVERIFY2(seen.startsWith(QStringLiteral("Support Halvex | No web browser could be started.")),
                 qPrintable(seen));
    }

    // The About text names the version, a contact address and the tip link, in that order.
    void aboutText()
    {
        // The version is given with a tag in it on purpose: it has to come out as visible text,
        // with its angle brackets escaped, and must not turn the rest of the box bold.
        const QString text = commands::aboutText(QStringLiteral("1.2 <b>"));
        QVERIFY(text.startsWith(QStringLiteral("<b>Halvex</b> 1.2 &lt;b&gt;<br>")));
        const QString contact = QString::fromLatin1(commands::contactAddress);
        // The address appears twice, once in the link and once as its text. Matching the line
        // breaks and the start of the next link in the same string fixes the order as well.
        QVERIFY(text.contains(
            QStringLiteral("<br><br>Contact: <a href=\"mailto:%1\">%1</a><br>Enjoying Halvex? <a "
                           "href=\"")
                .arg(contact)));
    }

    // While the next picture's kept preview stands in, the open picture's
    // thumbnail is not made from it, and print-ahead waits for the real render.
    void keptPreviewMakesNoThumbnail()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QVERIFY(w.rig->open(QStringLiteral("kept-a.dng")));
        const QString a = QFileInfo(w.doc().currentFile()).absoluteFilePath();
        // Only makes the file; opening it has to wait until its kept preview has been written.
        const QString b = w.rig->picture(QStringLiteral("kept-b.dng"));
        w.window->filmstripWidget()->setFolder(QFileInfo(a).absolutePath());
        QTRY_VERIFY(w.window->filmstripWidget()->shownPaths().contains(a));
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The key is made from the file and the look the Document would give it. Made from
        // anything else, the preview would not belong to the picture as it is about to be opened.
        writeKeptPreview(red, keptPreviewPath(b), keptPreviewKey(b, w.doc().lookFor(b)), false);
        const auto isRed = [](const QImage &image) {
            return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2).red() > 200 &&
                   image.pixelColor(image.width() / 2, image.height() / 2).green() < 60;
        };
        // Shows that red is no colour of this picture's own, so a red tile later could only come
        // from the kept preview.
        QVERIFY(!isRed(w.window->filmstripWidget()->model()->cachedThumbnail(a)));

        w.rig->script->holdLoadOf = QStringLiteral("kept-b.dng");
        w.doc().open(b);
        QVERIFY(w.doc().keptPreviewShownNow());
        QTest::qWait(700); // past both timers
        // The findings are only noted while the load is held and are checked after the gate has
        // been opened, so a failed check does not leave the engine waiting while the window is
        // taken down.
        const bool thumbnailFromKept = isRed(w.window->filmstripWidget()->model()->cachedThumbnail(a));
        const QStringList asked = w.rig->script->calls();
        w.rig->script->loadGate.release();
        QVERIFY(w.rig->idle());
        QVERIFY(!thumbnailFromKept);
        // Print-ahead would show up as a "preload" in the engine's list of calls. The list was
        // copied before the gate opened, so a preload that follows the real render does not count.
        QVERIFY2(!asked.join(' ').contains(QStringLiteral("preload")), qPrintable(asked.join(' ')));
    }

    // Moving from an edited picture to the next: the edits saved on the way
    // out, and a quick edit of the next picture saved before its first
    // render, each keep every tile (and its edited thumbnails on disk) to
    // its own picture, never the stand-in or the render of the other.
    void aSwitchKeepsEachTileToItsOwnPicture()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QVERIFY(w.rig->open(QStringLiteral("switch-a.dng")));
        const QString a = QFileInfo(w.doc().currentFile()).absoluteFilePath();
        const QString b = w.rig->picture(QStringLiteral("switch-b.dng"));
        const QString c = w.rig->picture(QStringLiteral("switch-c.dng"));
        Filmstrip *strip = w.window->filmstripWidget();
        strip->setFolder(QFileInfo(a).absolutePath());
        QTRY_VERIFY(strip->shownPaths().contains(a));
        const auto red = [](const QImage &image) {
            return image.isNull() ? -1 : image.pixelColor(image.width() / 2, image.height() / 2).red();
        };
        const auto fromDisk = [](const QString &file) { return QImage(file, "jpeg"); };

        // A edited, left unsaved; B has a kept preview (pure red) that stands
        // in while it opens.
        w.rig->edit([](Recipe &r) { r.exposureEV = 2.0; }); // A renders at red 180
        QVERIFY(w.rig->idle());
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(a)), 180);
        QImage kept(64, 48, QImage::Format_RGB32);
        kept.fill(Qt::red);
        writeKeptPreview(kept, keptPreviewPath(b), keptPreviewKey(b, w.doc().lookFor(b)), false);
        // The edit above was never saved by the test; leaving the picture has to do it, which the
        // check on hasEdits below confirms.
        w.doc().open(b);
        QTRY_COMPARE(w.doc().currentFile(), b);
        QVERIFY(w.rig->idle());
        QVERIFY(hasEdits(a));
        QTest::qWait(600); // past the thumbnail timer and the writes
        QCOMPARE(red(strip->model()->cachedThumbnail(a)), 180);
        QTRY_COMPARE(red(fromDisk(thumbs::editedThumbnailPath(a))) / 10, 18);
        // No render of A was left to keep large: Browse says to open it.
        QVERIFY(!QFileInfo::exists(thumbs::editedLargeThumbnailPath(a)));

        // C opened while renders wait: B's render is still the image when
        // C's first edit is saved.
        w.rig->script->holdRenders = true;
        w.doc().open(c);
        QTRY_COMPARE(w.doc().currentFile(), c);
        w.rig->edit([](Recipe &r) { r.exposureEV = -1.0; }); // C renders at red 60
        // This save happens with the wrong picture's render still in place, which is the moment a
        // tile could be made from it.
        QVERIFY(w.doc().saveEdits(false));
        QTest::qWait(600);
        // What the save left behind is noted before any render is let through, and checked only
        // when the engine is idle again.
        const QImage cTile = strip->model()->cachedThumbnail(c);
        const bool cLargeWritten = QFileInfo::exists(thumbs::editedLargeThumbnailPath(c));
        // The flag goes first, so renders asked for from here on do not wait; the permits then
        // free those already standing at the gate.
        w.rig->script->holdRenders = false;
        w.rig->script->renderGate.release(8);
        QVERIFY(w.rig->idle());
        // 100 is the red of an unedited render, which the picture before it has.
        QVERIFY2(red(cTile) != 100, "C's tile took B's render");
        QVERIFY(!cLargeWritten);
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(c)), 60);
        // Once the picture's own render exists the large thumbnail is written after all, and its
        // tens of red (6 for 60) show that it came from that render.
        QTRY_VERIFY(QFileInfo::exists(thumbs::editedLargeThumbnailPath(c)));
        QTRY_COMPARE(red(fromDisk(thumbs::editedLargeThumbnailPath(c))) / 10, 6);
    }

    // A picture deleted outside the program, and a plain copy of another
    // file put under its name: the strip, Browse and the Document show the
    // new file as it is, unedited, never the old one's edited look.
    void aNewFileUnderAnOldNameShowsAsItself()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString plain = dir.filePath("plain.jpg"), other = dir.filePath("other.jpg"),
                      reused = dir.filePath("reused.jpg");
        QImage blue(64, 48, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        for (const QString &file : {plain, other, reused, elsewhere.filePath("x.jpg")})
            QVERIFY(blue.save(file, "JPEG"));
        // An image that is not there yet counts as black, so the polled checks simply try again.
        const auto isBlue = [](const QImage &image) {
            const QColor c = image.isNull() ? QColor(Qt::black) : image.pixelColor(image.width() / 2, image.height() / 2);
            return c.blue() > 200 && c.red() < 60;
        };
        Filmstrip *strip = w.window->filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QVERIFY(w.rig->openAndSettle(reused));
        w.rig->edit([](Recipe &r) { r.exposureEV = 3.0; }); // renders at red 220
        QVERIFY(w.rig->idle());
        // Opening another picture is what saves the edits of the first and gives it its edited
        // tile, the state that must not outlive the file.
        QVERIFY(w.rig->openAndSettle(other));
        QTRY_VERIFY(strip->model()->isEdited(reused));
        QTRY_COMPARE(strip->model()->cachedThumbnail(reused).pixelColor(3, 2).red(), 220);

        // The old file and its edits both have to go, and QFile::copy refuses to write over an
        // existing file, so the removal comes first.
        QVERIFY(QFile::remove(reused));
        QVERIFY(QFile::remove(editsFilePath(reused)));
        QVERIFY(QFile::copy(plain, reused));
        // Going to another folder and back makes the strip list the folder afresh. The wait for a
        // count of one is needed, as the count of three would otherwise be true from before.
        strip->setFolder(elsewhere.path());
        QTRY_COMPARE(strip->shownPaths().size(), 1);
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QTRY_VERIFY(!strip->model()->isEdited(reused));
        QTRY_VERIFY(isBlue(strip->model()->cachedThumbnail(reused)));

        w.window->setBrowsing(true, false);
        StripView *view = strip->stripView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(reused)), 0)).center());
        QTRY_COMPARE(strip->browsedPicture(), reused);
        auto *browse = w.window->findChild<BrowseView *>();
        QTRY_VERIFY(isBlue(browse->shownImage()));
        w.window->setBrowsing(false, false);

        QVERIFY(w.rig->openAndSettle(reused));
        // Opened in Edit, the file starts from an unedited recipe: the +3 EV belonged to the file
        // that was there before.
        QCOMPARE(w.rig->recipe().exposureEV, 0.0);
    }

    // The first start's strip, between the folders and the develop panel,
    // keeps every header control whole: what does not fit is in the more menu.
    void filmstripHeaderAtFirstStart()
    {
        MainWindow &w = window();
        QCOMPARE(w.size(), QSize(1440, 900));
        const Filmstrip &strip = *w.filmstripWidget();
        // The strip has to be narrow for this test to mean anything, since with enough room no
        // control would have to be folded away.
        QVERIFY2(strip.width() < 900, qPrintable(QString::number(strip.width())));
        const QWidget *header = stripheader::bar(strip);
        // The helper describes what is wrong with the header and gives an empty text when nothing
        // is, so the text serves as the failure message too.
        QVERIFY2(stripheader::fault(header).isEmpty(), qPrintable(stripheader::fault(header)));
        const int folded = stripheader::foldedButtons(strip);
        QVERIFY(folded >= 0);
        // The more button shows exactly when something is folded away, and its menu has one entry
        // for each folded control.
        QCOMPARE(strip.headerFit()->moreButton()->isVisible(), folded > 0);
        QCOMPARE(stripheader::moreEntries(strip).size(), folded);
    }

    void badSettingsTakeTheClamps_data()
    {
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("foldersWidth");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("surround");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("formatText");
        // The first three values are stored in the settings, the rest is what the window makes of
        // them: a background of 7 becomes surround 2 and a width of 100 becomes 180. In the row
        // below, the width of 300 is within range and stays.
        QTest::newRow("high") << 7 << 100 << 5 << 2 << 180 << "PNG";
        QTest::newRow("low") << -1 << 300 << -2 << 0 << 300 << "TIFF (16-bit)";
    }
    void badSettingsTakeTheClamps()
    {
        QFETCH(int, background);
        // The settings are stored before the window is built, because this test is about what a
        // start makes of them.
        appSettings()->setValue("canvasBackground", background);
        QFETCH(int, foldersWidth);
        QFETCH(int, format);
        appSettings()->setValue("foldersWidth", foldersWidth);
        appSettings()->setValue("exportFormat", format);
        appSettings()->setValue("ratingsRefresh", 7);
        // Motion is stored as the mode, and the last check expects the window to have replaced it
        // with Stills during the start. The export format, in contrast, is left as it was found.
        appSettings()->setValue("mode", "Motion");
        WindowRig w(root.path());
        QVERIFY(w.show());
        // QTEST compares the value with the column of that name in the current data row.
        QTEST(w.window->canvasWidget()->surroundNow(), "surround");
        QFETCH(int, surround);
        QVERIFY(w.window->surroundButtons()->button(surround)->isChecked());
        QTEST(w.window->dock(0)->width(), "width");
        QTEST(w.window->exportFormatChoice()->currentText(), "formatText");
        // The box shows the clamp; the setting keeps what was stored until a choice.
        QCOMPARE(appSettings()->value("exportFormat").toInt(), format);
        QCOMPARE(appSettings()->value("mode").toString(), QStringLiteral("Stills"));
    }

    // Builds two windows one after the other on the same settings. The inner block ends the first
    // one completely before the second starts, as quitting and starting again would.
    void restartRestoresDocks()
    {
        {
            WindowRig w(root.path());
            QVERIFY(w.show());
            w.window->actionNamed("F&olders")->trigger(); // F7: folded away
            QVERIFY(!w.window->dock(0)->isVisible());
            // With the dock folded away, the arrow points to the right, the way the folders will
            // come out again.
            QCOMPARE(w.window->foldButton(0)->text(), QStringLiteral("\u25B8"));
            w.window->resize(1300, 820);
            // The window is closed, and not merely destroyed, before the stored state is looked
            // at.
            QVERIFY(w.window->close());
        }
        QVERIFY(appSettings()->contains("dockState"));
        WindowRig w(root.path());
        QVERIFY(w.show());
        QCOMPARE(w.window->size(), QSize(1300, 820));
        QVERIFY(!w.window->dock(0)->isVisible());
        QVERIFY(w.window->dock(1)->isVisible());
        // The menu marks must agree with the restored docks, although no entry was triggered in
        // this second window.
        QVERIFY(!w.window->actionNamed("F&olders")->isChecked());
        QVERIFY(w.window->actionNamed("&Develop Panel")->isChecked());
    }

    // Every entry's keys, primary first, on one window.
    void keysOfTheMenus()
    {
        MainWindow &w = window();
        // Looks an entry up by its exact text and compares all of its keys in order. The portable
        // form keeps the names the same on every platform. A failed check leaves only this lambda,
        // so the remaining rows still run and report.
        const auto row = [&](const char *entry, const QStringList &keys) {
            QAction *action = w.actionNamed(QString::fromUtf8(entry));
            QVERIFY2(action, entry);
            QStringList got;
            for (const QKeySequence &k : action->shortcuts())
                got.append(k.toString(QKeySequence::PortableText));
            QVERIFY2(got == keys, qPrintable(QStringLiteral("%1: %2").arg(entry, got.join(" | "))));
        };
        row("&Redo", {"Ctrl+Y", "Ctrl+Shift+Z"});
        row("Open &Folder…", {"Ctrl+Shift+O"});
        row("&Export…", {"Ctrl+E"});
        row("&Settings…", {"Ctrl+,"});
        row("&Copy Settings", {"Ctrl+Shift+C"});
        row("&Paste Settings", {"Ctrl+Shift+V"});
        row("Reset &All Settings…", {"Ctrl+Shift+R"});
        row("C&rop", {"Ctrl+R"});
        row("&Loupe", {"Ctrl+L"});
        row("&Hide Mask Lines", {"Ctrl+Shift+H"});
        row("Turn &Left", {"[", "Ctrl+["});
        row("Turn R&ight", {"]", "Ctrl+]"});
        row("Zoom &In", {"Ctrl+=", "Ctrl++"});
        row("Zoom &Out", {"Ctrl+-"});
        row("&Fit in Window", {"Ctrl+0"});
        row("Zoom to &100%", {"Ctrl+Alt+0"});
        row("Full &Quality When Zoomed", {"Ctrl+Shift+Q"});
        row("Film&strip", {"F6"});
        row("F&olders", {"F7"});
        row("&Develop Panel", {"F8"});
        // An empty list means that the entry exists but has no key, which differs from an entry
        // that cannot be found.
        row("Put &Panels Back", {});
        row("&Read Ratings Again", {"F5"});
        row("&Grid", {"G"});
        row("F&ull View", {"E"});
        row("&Browse", {"B"});
        row("Full &Screen Picture", {"F"});
        row("&Next Picture", {"Ctrl+Right"});
        row("&Previous Picture", {"Ctrl+Left"});
        row("&Before / After", {"\\"});
        row("Next Crop &Guides", {"Shift+O"});
        row("Show Guides on the &Picture", {"Shift+G"});
        row("Picture on &White", {"L"});
        row("&White Balance Picker", {"W"});
        row("Switch RAW Edit / Film Edit", {"T"});
        row("Color Mixer &Hue Tool", {","});
        row("Color Mixer &Saturation Tool", {"."});
        row("Color Mixer &Luminance Tool", {"/"});
        row("S&pot Removal", {"Q"});
        row("Show Mask &Overlay", {"O"});
        row("&Hide Spot Outlines", {"H"});
        row("Show &Clipping", {"J"});
        row("Next &Surround", {"Ctrl+B"});
        row("&Stills", {"Ctrl+1"});
        row("&Motion", {"Ctrl+2"});
        row("&Keyboard Shortcuts…", {});
    }

    // The state right after a first start with nothing open: which entries are hidden, which are
    // switched off and which carry a mark.
    void pagesAndStates()
    {
        MainWindow &w = window();
        // The Stills entry is hidden but still carries the mark, as the check further down shows;
        // visibility, use and mark are separate things here.
        QVERIFY(!w.actionNamed("&Stills")->isVisible());
        QVERIFY(!w.actionNamed("&Motion")->isEnabled());
        QVERIFY(!w.actionNamed("Export &LUT…")->isVisible());
        QVERIFY(!w.actionNamed("&Log Footage")->isEnabled());
        QVERIFY(w.actionNamed("&Stills")->isChecked());
        QVERIFY(w.actionNamed("F&ull View")->isChecked());
        QCOMPARE(w.actionNamed("Reset &All Settings…")->iconText(), QStringLiteral("Reset All"));
        // Nothing open: the picture commands wait.
        QVERIFY(!w.actionNamed("&Export…")->isEnabled());
        QVERIFY(!w.actionNamed("&Undo")->isEnabled());
        // These keys are only live while something needs them. In marksFollowTheDocument the spot
        // tool turns Return on, and in titlesAndUndoText cropping turns Escape on.
        QVERIFY(!w.returnKey()->isEnabled());
        QVERIFY(!w.cropEscapeKey()->isEnabled());
    }

    void walkthroughFromTheHelpMenu()
    {
        MainWindow &w = window();
        // The window is put into the wrong state on purpose, with the strip hidden and the grid
        // open, so that the tour has something to set right.
        w.dock(2)->hide();
        w.setGrid(true);
        w.actionNamed("&Walkthrough")->trigger();
        auto *tour = w.findChild<walkthrough::Overlay *>();
        QVERIFY(tour);
        QCOMPARE(tour->currentIndex(), 0);
        // The tour puts the window into its editing state first.
        QVERIFY(!w.dock(2)->isHidden());
        QCOMPARE(w.viewIndex(), 0);
        // A second start leaves the running tour alone.
        w.startWalkthrough();
        QCOMPARE(w.findChildren<walkthrough::Overlay *>().size(), 1);
        // The third step points at the filmstrip dock.
        tour->showStep(2);
        // The dock's place in the window's own coordinates, which are those the hole is measured
        // in here.
        const QRect strip(w.dock(2)->mapTo(&w, QPoint(0, 0)), w.dock(2)->size());
        // The hole glides there.
        QTRY_VERIFY_WITH_TIMEOUT(tour->holeRect().toAlignedRect().intersects(strip) &&
                                     !tour->holeRect().toAlignedRect().intersects(QRect(0, 0, w.width(), 2)),
                                 2000);
        // The overlay is a child of the window and would otherwise stay until cleanup() destroys
        // it.
        delete tour;
    }

    // Every step of the tour on the real window: the card holds all of its
    // text, its dots and its check box, and Return moves on one step from
    // wherever the step's preparation left the window.
    void walkthroughCardsAndReturn()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Tour.NEF"));
        // The length of the undo list before the tour, to compare with once the tour has been
        // through Film Edit and back.
        const std::size_t steps0 = rig->doc().editHistory().undoList().size();
        w.activateWindow();
        // Only an active window has a focus widget, and the loop below sends its key presses to
        // that widget.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.startWalkthrough();
        auto *tour = w.findChild<walkthrough::Overlay *>();
        QVERIFY(tour);
        QTRY_COMPARE(tour->currentIndex(), 0);
        QWidget *card = tour->cardWidget();
        auto *box = card->findChild<QCheckBox *>();
        QVERIFY(box);
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(QString::number(box->width())));
        // The loop presses Return on the first 21 steps and so arrives at the last without ending
        // the tour.
        const int steps = 22;
        for (int i = 0; i < steps - 1; ++i) {
            QCOMPARE(tour->currentIndex(), i);
            QTest::qWait(260); // the card glides into place; late focus changes land
            const QString where = QStringLiteral("step %1").arg(i + 1);
            // Wrapped text needs more height the narrower it is. The card, and each label in it,
            // must be at least as high as its own text asks for at its present width.
            QVERIFY2(card->height() >= card->heightForWidth(card->width()), qPrintable(where));
            for (QLabel *label : card->findChildren<QLabel *>())
                if (label->wordWrap() && label->isVisible())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(where));
            for (QWidget *part : card->findChildren<QWidget *>())
                if (part->isVisible() &&
                    qstrcmp(part->metaObject()->className(), "walkthrough::detail::Dots") == 0)
                    QVERIFY2(part->geometry().right() < card->width() - 10, qPrintable(where));
            // Steps 6 to 10 show Film Edit's controls in Film Edit; the others
            // the picture's own RAW Edit.
            const bool film = i >= 5 && i <= 9;
            QVERIFY2(rig->doc().currentLook().recipe.noFilm == !film, qPrintable(where));
            if (film)
                QTRY_VERIFY2_WITH_TIMEOUT(!tour->holeRect().isEmpty(), qPrintable(where), 2000);
            // Keys go where Qt sends them: to an open popup first.
            QWidget *popup = QApplication::activePopupWidget();
            // An open popup takes the keyboard, so Return is sent to the widget with focus inside
            // it, or to the popup itself when it has none.
            QWidget *focus =
                popup ? (popup->focusWidget() ? popup->focusWidget() : popup) : QApplication::focusWidget();
            QVERIFY2(focus, qPrintable(where));
            QTest::keyClick(focus, Qt::Key_Return);
            // Exactly one step further. A key handled twice, by a control and by the tour, would
            // show up here as a jump of two.
            QVERIFY2(tour->currentIndex() == i + 1, qPrintable(where));
        }
        // The visit to Film Edit left no step behind.
        QCOMPARE(rig->doc().editHistory().undoList().size(), steps0);
        delete tour;
        w.setBrowsing(false, false);
        w.setGrid(false);

        // A tour ended on a film step puts the picture back in RAW Edit.
        w.startWalkthrough();
        tour = w.findChild<walkthrough::Overlay *>();
        QVERIFY(tour);
        // This is the seventh step, one of those shown in Film Edit, so the picture is out of RAW
        // Edit when Escape ends the tour.
        tour->showStep(6);
        QVERIFY(!rig->doc().currentLook().recipe.noFilm);
        QTest::keyClick(tour, Qt::Key_Escape);
        QTRY_VERIFY(rig->doc().currentLook().recipe.noFilm);
        QCOMPARE(rig->doc().editHistory().undoList().size(), steps0);
        // An empty redo list shows that the way back was not made by undoing a step, which would
        // leave something to redo.
        QCOMPARE(rig->doc().editHistory().redoList().size(), std::size_t(0));
    }

    // Changes the Document directly, without touching a menu, and expects the marks and keys of
    // the window to follow each time.
    void marksFollowTheDocument()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("marks.NEF"));
        Document &doc = rig->doc();
        doc.setShowClipping(true);
        QVERIFY(w.actionNamed("Show &Clipping")->isChecked());
        doc.setShowBefore(true);
        QVERIFY(w.actionNamed("&Before / After")->isChecked());
        doc.setSpotToolActive(true);
        QVERIFY(w.actionNamed("S&pot Removal")->isChecked());
        // Return is live while the spot tool is on and is given up again when it goes off, which
        // the check after the reset confirms.
        QVERIFY(w.returnKey()->isEnabled());
        doc.setSpotToolActive(false);
        doc.setShowBefore(false);
        doc.setShowClipping(false);
        QVERIFY(!w.actionNamed("Show &Clipping")->isChecked());
        QVERIFY(!w.returnKey()->isEnabled());
        doc.setPickingWhiteBalance(true);
        QVERIFY(w.actionNamed("&White Balance Picker")->isChecked());
        QVERIFY(w.pickerEscapeKey()->isEnabled());
        // Calling the signal emits it, which does what pressing the key would do, without the
        // window having to be active.
        w.pickerEscapeKey()->activated();
        QVERIFY(!doc.pickers().whiteBalance);
        QVERIFY(!w.actionNamed("&White Balance Picker")->isChecked());
    }

    // Follows one picture from opening through an edit to cropping, and checks how the title, the
    // menu texts and the keys go along.
    void titlesAndUndoText()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("frame 07.NEF"));
        QCOMPARE(w.windowTitle(), QStringLiteral("frame 07.NEF \u2014 Halvex"));
        Recipe r = rig->doc().currentLook().recipe;
        // Only the exposure changes in this step, and that is where the label "Exposure" comes
        // from.
        r.exposureEV += 0.5;
        rig->rig->commitEdit(r);
        QVERIFY(rig->rig->idle());
        const QString label = QString::fromStdString(rig->rig->lastLabel());
        QCOMPARE(label, QStringLiteral("Exposure"));
        // The entry's text now carries the step's label, so finding it under this name already
        // checks the text.
        QCOMPARE(w.actionNamed("&Undo Exposure")->isEnabled(), true);
        QVERIFY(w.actionNamed("&Export…")->isEnabled());
        QVERIFY(w.actionNamed("C&rop")->isEnabled());
        rig->doc().setCropping(true);
        QVERIFY(w.actionNamed("C&rop")->isChecked());
        QVERIFY(w.cropEscapeKey()->isEnabled());
        // Emitted directly, in place of pressing Escape; it has to end cropping.
        w.cropEscapeKey()->activated();
        QVERIFY(!rig->doc().croppingNow());
    }

    // The entry with the ] key does two things. While the spot tool is on it changes the spot's
    // radius, and otherwise it turns the picture.
    void bracketRule()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("bracket.NEF"));
        Document &doc = rig->doc();
        doc.setSpotToolActive(true);
        const double radius = doc.spotRadiusNow();
        const Recipe before = doc.currentLook().recipe;
        w.actionNamed("Turn R&ight")->trigger();
        QVERIFY(qAbs(doc.spotRadiusNow() - std::min(radius * 1.25, 1e9)) < 1e-9 ||
                doc.spotRadiusNow() > radius);
        // The whole recipe is compared, so any change to the picture would be noticed, not only a
        // turn.
        QCOMPARE(doc.currentLook().recipe, before); // not turned
        doc.setSpotToolActive(false);
        w.actionNamed("Turn R&ight")->trigger();
        QVERIFY(rig->rig->idle());
        QVERIFY(!(doc.currentLook().recipe == before)); // a quarter turn
    }

    // The height of 801 is odd on purpose. At the sides the buttons are 14 by 48 and centred: (801
    // - 48) / 2 is 376.5, cut to 376, and the right one starts at 700 - 14 = 686. The lower one
    // lies flat, at (700 - 48) / 2 = 326 and 801 - 14 = 787.
    void foldButtonsOnTheCanvasEdges()
    {
        MainWindow &w = window();
        Canvas *canvas = w.canvasWidget();
        canvas->resize(700, 801);
        // Called directly, so the positions are worked out for the size just set.
        w.placeFoldButtons();
        QCOMPARE(w.foldButton(0)->geometry(), QRect(0, 376, 14, 48));
        QCOMPARE(w.foldButton(1)->geometry(), QRect(686, 376, 14, 48));
        QCOMPARE(w.foldButton(2)->geometry(), QRect(326, 787, 48, 14));
    }

    void floatingFilmstripGrows()
    {
        MainWindow &w = window();
        QDockWidget *strip = w.dock(2);
        strip->setFloating(true);
        // Gives the floating strip a size smaller than 960 by 680 both ways, so that growing is
        // needed in each direction.
        strip->resize(900, 200);
        QTest::qWait(0);
        // setFloating() has sent this signal already, before the small size was set. Sending it
        // again lets the window react to the strip as it is now.
        emit strip->topLevelChanged(true);
        QVERIFY(QTest::qWaitFor([&] { return strip->size() == QSize(960, 680); }, 2000));
        // The entry has to bring a floating dock back into the window, not only show hidden ones.
        w.actionNamed("Put &Panels Back")->trigger();
        QVERIFY(!strip->isFloating());
    }

    // The screen in the test is 1920 by 1080 and a title band is the top 24 pixels of a frame.
    // From -40 the band ends above the screen, from -23 exactly its last row is on it, and a frame
    // at 2000 starts beyond the right edge.
    void titleBandsOffScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("seen");
        QTest::newRow("on screen") << QRect(100, 100, 400, 300) << true;
        QTest::newRow("title above the top") << QRect(100, -40, 400, 300) << false;
        QTest::newRow("title just in") << QRect(100, -23, 400, 300) << true;
        QTest::newRow("beyond the right") << QRect(2000, 100, 400, 300) << false;
    }
    void titleBandsOffScreen()
    {
        QFETCH(QRect, frame);
        QCOMPARE(dockTitleBand(frame).height(), 24);
        QTEST(bandOnScreens(dockTitleBand(frame), {QRect(0, 0, 1920, 1080)}), "seen");
    }

    // The arguments are a segment's place and the number of segments. The first rounds its left
    // corners, the last its right ones and those between none; a segment that stands alone is
    // treated as the first. The four values run clockwise from the top left.
    void segmentedCorners()
    {
        QVERIFY(segmentStyle(0, 1).contains("border-radius: 5px 0 0 5px;"));
        QVERIFY(segmentStyle(2, 3).contains("border-radius: 0 5px 5px 0;"));
        QVERIFY(segmentStyle(1, 3).contains("border-radius: 0;"));
    }

    void linkActions()
    {
        // Called only to create the rig, which the next line needs.
        window();
        QVERIFY(rig->rig->open("link.NEF"));
        QStringList names;
        for (const auto &entry : window().linkActions())
            names.append(entry.first);
        // The whole list is compared, so a name that is added, renamed or moved has to be changed
        // here as well.
        QCOMPARE(names,
                 QStringList({"undo", "redo", "next", "previous", "before", "superscale-dng", "denoise-dng",
                              "export", "copy", "paste", "reset-all", "raw", "film", "crop", "loupe"}));
        // The amount is rounded to the nearest whole number, with a half going up: 62.5 gives 63
        // and 62.4 gives 62.
        QCOMPARE(linkactions::denoiseAmount(62.5), 63);
        QCOMPARE(linkactions::denoiseAmount(62.4), 62);
        // Only two kinds come out, 1 and 2. Anything lower becomes 1 and anything higher becomes
        // 2.
        for (int kind : {0, 1})
            QCOMPARE(linkactions::superScaleKind(kind), 1);
        for (int kind : {2, 3, 7})
            QCOMPARE(linkactions::superScaleKind(kind), 2);
        // "before" flips the Document, and the menu's mark follows.
        for (const auto &[name, action] : window().linkActions())
            if (name == "before")
                action();
        QVERIFY(rig->doc().showBeforeOn());
        QVERIFY(window().actionNamed("&Before / After")->isChecked());
    }

    // Shift+O: the next guide; after "none", and from a name outside the cycle, "thirds".
    void cropGuidesCycle()
    {
        QCOMPARE(commands::cropGuideCycle().size(), 14);
        // "Thirds" with a capital is not found in the cycle, so names are matched by case and it
        // goes to "thirds" as any unknown name does. "centre" leads to "none", where the cycle
        // closes.
        for (const auto &[stored, next] : {std::pair{"none", "thirds"},
                                           {"Thirds", "thirds"},
                                           {"wavy", "thirds"},
                                           {"centre", "none"},
                                           {"thirds", "grid"}}) {
            // Written while the window is open: the command reads the setting at the moment it is
            // triggered.
            appSettings()->setValue("crop/guides", stored);
            window().actionNamed("Next Crop &Guides")->trigger();
            QCOMPARE(appSettings()->value("crop/guides").toString(), QString::fromLatin1(next));
        }
    }

    void dockSnapsBackWhenDroppedOverTheWindow()
    {
        MainWindow &w = window();
        QDockWidget *folders = w.dock(0);
        // The state of the mouse button as the test plays it: true for held down, false for let
        // go, and empty when the platform cannot tell.
        std::optional<bool> down = true;
        // The reader is handed in as a function, so the test decides what DockSnap sees; it refers
        // to the variable above, which has to outlive it.
        auto *snap = new DockSnap(folders, &w, [&] { return down; });
        folders->setFloating(true);
        QTest::qWait(0);
        // A docked dock moving starts nothing; a floating one dragged does.
        QMoveEvent move(QPoint(5, 5), QPoint(0, 0));
        QApplication::sendEvent(folders, &move);
        QVERIFY(snap->waiting());
        // Calls the check itself and does not wait for its timer, so each state is looked at just
        // once and at a known moment.
        snap->check(); // the button is still down: the drag goes on
        QVERIFY(snap->waiting() && folders->isFloating());
        down = false;
        // Where the pointer is when the button is let go decides whether this was a drop over the
        // window.
        QCursor::setPos(w.frameGeometry().center());
        snap->check();
        QVERIFY(!snap->waiting());
        // A platform may not let a program move the pointer. The docking is only asked for when
        // the pointer really arrived at the centre.
        if (QCursor::pos() == w.frameGeometry().center())
            QVERIFY(!folders->isFloating());
        // Without a button to read, 300 ms without moves is the drop.
        folders->setFloating(true);
        // Now the button cannot be read, so only the time since the last move can tell that the
        // drag is over.
        down.reset();
        QApplication::sendEvent(folders, &move);
        snap->check();
        // Checked straight after the move, the pause has not yet been long enough, so it still
        // waits.
        QVERIFY(snap->waiting());
        QVERIFY(QTest::qWaitFor([&] { return !snap->waiting(); }, 2000));
        // Taken away first, so that it neither reacts to the docking below nor calls its reader
        // after the variable is gone.
        delete snap;
        folders->setFloating(false);
    }

    void threeDroppedFilesOpenTheFirst()
    {
        QStringList seen;
        // The observer is set for the class and not for one window, and it writes to a local list.
        // It is therefore removed again before the checks, any of which may leave the slot.
        MainWindow::setOpenObserver([&](const QString &path) { seen.append(path); });
        MainWindow &w = window();
        const QString a = rig->rig->picture("drop-a.NEF"), b = rig->rig->picture("drop-b.NEF"),
                      c = rig->rig->picture("drop-c.NEF");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
        // A drag has to be accepted on entering before a drop can follow, so the events are sent
        // in the same order as in a real drag.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        MainWindow::setOpenObserver({});
        // Three files were dropped, but only the first is passed on to be opened.
        QCOMPARE(seen, QStringList({a}));
        // The picture is opened in the background, so the Document may name it only some time
        // after the drop.
        QVERIFY(QTest::qWaitFor([&] { return rig->doc().currentFile() == a; }, 5000));
        // Text is refused when the drag enters.
        QMimeData text;
        text.setText("not a file");
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Set to refused beforehand, so that an accepted event afterwards could only be the
        // window's doing.
        refused.setAccepted(false);
        QApplication::sendEvent(&w, &refused);
        QVERIFY(!refused.isAccepted());
    }

    // The third argument is the policy for a file that exists: 0 asks, 1 adds a number and 2
    // writes over it. The last argument is the question, whose answer is used with policy 0.
    void singleExportTargets()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        // Makes an empty file; for choosing a name it only matters that the file exists.
        const auto touch = [&](const char *name) {
            QFile f(d.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch("Trip.jpg");
        // Gives no answer at all, as when the question is cancelled. With policy 0 that means no
        // target; policies 1 and 2 come to a name without it.
        const auto never = [](const QString &) -> std::optional<bool> { return std::nullopt; };
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 1, never),
                 d.filePath("Trip-2.jpg"));
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 2, never),
                 d.filePath("Trip.jpg"));
        QVERIFY(!exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 0, never));
        // Answering No to writing over the file does not cancel the export: it leads to a numbered
        // name instead.
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 0,
                                              [](const QString &) -> std::optional<bool> { return false; }),
                 d.filePath("Trip-2.jpg"));
        // Its own source is never replaced, whatever the policy, in any case of letters.
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("TRIP.JPG"), 2, never),
                 d.filePath("Trip-2.jpg"));
        // With the first number taken as well, the count goes on to the next free one.
        touch("Trip-2.jpg");
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("x.NEF"), 1, never),
                 d.filePath("Trip-3.jpg"));
    }

    void batchExportTargets()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        // Two pictures with the same name from different folders, which would end up as one file
        // in the export folder.
        const QStringList sources{"/a/IMG_1.NEF", "/b/IMG_1.NEF"};
        QStringList targets;
        // The targets given out so far are passed back in. No file has been written yet, so this
        // list alone can tell that IMG_1.jpg is spoken for and the second one needs a number.
        for (int i = 0; i < 2; ++i)
            targets.append(exporttargets::batchTarget(d.filePath("IMG_1.jpg"), 0, targets, sources));
        QCOMPARE(targets, QStringList({d.filePath("IMG_1.jpg"), d.filePath("IMG_1-2.jpg")}));
        // Overwriting still numbers a target that is one of the batch's sources.
        QFile source(d.filePath("pic.jpg"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // The source is given in capitals on purpose: it has to be recognised as the same file
        // whatever the case of its letters.
        QCOMPARE(exporttargets::batchTarget(d.filePath("pic.jpg"), 2, {}, {d.filePath("PIC.JPG")}),
                 d.filePath("pic-2.jpg"));
        // The same call without the source writes over the file, so the number above came from the
        // protection of sources and not from the policy.
        QCOMPARE(exporttargets::batchTarget(d.filePath("pic.jpg"), 2, {}, {}), d.filePath("pic.jpg"));
        QCOMPARE(exporttargets::batchTarget(d.filePath("pic.jpg"), 1, {}, {}), d.filePath("pic-2.jpg"));
    }

    // A batch started from the grid shows its progress and its end there,
    // where the canvas's status pill is out of sight.
    void batchExportNoticeOnTheGrid()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Trip.NEF"));
        const QStringList files{rig->rig->picture("one.NEF"), rig->rig->picture("two.NEF")};
        QTemporaryDir out;
        w.exportDialogRunner = [&](ExportDialog &dialog) {
            dialog.exportTo->setCurrentIndex(1);
            dialog.folder->setText(out.path());
            return int(QDialog::Accepted);
        };
        w.setGrid(true);
        // Set up before the export starts, so that a batch that ends quickly cannot be missed.
        QSignalSpy finished(&rig->doc(), &Document::batchFinished);
        w.exportPictures(files);
        auto *notice = w.findChild<QLabel *>("pageNotice");
        QVERIFY(notice);
        // The text is looked at only after the batch has ended, so it is the closing message that
        // must still be on the page.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith("Export"), qPrintable(notice->text()));
        // The notice has to lie wholly inside the page it belongs to, with no edge cut off.
        QVERIFY(notice->parentWidget()->rect().contains(notice->geometry()));
        // Back on the Edit page the canvas speaks for itself.
        w.setGrid(false);
        QVERIFY(!notice->isVisible());
    }

    // A merge that fails while the grid shows says why there.
    void failedMergeSaysWhyOnTheGrid()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Trip.NEF"));
        const std::string why = "the pictures are not all the same size; they must be one camera's bracket";
        {
            // The text is shared with the engine's own threads, so it is changed under the lock.
            // The block ends before the merge starts, which leaves the lock free for the engine.
            QMutexLocker lock(&rig->rig->script->lock);
            rig->rig->script->writerFailure = why;
        }
        w.setGrid(true);
        rig->doc().mergeToHdr({rig->rig->picture("dark.NEF"), rig->rig->picture("bright.NEF")}, {});
        auto *notice = w.findChild<QLabel *>("pageNotice");
        QVERIFY(notice);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible() && notice->text().contains("not all the same size"),
                                 10000);
        QVERIFY2(notice->text().startsWith("Could not merge to HDR"), qPrintable(notice->text()));
        // On the Edit page the canvas's error pill says the same.
        w.setGrid(false);
        QVERIFY(!notice->isVisible());
        QTest::qWait(300);
        // The reason has to be still there after the page was changed and some time has passed,
        // since the canvas shows it from the Document.
        QVERIFY2(rig->doc().error().contains("not all the same size"), qPrintable(rig->doc().error()));
        QMutexLocker lock(&rig->rig->script->lock);
        rig->rig->script->writerFailure.clear();
    }

    // A picture whose edits file the reader cuts says so in the window, with
    // where the whole file is kept: in an amber note over the canvas, and on
    // the grid page's notice.
    void cutEditsFileIsNamedInTheWindow()
    {
        MainWindow &w = window();
        const QString picture = rig->rig->picture("Dusty.NEF");
        QJsonArray gradients;
        // Seventy gradients against a limit of 64 leave 6 over, the numbers named in the message
        // below.
        for (int i = 0; i < 70; ++i)
            gradients.append(QJsonObject{{"points", QJsonArray{QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.9}}}});
        // Written before the picture is opened for the first time, so the reader meets the long
        // list on opening.
        QFile edits(picture + ".halvex");
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write(
            QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"exposureGradients", gradients}}}}).toJson());
        edits.close();
        auto *canvas = w.findChild<Canvas *>();
        QVERIFY(canvas);
        // Counts amber pixels in the lowest 120 rows of the canvas, looking at every second column
        // only. The canvas is grabbed anew on each call, so the count can be polled.
        const auto amberAtTheFoot = [canvas] {
            const QImage shot = canvas->grab().toImage();
            int amber = 0;
            for (int y = shot.height() - 120; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); x += 2) {
                    const QColor c = shot.pixelColor(x, y);
                    amber += c.red() > 150 && c.green() > 80 && c.green() < 150 && c.blue() < 60;
                }
            return amber;
        };
        QVERIFY(rig->rig->open("Trip.NEF"));
        QTest::qWait(100);
        // A picture without a note gives a count of zero, so the amber found later comes from the
        // note and not from the picture or the canvas.
        QCOMPARE(amberAtTheFoot(), 0);

        QVERIFY(rig->rig->open("Dusty.NEF"));
        const QString line = picture +
                             ".halvex holds more than the editor makes (6 of 70 exposure gradients "
                             "(more than 64)): the rest is left out, and before a save over it the "
                             "whole file is kept as " +
                             picture + ".halvex (uncut).bak";
        QCOMPARE(rig->doc().editsNote(), line);
        QTRY_VERIFY(amberAtTheFoot() > 500);
        // The same message has to reach the user on the grid as well, where the canvas cannot be
        // seen.
        w.setGrid(true);
        auto *notice = w.findChild<QLabel *>("pageNotice");
        QVERIFY(notice);
        // Another picture is opened in between so that the note is emptied first. The text on the
        // grid then has to come from opening the picture again.
        rig->doc().open(rig->rig->picture("Trip.NEF"));
        QTRY_VERIFY(rig->doc().editsNote().isEmpty());
        rig->doc().open(picture);
        QTRY_VERIFY(notice->isVisible() && notice->text() == line);
        w.setGrid(false);
    }

    // File > Export… on the open picture: the dialog's choices, a numbered
    // name beside an existing file, the folder remembered, the format kept.
    void exportOfTheOpenPicture()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Trip.NEF"));
        QTemporaryDir out;
        // An empty file under the name the export would use. Together with the choice to add a
        // number, it makes the result Trip-2.jpg.
        QFile existing(QDir(out.path()).filePath("Trip.jpg"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        int asked = 0;
        w.exportDialogRunner = [&](ExportDialog &dialog) {
            ++asked;
            dialog.exportTo->setCurrentIndex(1);
            dialog.folder->setText(out.path());
            dialog.naming->setCurrentIndex(1); // the original name
            // The format is picked by the value stored with the entry and not by its row, so the
            // order of the list does not matter. It is JPEG, as the check on the toolbar's choice
            // shows.
            dialog.format->setCurrentIndex(dialog.format->findData(1));
            dialog.existing->setCurrentIndex(1); // add a number
            return int(QDialog::Accepted);
        };
        w.actionNamed("&Export…")->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(QTest::qWaitFor(
            [&] { return rig->rig->script->calls().contains("export Trip.NEF to Trip-2.jpg"); }, 5000));
        // The folder typed in the dialog is stored, and the window's own format choice takes over
        // what was picked there.
        QCOMPARE(appSettings()->value("exportFolder").toString(), out.path());
        QCOMPARE(w.exportFormatChoice()->currentText(), QStringLiteral("JPEG"));
        // A list of one picture is no batch.
        w.exportPictures({rig->doc().currentFile()});
        // The dialog runner was not called a second time, so no dialog opened.
        QCOMPARE(asked, 1);
    }

    void deletingMovesToTheTrash()
    {
        MainWindow &w = window();
        const QString picture = rig->rig->picture("gone.NEF");
        QFile edits(editsFilePath(picture));
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write("{}");
        edits.close();
        // Its XMP sidecars (title, keywords, rating) go with it; the sidecar
        // of the JPEG beside it, named after that file, stays.
        const QString folder = QFileInfo(picture).absolutePath() + "/";
        // Both ways of naming a sidecar are covered: after the full file name, gone.NEF.xmp, and
        // after the name without its extension, gone.xmp.
        const QStringList sidecars{picture + ".xmp", folder + "gone.xmp"};
        const QString other = folder + "gone.jpg.xmp";
        for (const QString &file : sidecars + QStringList{other}) {
            QFile xmp(file);
            QVERIFY(xmp.open(QIODevice::WriteOnly));
            xmp.write("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        }
        QStringList asked;
        // Takes the place of the question boxes: each question is noted and answered with Yes. Two
        // are asked for a single picture before anything is moved.
        w.deleteAnswer = [&](const QString &question) {
            asked.append(question);
            return true;
        };
        w.deletePictures({picture});
        QCOMPARE(asked, QStringList({"Are you sure you want to delete gone.NEF?",
                                     "Are you positive? gone.NEF will be moved to the Recycle Bin."}));
        QVERIFY(!QFileInfo::exists(picture));
        // The desktop's Trash keeps the files in one folder and, for each, a note with the ending
        // .trashinfo in another. It lies under root here, so the user's own Trash is not touched.
        const QDir trash(QDir(root.path()).filePath("data/Trash"));
        QVERIFY(QFileInfo::exists(trash.filePath("files/gone.NEF")));
        // The edits file goes along with its picture, under its own name.
        QVERIFY(QFileInfo::exists(trash.filePath("files/" + QFileInfo(editsFilePath(picture)).fileName())));
        QVERIFY(QFileInfo::exists(trash.filePath("info/gone.NEF.trashinfo")));
        for (const QString &file : sidecars) {
            const QString name = QFileInfo(file).fileName();
            QVERIFY2(!QFileInfo::exists(file), qPrintable(name));
            QVERIFY2(QFileInfo::exists(trash.filePath("files/" + name)), qPrintable(name));
            QVERIFY(QFileInfo::exists(trash.filePath("info/" + name + ".trashinfo")));
        }
        QVERIFY(QFileInfo::exists(other));
    }

    void failedTrashMoveIsReported()
    {
        MainWindow &w = window();
        const QString picture = rig->rig->picture("stays.NEF");
        // A Trash that is a plain file takes nothing.
        const QString dataHome = QDir(root.path()).filePath("data-blocked");
        QDir().mkpath(dataHome);
        QFile blocker(QDir(dataHome).filePath("Trash"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Only this deletion should meet the blocked Trash. The variable is put back right after
        // it, before any check can end the slot.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        QStringList asked;
        w.deleteAnswer = [&](const QString &question) {
            asked.append(question);
            return true;
        };
        w.deletePictures({picture});
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY(QFileInfo::exists(picture));
        // The third text is the report of the failure, which goes through the same function as the
        // two questions.
        QCOMPARE(asked.size(), 3);
        // The report ends with a line for the picture that could not be moved, and the picture is
        // still in its place.
        QVERIFY(asked.last().endsWith(":\nstays.NEF"));
    }

    // The open picture is still in the Document after its file is gone, so a later edit and save
    // must not bring an edits file back to life, neither beside the picture nor in the fallback
    // place.
    void deletedOpenPictureLeavesNoEditsFile()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("open-gone.NEF"));
        Document &doc = rig->doc();
        const QString picture = doc.currentFile();
        w.deleteAnswer = [](const QString &) { return true; };
        w.deletePictures({picture});
        QVERIFY(!QFileInfo::exists(picture));
        Recipe r = doc.currentLook().recipe;
        r.exposureEV += 1;
        rig->rig->commitEdit(r);
        doc.saveEdits(true);
        QVERIFY(!QFileInfo::exists(editsFilePath(picture)));
        QVERIFY(!QFileInfo::exists(fallbackEditsFilePath(picture)));
    }

    void shortcutRoundTrip()
    {
        // Stored before the window is built, as a choice from an earlier session would be.
        appSettings()->setValue("shortcuts/Edit > Redo", "Ctrl+Alt+R");
        {
            WindowRig w(root.path());
            QVERIFY(w.show());
            // The user's key replaces every built-in key: Ctrl+Shift+Z no longer redoes.
            QCOMPARE(w.window->actionNamed("&Redo")->shortcuts(),
                     QList<QKeySequence>{QKeySequence("Ctrl+Alt+R")});
            // The built-in key is kept with the action as a property, so it is still known after
            // the user's key has replaced it.
            QCOMPARE(w.window->actionNamed("&Redo")->property("defaultShortcut").value<QKeySequence>(),
                     QKeySequence("Ctrl+Y"));
            // Undo is keyed without its step label.
            QStringList paths;
            // Commands are named by their menu and plain text, without the ampersands and dots of
            // the entry. These names are also the keys in the settings, so a changed menu text
            // would lose the user's choice.
            for (const auto &entry : w.window->shortcutCommands())
                paths.append(entry.first);
            QVERIFY(paths.contains("Edit > Undo"));
            QVERIFY(paths.contains("View > Picture on White"));
            QVERIFY(paths.contains("Help > Keyboard Shortcuts"));
            QVERIFY(!paths.contains("Presets"));
            // Edits the table in place of a person: the first column holds the command's name and
            // the second the field for its key. Rows that are not named here stay as they are.
            w.window->shortcutsDialogRunner = [&](QDialog &dialog) {
                auto *table = dialog.findChild<QTableWidget *>();
                for (int i = 0; i < table->rowCount(); ++i)
                    if (table->item(i, 0)->text() == "View > Picture on White")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))
                            ->setKeySequence(QKeySequence("Ctrl+Shift+W, X"));
                    else if (table->item(i, 0)->text() == "Edit > Redo")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))
                            ->setKeySequence(QKeySequence("Ctrl+Y"));
                    else if (table->item(i, 0)->text() == "Edit > Turn Left")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))->clear();
                    else if (table->item(i, 0)->text() == "Edit > Turn Right")
                        static_cast<QKeySequenceEdit *>(table->cellWidget(i, 1))
                            ->setKeySequence(QKeySequence("Ctrl+Alt+T"));
                return int(QDialog::Accepted);
            };
            w.window->shortcutsDialog();
            // A cleared key leaves no second built-in key behind; a new key is the only one;
            // the built-in key given back brings all of them back; an untouched row keeps both.
            QVERIFY(w.window->actionNamed("Turn &Left")->shortcuts().isEmpty());
            QCOMPARE(w.window->actionNamed("Turn R&ight")->shortcuts(),
                     QList<QKeySequence>{QKeySequence("Ctrl+Alt+T")});
            QCOMPARE(w.window->actionNamed("&Redo")->shortcuts(),
                     QList<QKeySequence>({QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
            QCOMPARE(w.window->actionNamed("Zoom &In")->shortcuts(),
                     QList<QKeySequence>({QKeySequence("Ctrl+="), QKeySequence("Ctrl++")}));
            // Reading a key that was never stored gives an empty text too. Only the check that the
            // entry exists shows that "no key at all" was remembered as the user's choice.
            QCOMPARE(appSettings()->value("shortcuts/Edit > Turn Left").toString(), QString());
            QVERIFY(appSettings()->contains("shortcuts/Edit > Turn Left"));
            // Two strokes were typed, Ctrl+Shift+W and then X, and only the first is kept.
            QCOMPARE(appSettings()->value("shortcuts/View > Picture on White").toString(),
                     QStringLiteral("Ctrl+Shift+W"));
            // Back to its built-in key: the entry goes.
            QVERIFY(!appSettings()->contains("shortcuts/Edit > Redo"));
        }
        // A second window on the same settings shows that the choices are read back at a start,
        // including the key that was cleared.
        WindowRig w(root.path());
        QVERIFY(w.show());
        QCOMPARE(w.window->actionNamed("Picture on &White")->shortcut(), QKeySequence("Ctrl+Shift+W"));
        QVERIFY(w.window->actionNamed("Turn &Left")->shortcuts().isEmpty());
        QCOMPARE(w.window->actionNamed("Turn R&ight")->shortcuts(),
                 QList<QKeySequence>{QKeySequence("Ctrl+Alt+T")});
        // Doubled ampersands and the dots are both dropped, so only the two spaces around them are
        // left between the letters.
        QCOMPARE(shortcutpaths::plainActionText("A && B…"), QStringLiteral("A  B"));
    }

    // The rating and label keys act on the picture open on the Edit page, as in
    // the grid; in the grid they stay the grid view's own.
    void ratingKeysOnTheEditPage()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("ExifTool is not installed");
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString path = dir.filePath("rated.jpg");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path, "JPEG"));
        QVERIFY(rig->rig->openAndSettle(path));
        w.activateWindow();
        // Qt only hands shortcuts out in the active window, so the keys below would do nothing
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_4);
        // The rating is written with ExifTool, a separate program that takes time to start, hence
        // the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(w.filmstripWidget()->ratingLabelOf(path).rating, 4, 20000);
        // From a develop panel control too, and a label key.
        w.inspectorWidget()->setFocus();
        QTest::keyClick(w.inspectorWidget(), Qt::Key_8);
        QTRY_COMPARE_WITH_TIMEOUT(w.filmstripWidget()->ratingLabelOf(path).label, QStringLiteral("Green"),
                                  20000);
        QTest::keyClick(w.canvasWidget(), Qt::Key_X);
        // X marks the picture as rejected, which is stored as a rating of -1.
        QTRY_COMPARE_WITH_TIMEOUT(w.filmstripWidget()->ratingLabelOf(path).rating, -1, 20000);
        // A line edit keeps the digits it is typed.
        auto *typed = new QLineEdit(w.inspectorWidget());
        typed->show();
        typed->setFocus();
        QTest::keyClick(typed, Qt::Key_5);
        QCOMPARE(typed->text(), QStringLiteral("5"));
        delete typed;
        w.setGrid(true);
        // On the grid the window's own shortcut for 5 must be switched off, since two live
        // shortcuts for one key would leave neither to act.
        for (QShortcut *key : w.findChildren<QShortcut *>())
            if (key->key() == QKeySequence(Qt::Key_5))
                QVERIFY(!key->isEnabled());
        w.setGrid(false);
        QTest::qWait(300);
        // Still rejected after a pause: neither the 5 typed in the line edit nor the visit to the
        // grid has changed the rating.
        QCOMPARE(w.filmstripWidget()->ratingLabelOf(path).rating, -1);
    }

    // The window puts a save's failures, then the question about fields
    // another app changed, to the user in boxes over itself; "Use Halvex's"
    // writes the conflicting picture again, forced. Without ExifTool a key
    // says so and writes nothing.
    void metadataSavesAskInTheWindow()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString failing = dir.filePath("failing.jpg"), changed = dir.filePath("changed.jpg");
        for (const QString &path : {failing, changed}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkYellow);
            QVERIFY(image.save(path, "JPEG"));
        }
        QMutex lock;
        QStringList writes;
        // Any program that exists will do: it makes the window believe ExifTool is there, while
        // the writer set below does the work in its place.
        metadata::setExifToolForTesting(QStringLiteral("/bin/true"), 1000);
        // One picture fails every time. The other reports a conflict in two fields until the write
        // is forced, and then succeeds.
        metadata::setMetadataWriterForTesting([&](const QString &path, const metadata::ChangeSet &changes,
                                                  const library::Facts &, const QString &, bool force) {
            QMutexLocker locker(&lock);
            writes.append(QFileInfo(path).fileName() + " " + changes.value("rating").join(',') +
                          (force ? " forced" : ""));
            metadata::MetadataWriteResult result;
            result.status = metadata::MetadataWriteResult::Written;
            if (path == failing) {
                result.status = metadata::MetadataWriteResult::Failed;
                result.message = QStringLiteral("ExifTool could not write it");
            } else if (!force) {
                result.status = metadata::MetadataWriteResult::Conflict;
                result.conflicts = QStringList{"rating", "pets"};
            }
            return result;
        });
        // Both replacements hold for the whole program, so they are undone however the slot ends.
        const auto restore = qScopeGuard([] {
            metadata::setMetadataWriterForTesting({});
            metadata::setExifToolForTesting(QString(), 0);
        });
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        QVERIFY(rig->rig->openAndSettle(changed));
        // With both pictures selected, one key press rates both and brings up both kinds of box.
        strip->stripView()->selectAll();

        QStringList boxes;
        // Runs again and again, because the second box follows only after the first has been
        // closed. It is a local object, so it stops when the slot ends.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QStringList buttons;
            QAbstractButton *ours = nullptr;
            for (QAbstractButton *button : box->buttons()) {
                buttons.append(button->text().remove('&'));
                if (button->text() == QStringLiteral("Use Halvex's"))
                    ours = button;
            }
            // Everything that can be seen of a box goes into one line: title, icon, text, further
            // text, buttons, and whether it lies over this window.
            boxes.append(QStringList{box->windowTitle(), QString::number(box->icon()), box->text(),
                                     box->informativeText(), buttons.join(','),
                                     box->parentWidget() == &w ? "over the window" : "elsewhere"}
                             .join(" | "));
            // The question has this button and is answered with it; a plain notice has not, and is
            // simply accepted.
            if (ours)
                ours->click();
            else
                box->accept();
        });
        answer.start(20);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_3);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 2, 20000);
        const auto written = [&] {
            QMutexLocker locker(&lock);
            return writes;
        };
        // Three writes: one for the picture that fails, one for the other that meets the conflict,
        // and its forced repeat after the question.
        QTRY_COMPARE_WITH_TIMEOUT(written().size(), 3, 20000);
        QCOMPARE(boxes[0], QString("Metadata | %1 | A picture was not saved as asked:\n\nfailing.jpg: "
                                   "ExifTool could not write it |  | OK | over the window")
                               .arg(int(QMessageBox::Warning)));
        QCOMPARE(
            boxes[1],
            QString("Changed in another app | %1 | 1 picture had the same fields changed in another "
                    "app (ORVIK, say) since Halvex read it. Nothing was written to it yet. | "
                    "changed.jpg: Rating, pets\n\nUse Halvex's values for those fields, or keep what the "
                    "files say? | Use Halvex's,Keep the files' | over the window")
                .arg(int(QMessageBox::Question)));
        // The order in which the two pictures are written is not fixed, so the list is sorted
        // before it is compared.
        QStringList sorted = written();
        sorted.sort();
        QCOMPARE(sorted, (QStringList{"changed.jpg 3", "changed.jpg 3 forced", "failing.jpg 3"}));

        // Without ExifTool: the notice, and no write.
        metadata::setExifToolForTesting(dir.filePath("no-exiftool"), 1000);
        boxes.clear();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_5);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 20000);
        QCOMPARE(boxes[0], QString("Metadata | %1 | Saving needs ExifTool, which Halvex uses from ORVIK: "
                                   "install ORVIK, or put exiftool.exe in a tools folder beside Halvex. |  | "
                                   "OK | over the window")
                               .arg(int(QMessageBox::Information)));
        // Leaves time for a write that should not happen; the count has to stay at the three from
        // before.
        QTest::qWait(200);
        QCOMPARE(written().size(), 3);
    }

    // In Browse, after a click on a tile of the strip (which takes the
    // keyboard), the number keys still rate the browsed picture, written by
    // ExifTool into the file.
    void ratingKeysInBrowseAfterAClickOnTheStrip()
    {
        if (!metadata::hasExifTool())
            QSKIP("ExifTool is not installed");
        MainWindow &w = window();
        QTemporaryDir dir;
        QStringList jpegs;
        for (const char *name : {"a.jpg", "b.jpg"}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            jpegs.append(dir.filePath(name));
            QVERIFY(image.save(jpegs.last(), "JPEG"));
        }
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        w.setBrowsing(true, false);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        StripView *view = strip->stripView();
        const QModelIndex tile = view->model()->index(int(strip->shownPaths().indexOf(jpegs[1])), 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(tile).center());
        QTRY_COMPARE(strip->browsedPicture(), jpegs[1]);
        // The click has moved the keyboard to the strip, which is the situation this test is
        // about.
        QCOMPARE(QApplication::focusWidget(), view);
        // The key is sent to whatever has the focus, so it takes the same way as one typed by a
        // person.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
        // Read from the picture file itself and not from the strip, so the rating has really been
        // written. The picture that was not browsed stays at 0.
        QTRY_COMPARE_WITH_TIMEOUT(xmp::readRatingAndLabel(jpegs[1]).rating, 3, 30000);
        QCOMPARE(xmp::readRatingAndLabel(jpegs[0]).rating, 0);
        w.setBrowsing(false, false);
    }

    // A right click on another tile of the strip neither opens that picture
    // nor moves the selection, so its menu can rename it.
    void rightClickOnTheStripOpensNothing()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString first = makePictureFile(QDir(dir.path()), "first.NEF");
        const QString second = makePictureFile(QDir(dir.path()), "second.NEF");
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        QVERIFY(rig->rig->openAndSettle(first));
        strip->setCurrent(first);
        StripView *view = strip->stripView();
        const QModelIndex tile = view->model()->index(int(strip->shownPaths().indexOf(second)), 0);
        // Press and release are sent one by one and no context menu event is added, so no menu
        // opens that would have to be closed.
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->visualRect(tile).center());
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, view->visualRect(tile).center());
        // Leaves time for an opening that starts with a delay, so that the check does not pass too
        // early.
        QTest::qWait(400);
        QCOMPARE(rig->doc().currentFile(), first);
        QCOMPARE(strip->selectedPaths(), QStringList{first});
        // A picture outside the selection is the only target of its menu, although another one is
        // selected.
        QCOMPARE(strip->targets(second), QStringList{second});
    }

    // Without its model Super Scale says so in its own name, with the folder
    // and the files it needs there, and a button that shows the folder (here,
    // with nothing on PATH to start, it says so); no job starts.
    void superScaleWithoutItsModelSaysWhereItGoes()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString picture = makePictureFile(QDir(dir.path()), "shot.NEF");
        QVERIFY(rig->rig->openAndSettle(picture));
        auto *scale = buttonIn<QPushButton>(&w, "Make Super Scale DNG (2×)");
        QVERIFY(scale);
        // The button becomes usable only some time after the picture has been opened.
        QTRY_VERIFY(scale->isEnabled());
        const QString models = aitools::modelsFolderForDownloads();
        // Makes sure that no model is there, whatever an earlier test has left in this folder.
        QDir(models).removeRecursively();

        // One answer for each box in turn: the first is closed with the button that shows the
        // folder, and the second, which that button leads to, with OK.
        const std::shared_ptr<std::vector<SeenBox>> boxes = answerBoxes({"Show AI Models Folder", "OK"});
        {
            // The block keeps PATH empty only for the click and the boxes it leads to.
            const NothingOnPath nothing;
            scale->click();
        }
        QTRY_VERIFY(boxes->at(1).seen);
        const SeenBox &missing = boxes->at(0);
        QCOMPARE(missing.title, QStringLiteral("Download an AI model"));
        QVERIFY2(missing.text.startsWith("Super Scale needs a model Halvex does not include"),
                 qPrintable(missing.text));
        QVERIFY2(missing.text.contains("\nupscale-realplksr/model_x2.onnx (29,627,920 bytes)\n"),
                 qPrintable(missing.text));
        QVERIFY2(missing.text.endsWith("\n\nThe AI models folder is\n" + models), qPrintable(missing.text));
        QCOMPARE(boxes->at(1).title, QStringLiteral("Show AI Models Folder"));
        QCOMPARE(boxes->at(1).text, "No file manager could be started to show " + models + ".");
        // The folder was removed above, so showing it must have created it: the user needs a place
        // to put the files.
        QVERIFY(QFileInfo(models).isDir());
        QVERIFY(!rig->doc().jobRunningNow());
        // Neither a running job nor a file beside the picture whose name starts with "shot-":
        // nothing was begun.
        QCOMPARE(QDir(dir.path()).entryList({"shot-*"}), QStringList());
    }

    // A model file that is there with another size is named as such, not
    // as missing; a member of the right size is not asked for.
    void superScaleSaysWhichModelFileHasTheWrongSize()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString picture = makePictureFile(QDir(dir.path()), "shot.NEF");
        QVERIFY(rig->rig->openAndSettle(picture));
        auto *scale = buttonIn<QPushButton>(&w, "Make Super Scale DNG (2×)");
        QVERIFY(scale);
        QTRY_VERIFY(scale->isEnabled());
        const QDir models(aitools::modelsFolderForDownloads());
        QVERIFY(QDir().mkpath(models.filePath("upscale-realplksr")));
        // Fills a file with as many bytes as asked for. The content is no model, so these checks
        // can only go by the size.
        const auto writeBytes = [&](const QString &name, qint64 size) {
            QFile file(models.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
        };
        // 1234 bytes is not the size the message names as needed, while the 1459 of the file below
        // is taken as right, since the message does not mention that one.
        QVERIFY(writeBytes("upscale-realplksr/model_x2.onnx", 1234));
        QVERIFY(writeBytes("upscale-realplksr/config.json", 1459));
        // Removes the made-up files however the slot ends, so that no later test takes them for a
        // model.
        const auto removeModels =
            qScopeGuard([&] { QDir(models.filePath("upscale-realplksr")).removeRecursively(); });

        const std::shared_ptr<std::vector<SeenBox>> boxes = answerBoxes({"OK"});
        scale->click();
        QTRY_VERIFY(boxes->at(0).seen);
        const QString text = boxes->at(0).text;
        QVERIFY2(text.contains(
                     "\nupscale-realplksr/model_x2.onnx (29,627,920 bytes): the file there has the wrong "
                     "size, 1,234 bytes\n"),
                 qPrintable(text));
        QVERIFY2(!text.contains("config.json"), qPrintable(text));
        QVERIFY(!rig->doc().jobRunningNow());
    }

    // With no file manager on the session bus and nothing on PATH to start,
    // the strip's Explorer entries say so as the settings' folder buttons do.
    void explorerEntriesSayWhenNothingOpens()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString picture = makePictureFile(QDir(dir.path()), "first.NEF");
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 1);
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Points the session bus at a socket that does not exist, so a file manager cannot be
        // asked that way either. With PATH empty as well, both ways are closed.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("no-bus")));
        StripView *view = strip->stripView();
        const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
        // Each entry comes with the path its message has to name: the picture itself for the
        // first, its folder for the second.
        for (const auto &[entry, shown] :
             {std::pair{QStringLiteral("Show in Explorer"), picture},
              std::pair{QStringLiteral("Open Folder in Explorer"), dir.path()}}) {
            // The answer to the box and the choice in the menu are both armed before the right
            // click, since the one leads directly to the other.
            const auto seen = answerNextBox("OK");
            chooseInNextMenu(entry);
            {
                const NothingOnPath nothing;
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
                QApplication::sendEvent(view->viewport(), &event);
                QTRY_VERIFY2(seen->seen, qPrintable(entry));
            }
            QCOMPARE(seen->title, entry);
            QCOMPARE(seen->text, "No file manager could be started to show " + shown + ".");
        }
        // The folder panel's entry, from the menu the panel gives a folder.
        auto *panel = w.findChild<FolderPanel *>();
        QVERIFY(panel);
        // The menu is built but never shown, and the test owns it, so it is freed at the end of
        // the slot.
        std::unique_ptr<QMenu> menu(panel->buildFolderMenu(dir.path(), false));
        QAction *open = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Open in Explorer"))
                open = action;
        QVERIFY(open);
        const auto seen = answerNextBox("OK");
        {
            const NothingOnPath nothing;
            open->trigger();
        }
        // trigger() comes back only after the box has been closed, so no waiting is needed here.
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QStringLiteral("Open in Explorer"));
        QCOMPARE(seen->text, "No file manager could be started to show " + dir.path() + ".");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }

    void pictureOnWhite()
    {
        // The margin above and below is 8 percent of the height: 0.08 × 1080 = 86.4, which leaves
        // 907.2. At 3 to 2 the picture is 1360.8 wide, and (1920 - 1360.8) / 2 = 279.6 is left at
        // each side.
        const QRectF r = onwhite::pictureRect(QSizeF(1920, 1080), QSizeF(6000, 4000));
        QCOMPARE(r.x(), 279.6);
        QCOMPARE(r.y(), 86.4);
        QCOMPARE(r.width(), 1360.8);
        QCOMPARE(r.height(), 907.2);
        // A tall picture touches top and bottom, with even white beside it.
        const QRectF tall = onwhite::pictureRect(QSizeF(1920, 1080), QSizeF(1000, 3000));
        QCOMPARE(tall.top(), 86.4);
        QCOMPARE(tall.bottom(), 1080 - 86.4);
        // For the tall picture, 907.2 high and a third of that wide, this compares the white on
        // the left, 808.8, with the white on the right.
        QCOMPARE(tall.left(), 1920 - tall.right());
        // With nothing open the grab is plain white at the window's size.
        MainWindow &w = window();
        // Taken without showing the page, so both the size and the colour come from the drawing
        // code alone.
        const QImage white = w.grabOnWhite();
        QCOMPARE(white.size(), w.size());
        QCOMPARE(white.pixelColor(white.width() / 2, white.height() / 2), QColor(Qt::white));
    }

    // Stored value to interval, counted in seconds: 0 re-reads on activation, 4 and beyond never.
    void ratingsSchedule()
    {
        // Makes the interval count in seconds where it otherwise counts in minutes, so a stored 3
        // gives 30000 milliseconds here.
        qputenv("HALVEX_TEST_RATINGS_SECONDS", "1");
        for (const auto &[stored, intervalMs] :
             {std::pair{0, 0}, {1, 5000}, {2, 10000}, {3, 30000}, {4, 0}, {7, 0}}) {
            appSettings()->setValue("ratingsRefresh", stored);
            window().applyRatingsRefresh();
            QCOMPARE(window().ratingsIntervalMs(), intervalMs);
        }
        // The variable is read again each time the setting is applied. The stored value is still 7
        // from the last round, so the interval stays 0.
        qunsetenv("HALVEX_TEST_RATINGS_SECONDS");
        window().applyRatingsRefresh();
        QCOMPARE(window().ratingsIntervalMs(), 0);
        appSettings()->setValue("ratingsRefresh", 3);
        window().applyRatingsRefresh();
        // The same stored 3 now means thirty minutes, which is 1,800,000 milliseconds.
        QCOMPARE(window().ratingsIntervalMs(), 30 * 60000);
    }

    void hdrPanelAtStart()
    {
        // Set only while the window is being built and removed right after, so that no later
        // window starts with the panel open.
        qputenv("HALVEX_TEST_HDR_PANEL", "1");
        WindowRig w(root.path());
        qunsetenv("HALVEX_TEST_HDR_PANEL");
        QVERIFY(w.show());
        auto *panel = w.window->canvasWidget()->findChild<HdrPanel *>();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
    }

    // The merged picture's panel: solid behind its text, a readable Done,
    // closed by Escape, and gone when an unrelated picture opens.
    void hdrPanelKeepsToItsPicture()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("merged.dng"));
        w.setSurround(2);
        w.showHdrPanel();
        auto *panel = w.canvasWidget()->findChild<HdrPanel *>();
        QVERIFY(panel && panel->isVisible());
        // Done may lie below the visible part of the panel's scroll area, and only what is visible
        // can be checked in the grab.
        panel->findChild<QScrollArea *>()->ensureWidgetVisible(panel->done);
        const QImage shot = w.grab().toImage();
        // A spot 24 pixels in from the panel's top right corner. A surround or picture shining
        // through would make it lighter than the limit below.
        const QPoint empty = panel->mapTo(&w, QPoint(panel->width() - 24, 24));
        const QColor behind = shot.pixelColor(empty);
        QVERIFY2(behind.red() <= 42 && behind.green() <= 42, qPrintable(behind.name()));
        // Taken five pixels in from the button's left edge, to hit its filled ground and not the
        // letters.
        const QPoint doneEdge = panel->done->mapTo(&w, QPoint(5, panel->done->height() / 2));
        const QColor doneColor = shot.pixelColor(doneEdge);
        QVERIFY2(qAbs(doneColor.red() - theme::accentColor().red()) < 12 &&
                     qAbs(doneColor.green() - theme::accentColor().green()) < 12,
                 qPrintable(doneColor.name()));

        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.canvasWidget()->findChild<HdrPanel *>());

        // Shown as a new merge opens (the window's order): it stays once that picture is in.
        const QString merged = rig->rig->picture("merged-2.dng");
        rig->doc().open(merged);
        // Called while the new picture is still loading. The panel must count that picture as its
        // own, not as an unrelated one that closes it.
        w.showHdrPanel();
        QVERIFY(rig->rig->idle());
        QCOMPARE(rig->doc().currentFile(), merged);
        QTRY_COMPARE(w.canvasWidget()->findChildren<HdrPanel *>().size(), 1);
        // Leaves time for a late closing, so that the second count shows the panel really stays.
        QTest::qWait(100);
        QCOMPARE(w.canvasWidget()->findChildren<HdrPanel *>().size(), 1);
        QVERIFY(rig->rig->open("unrelated.NEF"));
        QTRY_VERIFY(!w.canvasWidget()->findChild<HdrPanel *>());
    }

    // With "Preview on hover" on, resting the pointer on a preset shows it;
    // moving the pointer off the list, onto the picture, puts the picture
    // back as it was, with nothing applied.
    void hoverPreviewEndsWhenThePointerLeaves()
    {
        // Opens the preset group that holds the row used below. It has to be stored before
        // window() builds the panel.
        appSettings()->setValue("presets/open/Pastel", true);
        MainWindow &w = window();
        QVERIFY(rig->rig->open("hover.NEF"));
        Document &doc = rig->doc();
        // The look, one pixel of the picture and the number of undo steps are noted before the
        // hover, to show afterwards that all three are as they were.
        const Look real = doc.currentLook();
        const QRgb before = doc.image().pixel(0, 0);
        const std::size_t steps = doc.editHistory().undoList().size();

        Inspector *inspector = w.inspectorWidget();
        Section *section = inspector->sectionNamed("Presets");
        QVERIFY(section);
        section->setExpanded(true);
        ToggleRow *toggle = nullptr;
        for (ToggleRow *t : section->findChildren<ToggleRow *>())
            if (t->label() == "Preview on hover")
                toggle = t;
        QVERIFY(toggle);
        inspector->ensureWidgetVisible(toggle);
        QTest::mouseClick(toggle->switchButton(), Qt::LeftButton);
        QTRY_VERIFY(doc.hoverPreviewEnabled());

        QPushButton *row = buttonIn<QPushButton>(section, "Magic pastel · RAW");
        QVERIFY(row);
        inspector->ensureWidgetVisible(row);
        // Lets the panel finish scrolling before the pointer is placed on the row.
        QTest::qWait(0);
        QTest::mouseMove(row);
        QTRY_VERIFY(doc.hoverPreviewShown());
        // During the preview the current look is the preset's, with its 0.6 EV, although nothing
        // has been applied.
        QCOMPARE(doc.currentLook().recipe.exposureEV, 0.6);
        QTRY_VERIFY(doc.image().pixel(0, 0) != before);

        // Moving onto the canvas is what makes the pointer leave the list; no click and no key is
        // involved.
        QTest::mouseMove(w.canvasWidget());
        QTRY_VERIFY(!doc.hoverPreviewShown());
        QVERIFY(doc.currentLook() == real);
        QTRY_COMPARE(doc.image().pixel(0, 0), before);
        QCOMPARE(doc.editHistory().undoList().size(), steps);
        doc.setHoverPreviewEnabled(false);
        // forgetWindowSettings() does not know this key, so it would otherwise stay for the slots
        // that follow.
        appSettings()->remove("presets/open/Pastel");
    }

    // Called after each slot, also after a failed one. It destroys the shared window, and the next
    // call of window() starts with a new one.
    void cleanup() { rig.reset(); }

private:
    // Nothing on PATH while it lives: no program can be started.
    struct NothingOnPath {
        QTemporaryDir empty;
        // Read before the constructor's body changes the variable. The destructor puts it back
        // first, and only then is the empty folder removed.
        QByteArray was = qgetenv("PATH");
        NothingOnPath() { qputenv("PATH", empty.path().toUtf8()); }
        ~NothingOnPath() { qputenv("PATH", was); }
    };
    // Picks the entry of the next popup menu that opens, as a person does.
    static void chooseInNextMenu(const QString &entry)
    {
        // The timer has no owner and stays until it has seen a popup, after which it deletes
        // itself. It should therefore be armed directly before the action that opens the menu, or
        // it would choose in a later one.
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before the key press, because choosing the entry may open a dialog whose
            // event loop would let the timer fire again.
            timer->stop();
            timer->deleteLater();
            for (QAction *action : menu->actions())
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            // When no entry has this text the menu is closed, so the code waiting for it can go on
            // and the test fails on its own checks.
            menu->close();
        });
        timer->start(10);
    }
    // Compares the whole text, including ampersands, arrows and dots, read as UTF-8. It finds
    // hidden buttons too, so callers check visibility themselves, and gives null when there is
    // none.
    template <typename T> static T *buttonIn(QWidget *in, const char *text)
    {
        for (T *b : in->findChildren<T *>())
            if (b->text() == QString::fromUtf8(text))
                return b;
        return nullptr;
    }
    // Works as buttonIn does, for labels: the whole text has to match, hidden ones count, and null
    // means none.
    static QLabel *labelIn(QWidget *in, const char *text)
    {
        for (QLabel *l : in->findChildren<QLabel *>())
            if (l->text() == QString::fromUtf8(text))
                return l;
        return nullptr;
    }
    // Makes the shared window on the first call in a slot and gives the same one on later calls.
    // Settings meant for its start have to be stored before that first call, and the reference is
    // valid until cleanup().
    MainWindow &window()
    {
        if (!rig) {
            rig = std::make_unique<WindowRig>(root.path());
            rig->show();
        }
        return *rig->window;
    }
    // Declared before rig and so destroyed after it: the folders are still there while a window is
    // being taken down.
    QTemporaryDir root;
    // Null until window() is called, so slots that use it directly call window() first.
    std::unique_ptr<WindowRig> rig;
};

// Creates the application object, runs the slots in the order they are declared and reports the
// result. The include below it brings in the code that Qt's moc makes for a class declared in a
// .cpp file.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
