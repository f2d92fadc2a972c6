// The main window offscreen on the scripted engine: the first start and a
// restart with stored (and bad) settings, the pages and their commands,
// titles, dropped files, pictures opened one after another, the note of a
// cut edits file and the merged picture's panel.

#include "WindowCase.h"

#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "library/ThumbnailModel.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"
#include "ui/dialogs/HdrPanel.h"
#include "ui/library/Filmstrip.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>

// Checks what the main window shows against what the document, the settings and the scripted
// engine hold. Tests that must prepare something before the window is built, or that need two
// windows in turn, make their own WindowRig; the others call window() first and then work through
// the rig member. Opening and rendering finish later than the call that starts them, so results
// are waited for with idle(), QTRY checks or qWaitFor before they are compared. Stored settings
// are shared by all the windows of a run, which is why they are dealt with before each test.
class MainWindowOpeningTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    // Qt Test runs this before each test function and again before each data row, so a width or
    // format stored by one row is not the starting point of the next.
    void init() { forgetWindowSettings(); }

    void firstStart()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QCOMPARE(w.window->size(), QSize(1440, 900));
        // Docks are reached by index; the failure message gives the object name, since the index
        // alone would not say which one is hidden.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(w.window->dock(i)->isVisible(), qPrintable(w.window->dock(i)->objectName()));
        QCOMPARE(w.window->dock(0)->width(), 250);
        QCOMPARE(w.window->canvasWidget()->surroundNow(), 0);
        QCOMPARE(w.window->exportFormatChoice()->currentIndex(), 0);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Halvex"));
        QStringList titles;
        for (QAction *a : w.window->menuBar()->actions())
            titles.append(a->text());
        QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Presets", "&Help"}));
        // The Presets menu is handed over and filled at once.
        QVERIFY(!w.window->menuBar()->actions().at(3)->menu()->actions().isEmpty());
        // Nothing here wrote the mode, so the value must come from the window's own start.
        QCOMPARE(appSettings()->value("mode").toString(), QStringLiteral("Stills"));
    }

    // While the next picture's kept preview stands in, the open picture's
    // thumbnail is not made from it, and print-ahead waits for the real render.
    void keptPreviewMakesNoThumbnail()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        QVERIFY(w.rig->open(QStringLiteral("kept-a.dng")));
        // The same absolute path serves for the strip's folder, its list of shown paths and the
        // thumbnail lookup, so the three can be matched as strings.
        const QString a = QFileInfo(w.doc().currentFile()).absoluteFilePath();
        const QString b = w.rig->picture(QStringLiteral("kept-b.dng"));
        w.window->filmstripWidget()->setFolder(QFileInfo(a).absolutePath());
        QTRY_VERIFY(w.window->filmstripWidget()->shownPaths().contains(a));
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The key is made from b and the look the document has for b, so the preview is stored as
        // belonging to that picture in that state. Plain red makes it easy to recognise if it
        // turns up in the wrong thumbnail.
        writeKeptPreview(red, keptPreviewPath(b), keptPreviewKey(b, w.doc().lookFor(b)), false);
        // Judges the centre pixel by thresholds, not by exact colour. A null image counts as not
        // red, so a thumbnail that has not been made yet passes.
        const auto isRed = [](const QImage &image) {
            return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2).red() > 200 &&
                   image.pixelColor(image.width() / 2, image.height() / 2).green() < 60;
        };
        QVERIFY(!isRed(w.window->filmstripWidget()->model()->cachedThumbnail(a)));

        w.rig->script->holdLoadOf = QStringLiteral("kept-b.dng");
        w.doc().open(b);
        QVERIFY(w.doc().keptPreviewShownNow());
        QTest::qWait(700); // past both timers
        // Both readings are taken while the load is still held, and checked only after the
        // release: a failing QVERIFY returns from the function at once and would skip the release.
        const bool thumbnailFromKept = isRed(w.window->filmstripWidget()->model()->cachedThumbnail(a));
        const QStringList asked = w.rig->script->calls();
        w.rig->script->loadGate.release();
        QVERIFY(w.rig->idle());
        QVERIFY(!thumbnailFromKept);
        QVERIFY2(!asked.join(' ').contains(QStringLiteral("preload")), qPrintable(asked.join(' ')));
    }

    // The first three columns are stored, the last three expected. In "high", background 7 becomes
    // surround 2, width 100 grows to 180 and format 5 ends at PNG. In "low", -1 becomes surround 0
    // and -2 the first format, while width 300 is kept as it is.
    void badSettingsTakeTheClamps_data()
    {
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("foldersWidth");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("surround");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("formatText");
        QTest::newRow("high") << 7 << 100 << 5 << 2 << 180 << "PNG";
        QTest::newRow("low") << -1 << 300 << -2 << 0 << 300 << "TIFF (16-bit)";
    }

    void badSettingsTakeTheClamps()
    {
        QFETCH(int, background);
        // The settings are written before the WindowRig is built, because the window is expected
        // to take them up as it starts.
        appSettings()->setValue("canvasBackground", background);
        QFETCH(int, foldersWidth);
        QFETCH(int, format);
        appSettings()->setValue("foldersWidth", foldersWidth);
        appSettings()->setValue("exportFormat", format);
        appSettings()->setValue("ratingsRefresh", 7);
        appSettings()->setValue("mode", "Motion");
        WindowRig w(root.path());
        QVERIFY(w.show());
        QTEST(w.window->canvasWidget()->surroundNow(), "surround");
        QFETCH(int, surround);
        // Button ids in the group are the surround values themselves, so the clamped value finds
        // its button directly.
        QVERIFY(w.window->surroundButtons()->button(surround)->isChecked());
        QTEST(w.window->dock(0)->width(), "width");
        QTEST(w.window->exportFormatChoice()->currentText(), "formatText");
        // The box shows the clamp; the setting keeps what was stored until a choice.
        QCOMPARE(appSettings()->value("exportFormat").toInt(), format);
        // Unlike the export format, the stored "Motion" is replaced in the settings themselves.
        QCOMPARE(appSettings()->value("mode").toString(), QStringLiteral("Stills"));
    }

    void restartRestoresDocks()
    {
        {
            // The inner block destroys the first window before the second is built, so the two
            // share nothing but the stored settings.
            WindowRig w(root.path());
            QVERIFY(w.show());
            w.window->actionNamed("F&olders")->trigger(); // F7: folded away
            QVERIFY(!w.window->dock(0)->isVisible());
            QCOMPARE(w.window->foldButton(0)->text(), QStringLiteral("\u25B8"));
            // Differs from the 1440 by 900 of a first start, so the size found after the restart
            // cannot be the default.
            w.window->resize(1300, 820);
            QVERIFY(w.window->close());
        }
        QVERIFY(appSettings()->contains("dockState"));
        WindowRig w(root.path());
        QVERIFY(w.show());
        QCOMPARE(w.window->size(), QSize(1300, 820));
        QVERIFY(!w.window->dock(0)->isVisible());
        QVERIFY(w.window->dock(1)->isVisible());
        // The menu marks must agree with the restored docks: the folded one unchecked, the develop
        // one still checked.
        QVERIFY(!w.window->actionNamed("F&olders")->isChecked());
        QVERIFY(w.window->actionNamed("&Develop Panel")->isChecked());
    }

    void pagesAndStates()
    {
        MainWindow &w = window();
        // Two states are told apart here: some actions are hidden altogether, others stay in view
        // but disabled.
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
        QVERIFY(!w.returnKey()->isEnabled());
        QVERIFY(!w.cropEscapeKey()->isEnabled());
    }

    void titlesAndUndoText()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("frame 07.NEF"));
        QCOMPARE(w.windowTitle(), QStringLiteral("frame 07.NEF \u2014 Halvex"));
        Recipe r = rig->doc().currentLook().recipe;
        r.exposureEV += 0.5;
        rig->rig->commitEdit(r);
        QVERIFY(rig->rig->idle());
        const QString label = QString::fromStdString(rig->rig->lastLabel());
        QCOMPARE(label, QStringLiteral("Exposure"));
        // The action is looked up by its full text, so the entry must already carry the name of
        // the last step.
        QCOMPARE(w.actionNamed("&Undo Exposure")->isEnabled(), true);
        QVERIFY(w.actionNamed("&Export…")->isEnabled());
        QVERIFY(w.actionNamed("C&rop")->isEnabled());
        // Cropping is set on the document, not through the menu, so the check mark shows that the
        // window follows the document.
        rig->doc().setCropping(true);
        QVERIFY(w.actionNamed("C&rop")->isChecked());
        QVERIFY(w.cropEscapeKey()->isEnabled());
        // Emits the shortcut's signal directly; this covers what Escape does, not how the key
        // press gets there.
        w.cropEscapeKey()->activated();
        QVERIFY(!rig->doc().croppingNow());
    }

    void threeDroppedFilesOpenTheFirst()
    {
        QStringList seen;
        // The observer is static and holds a reference to the local list, so it is taken off again
        // before the list goes out of scope.
        MainWindow::setOpenObserver([&](const QString &path) { seen.append(path); });
        MainWindow &w = window();
        const QString a = rig->rig->picture("drop-a.NEF"), b = rig->rig->picture("drop-b.NEF"),
                      c = rig->rig->picture("drop-c.NEF");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        MainWindow::setOpenObserver({});
        // One entry for three files: the second and third are not even asked for. The load itself
        // ends later, hence the wait that follows.
        QCOMPARE(seen, QStringList({a}));
        QVERIFY(QTest::qWaitFor([&] { return rig->doc().currentFile() == a; }, 5000));
        // Text is refused when the drag enters.
        QMimeData text;
        text.setText("not a file");
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Cleared beforehand, so the flag can be set at the end only if something accepted the
        // event.
        refused.setAccepted(false);
        QApplication::sendEvent(&w, &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A picture whose edits file the reader cuts says so in the window, with
    // where the whole file is kept: in an amber note over the canvas, and on
    // the grid page's notice.
    void cutEditsFileIsNamedInTheWindow()
    {
        MainWindow &w = window();
        const QString picture = rig->rig->picture("Dusty.NEF");
        QJsonArray gradients;
        // 70 gradients against a limit of 64 leave 6 over, the numbers the note must give.
        for (int i = 0; i < 70; ++i)
            gradients.append(QJsonObject{{"points", QJsonArray{QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.9}}}});
        // The edits file lies beside the picture under its full name plus ".halvex", and must be
        // complete on disk before the picture is opened.
        QFile edits(picture + ".halvex");
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write(
            QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"exposureGradients", gradients}}}}).toJson());
        edits.close();
        auto *canvas = w.findChild<Canvas *>();
        QVERIFY(canvas);
        // Counts amber pixels in the lowest 120 rows, looking at every second column; each match
        // adds 1 to the sum.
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
        // A picture without an edits file gives the baseline of 0, so amber counted later comes
        // from the note and not from the picture or the canvas.
        QVERIFY(rig->rig->open("Trip.NEF"));
        QTest::qWait(100);
        QCOMPARE(amberAtTheFoot(), 0);

        QVERIFY(rig->rig->open("Dusty.NEF"));
        const QString line = picture +
                             ".halvex holds more than the editor makes (6 of 70 exposure gradients "
                             "(more than 64)): the rest is left out, and before a save over it the "
                             "whole file is kept as " +
                             picture + ".halvex (uncut).bak";
        QCOMPARE(rig->doc().editsNote(), line);
        QTRY_VERIFY(amberAtTheFoot() > 500);
        w.setGrid(true);
        auto *notice = w.findChild<QLabel *>("pageNotice");
        QVERIFY(notice);
        // Going to another picture empties the note first, so the text found on the grid page must
        // come from opening the cut one anew.
        rig->doc().open(rig->rig->picture("Trip.NEF"));
        QTRY_VERIFY(rig->doc().editsNote().isEmpty());
        rig->doc().open(picture);
        QTRY_VERIFY(notice->isVisible() && notice->text() == line);
        w.setGrid(false);
    }

    void hdrPanelAtStart()
    {
        // The variable is set only while the window is being built and removed before the first
        // check, so a failure here cannot pass it on to later tests.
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
        // Done is scrolled into view before the grab, since its colour is read from the picture of
        // the window.
        panel->findChild<QScrollArea *>()->ensureWidgetVisible(panel->done);
        const QImage shot = w.grab().toImage();
        // A point 24 pixels in from the panel's right and top edges. It is mapped to the window
        // and used as a pixel position in the shot, which takes a device pixel ratio of 1.
        const QPoint empty = panel->mapTo(&w, QPoint(panel->width() - 24, 24));
        const QColor behind = shot.pixelColor(empty);
        QVERIFY2(behind.red() <= 42 && behind.green() <= 42, qPrintable(behind.name()));
        // Near the left edge at half height, to read the button's fill and not its label.
        const QPoint doneEdge = panel->done->mapTo(&w, QPoint(5, panel->done->height() / 2));
        const QColor doneColor = shot.pixelColor(doneEdge);
        QVERIFY2(qAbs(doneColor.red() - theme::accentColor().red()) < 12 &&
                     qAbs(doneColor.green() - theme::accentColor().green()) < 12,
                 qPrintable(doneColor.name()));

        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_Escape);
        // The panel must be gone from the canvas's children; hiding it would not be enough.
        QTRY_VERIFY(!w.canvasWidget()->findChild<HdrPanel *>());

        // Shown as a new merge opens (the window's order): it stays once that picture is in.
        const QString merged = rig->rig->picture("merged-2.dng");
        rig->doc().open(merged);
        // Shown while the load is still under way, so the arrival of this picture must not close
        // it.
        w.showHdrPanel();
        QVERIFY(rig->rig->idle());
        QCOMPARE(rig->doc().currentFile(), merged);
        QTRY_COMPARE(w.canvasWidget()->findChildren<HdrPanel *>().size(), 1);
        // A second count after a pause catches a panel that closes late or is added twice.
        QTest::qWait(100);
        QCOMPARE(w.canvasWidget()->findChildren<HdrPanel *>().size(), 1);
        QVERIFY(rig->rig->open("unrelated.NEF"));
        QTRY_VERIFY(!w.canvasWidget()->findChild<HdrPanel *>());
    }

    // Qt Test calls this after a failed test too, so the shared window is dealt with either way.
    void cleanup() { endCase(); }
};

// Supplies main() with an application object and runs the private slots in the order they are
// declared.
QTEST_MAIN(MainWindowOpeningTest)
#include "tst_mainwindow_opening.moc"
