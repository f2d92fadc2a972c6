// The main window offscreen on the scripted engine: the Presets and
// Snapshots menus, every entry's keys, the tab order, the fold buttons,
// docks that float and snap back, and the control link's actions.

#include "WindowCase.h"

#include "recipe/EditsFile.h"
#include "ui/PanelParts.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"
#include "ui/mainwindow/CommandBodies.h"
#include "ui/mainwindow/LinkActions.h"
#include "ui/mainwindow/WindowParts.h"

#include <QDockWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenuBar>
#include <QMoveEvent>
#include <QToolButton>

// Checks what the main window offers by reading its menus, shortcuts, focus chain and dock
// geometry, and by running its actions directly. Most tests use the window that window() returns
// and reach its document through rig; the preset and tab order tests build a WindowRig of their
// own on the same root folder. Menus are never popped up: a test emits aboutToShow and then reads
// the entries. The test framework calls init and cleanup around each test, and around each data
// row too.
class MainWindowMenusTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // A first start's Presets menu offers the looks shipped beside the
    // program, by group, none of them to move or delete; a preset of the
    // user's with the same name takes the place of one.
    void firstStartListsBuiltInPresetsByGroup()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        // The menu is found by its place in the bar, so a menu added before it would make this
        // read the wrong one.
        QMenu *menu = w.window->menuBar()->actions().at(3)->menu();
        // Emitting the signal runs whatever fills the menu on opening, and the zero wait lets
        // queued work finish before the entries are read.
        emit menu->aboutToShow();
        QTest::qWait(0);
        // Gives nullptr when no entry with that title has a submenu, which the checks below also
        // use to prove that an entry is absent.
        const auto submenu = [&](QMenu *in, const QString &title) -> QMenu * {
            for (QAction *a : in->actions())
                if (a->menu() && a->text() == title)
                    return a->menu();
            return nullptr;
        };
        QStringList groups;
        // A separator's text serves as a section heading. The flag is set again at each separator,
        // so only submenus under the matching heading are collected and a later heading ends the
        // section.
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
        int shown = 0;
        for (const presets::Preset &p : w.doc().presetList())
            shown += p.builtIn ? 1 : 0;
        QCOMPARE(shown, 52);

        // The user's own "Aerochrome" shadows the shipped one.
        const QDir user(QDir(root.path()).filePath("presets"));
        QVERIFY(user.mkpath("."));
        QFile shipped(
            QDir(QCoreApplication::applicationDirPath()).filePath("presets/Slide film/Aerochrome.json"));
        // QFile::copy does not overwrite, so this fails if the file is already there. The removal
        // at the end of the test keeps the root folder free of it for whatever uses that folder
        // next.
        QVERIFY(shipped.copy(user.filePath("Aerochrome.json")));
        emit menu->aboutToShow();
        QTest::qWait(0);
        QStringList after;
        // The submenu is looked up again after the second aboutToShow; one found earlier may have
        // gone when the menu was filled anew.
        for (QAction *a : submenu(menu, "Slide film")->actions())
            after.append(a->text());
        QVERIFY(!after.contains("Aerochrome"));
        // Absent while there were only shipped presets, this entry appears once the user has a
        // preset that can be deleted.
        QVERIFY(submenu(menu, "Delete Preset"));
        QVERIFY(QFile::remove(user.filePath("Aerochrome.json")));
    }

    // Tab goes through the window as it stands: the folders first, then the
    // develop dock from its top (the panel search) down into the panel, then
    // the strip, and the picture's page last.
    void tabOrderFollowsTheLayout()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QList<QWidget *> stops;
        // The focus chain is a ring, so the walk ends when it is back at the window. It also
        // passes widgets that Tab does not stop at, hence the test of the policy's TabFocus bit.
        for (QWidget *x = w.window->nextInFocusChain(); x && x != w.window.get(); x = x->nextInFocusChain())
            if (x->focusPolicy() & Qt::TabFocus)
                stops.append(x);
        // The position of the first Tab stop that is the part itself or lies inside it, or -1 when
        // it holds none.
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
        // The folders dock must hold the very first stop; the other parts are compared only by
        // where their first stop comes.
        QCOMPARE(firstIn(w.window->dock(0)), 0);
        QVERIFY(firstIn(w.window->dock(0)) < firstIn(w.window->dock(1)));
        QVERIFY(firstIn(search) < firstIn(w.window->inspectorWidget()));
        QVERIFY(firstIn(w.window->dock(1)) < firstIn(w.window->dock(2)));
        QVERIFY(firstIn(w.window->dock(2)) < firstIn(w.window->canvasWidget()));
    }

    // Edit › Snapshots lists the names; with the list full, a new snapshot is
    // not offered and the menu says why.
    void snapshotsMenuSaysWhenItIsFull()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString picture = makePictureFile(QDir(dir.path()), "full.NEF");
        QJsonArray list;
        for (int i = 0; i < maxSnapshots; ++i)
            list.append(QJsonObject{{"name", QString("Take %1").arg(i)}, {"recipe", QJsonObject{}}});
        // The full list is on disk, and the file closed so that its buffer is flushed, before the
        // picture is opened.
        QFile edits(editsFilePath(picture));
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write(QJsonDocument(QJsonObject{{"recipe", QJsonObject{}}, {"snapshots", list}}).toJson());
        edits.close();
        QVERIFY(rig->rig->openAndSettle(picture));
        QMenu *snapshots = nullptr;
        for (QAction *a : w.menuBar()->actions())
            if (a->menu())
                for (QAction *b : a->menu()->actions())
                    if (b->menu() && b->text() == QStringLiteral("S&napshots"))
                        snapshots = b->menu();
        QVERIFY(snapshots);
        emit snapshots->aboutToShow();
        QAction *take = snapshots->actions().at(0);
        QCOMPARE(take->text(), QStringLiteral("Take Snapshot… (a picture keeps 200: delete one first)"));
        QVERIFY(!take->isEnabled());
        QStringList names;
        // The "Take Snapshot…" entry starts with "Take " as well, so it is left out by pointer;
        // what remains are the names "Take 0" and up.
        for (QAction *a : snapshots->actions())
            if (a->text().startsWith("Take ") && a != take)
                names << a->text();
        QCOMPARE(names.size(), maxSnapshots);

        rig->doc().deleteSnapshot("Take 0");
        emit snapshots->aboutToShow();
        // The entry is fetched afresh instead of through the earlier pointer, which may not
        // outlive a refill of the menu.
        QCOMPARE(snapshots->actions().at(0)->text(), QStringLiteral("Take Snapshot…"));
        QVERIFY(snapshots->actions().at(0)->isEnabled());
    }

    // Every entry's keys, primary first, on one window.
    void keysOfTheMenus()
    {
        MainWindow &w = window();
        // Compares the whole list in order, so a swapped primary key fails as well as a missing
        // one. PortableText spells keys the same on each platform and in each language. A failed
        // check returns only from this lambda: the test is marked failed, but the later rows still
        // run.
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
        row("Searc&h the Panels", {"Ctrl+F"});
        // An empty list demands that the entry exists and has no keys at all.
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

    // The side buttons are 14 by 48 and centred in height: (801 - 48) / 2 is 376.5, taken as 376,
    // and the right one starts at 700 - 14 = 686. The bottom one is 48 by 14, at (700 - 48) / 2 =
    // 326 and 801 - 14 = 787. The odd height pins the rounding down.
    void foldButtonsOnTheCanvasEdges()
    {
        MainWindow &w = window();
        Canvas *canvas = w.canvasWidget();
        canvas->resize(700, 801);
        w.placeFoldButtons();
        QCOMPARE(w.foldButton(0)->geometry(), QRect(0, 376, 14, 48));
        QCOMPARE(w.foldButton(1)->geometry(), QRect(686, 376, 14, 48));
        QCOMPARE(w.foldButton(2)->geometry(), QRect(326, 787, 48, 14));
    }

    // What counts is the 24 pixel title band, not the whole frame. At y = -40 the band ends above
    // the screen although most of the frame is on it; at y = -23 one row of the band is still
    // showing, and that is enough.
    void titleBandsOffScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("seen");
        QTest::newRow("on screen") << QRect(100, 100, 400, 300) << true;
        QTest::newRow("title above the top") << QRect(100, -40, 400, 300) << false;
        QTest::newRow("title just in") << QRect(100, -23, 400, 300) << true;
        QTest::newRow("beyond the right") << QRect(2000, 100, 400, 300) << false;
    }

    // The screen is passed in as a rectangle, so the result does not depend on the display the
    // test runs on.
    void titleBandsOffScreen()
    {
        QFETCH(QRect, frame);
        QCOMPARE(dockTitleBand(frame).height(), 24);
        QTEST(bandOnScreens(dockTitleBand(frame), {QRect(0, 0, 1920, 1080)}), "seen");
    }

    // The style sheet lists corners from the top left clockwise, so "5px 0 0 5px" rounds the left
    // side and "0 5px 5px 0" the right. Segment 2 of 3 is the last, counting from 0, and segment 1
    // of 3 has square corners.
    void segmentedCorners()
    {
        QVERIFY(segmentStyle(0, 1).contains("border-radius: 5px 0 0 5px;"));
        QVERIFY(segmentStyle(2, 3).contains("border-radius: 0 5px 5px 0;"));
        QVERIFY(segmentStyle(1, 3).contains("border-radius: 0;"));
    }

    void linkActions()
    {
        window();
        QVERIFY(rig->rig->open("link.NEF"));
        QStringList names;
        for (const auto &entry : window().linkActions())
            names.append(entry.first);
        // The order is compared too, not just the set of names.
        QCOMPARE(names,
                 QStringList({"undo", "redo", "next", "previous", "before", "superscale-dng", "denoise-dng",
                              "export", "copy", "paste", "reset-all", "raw", "film", "crop", "loupe"}));
        // Amounts go to the nearest whole number, with a half going up.
        QCOMPARE(linkactions::denoiseAmount(62.5), 63);
        QCOMPARE(linkactions::denoiseAmount(62.4), 62);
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
        // Matching is case-sensitive: "Thirds" is not in the cycle and so leads to "thirds",
        // whereas "thirds" itself moves on to "grid". Each pair stores its own starting value, so
        // no case depends on the one before.
        for (const auto &[stored, next] : {std::pair{"none", "thirds"},
                                           {"Thirds", "thirds"},
                                           {"wavy", "thirds"},
                                           {"centre", "none"},
                                           {"thirds", "grid"}}) {
            appSettings()->setValue("crop/guides", stored);
            window().actionNamed("Next Crop &Guides")->trigger();
            QCOMPARE(appSettings()->value("crop/guides").toString(), QString::fromLatin1(next));
        }
    }

    void dockSnapsBackWhenDroppedOverTheWindow()
    {
        MainWindow &w = window();
        QDockWidget *folders = w.dock(0);
        // Stands in for the mouse button: true is held, false is released, and empty means it
        // cannot be read. The lambda captures it by reference, so changing it here changes what
        // the next check sees.
        std::optional<bool> down = true;
        auto *snap = new DockSnap(folders, &w, [&] { return down; });
        folders->setFloating(true);
        QTest::qWait(0);
        // A docked dock moving starts nothing; a floating one dragged does.
        QMoveEvent move(QPoint(5, 5), QPoint(0, 0));
        // sendEvent delivers the move at once without moving the dock, so the waiting state can be
        // read on the next line.
        QApplication::sendEvent(folders, &move);
        QVERIFY(snap->waiting());
        snap->check(); // the button is still down: the drag goes on
        QVERIFY(snap->waiting() && folders->isFloating());
        down = false;
        QCursor::setPos(w.frameGeometry().center());
        snap->check();
        QVERIFY(!snap->waiting());
        // Some platforms do not let a program place the cursor. Docking is demanded only if the
        // cursor really got to the window's centre; the end of the wait is demanded either way.
        if (QCursor::pos() == w.frameGeometry().center())
            QVERIFY(!folders->isFloating());
        // Without a button to read, 300 ms without moves is the drop.
        folders->setFloating(true);
        down.reset();
        QApplication::sendEvent(folders, &move);
        // This check comes right after the move, well inside the 300 ms, so it must not yet take
        // the pause for a drop.
        snap->check();
        QVERIFY(snap->waiting());
        QVERIFY(QTest::qWaitFor([&] { return !snap->waiting(); }, 2000));
        // The lambda held by snap refers to a local variable, so snap must be gone before the test
        // returns. The dock is then put back, wherever the drop left it.
        delete snap;
        folders->setFloating(false);
    }

    void cleanup() { endCase(); }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in a source file, not a header.
QTEST_MAIN(MainWindowMenusTest)
#include "tst_mainwindow_menus.moc"
