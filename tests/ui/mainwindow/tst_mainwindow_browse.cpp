// The main window offscreen on the scripted engine: the folder tree, the
// filmstrip and Browse: Sync Settings, tiles that keep to their pictures,
// the strip's header and menus, rating keys, metadata saves and deleting
// to the Trash.

#include "WindowCase.h"

#include "../StripHeader.h"
#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "library/MetadataSaveJobs.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "recipe/EditsFile.h"
#include "ui/canvas/Canvas.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FolderPanel.h"
#include "ui/library/StripView.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTreeView>

class MainWindowBrowseTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // A folder appearing beside the one under the pointer, and going again,
    // leaves that folder under the pointer; the click opens it.
    void folderTreeHoldsTheRowUnderThePointer()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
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
        QTRY_COMPARE(model->rowCount(model->index(tree.path())), 60);
        // The panel scrolls the folder it shows into the middle of the tree.
        const auto shown = [&](const QString &folder) {
            return view->viewport()->rect().contains(view->visualRect(model->index(folder)).center());
        };
        // (The model sorts its rows after it lists them: the folder may show
        // unscrolled for a moment, until the panel follows it down.)
        QTRY_VERIFY(shown(target) && view->verticalScrollBar()->value() > 0);

        // The user opens a folder, then points at the next one.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model->index(target)).center());
        const QString next = QDir(tree.path()).filePath("shoot 41");
        QVERIFY(shown(next));
        const QPoint at = view->visualRect(model->index(next)).center();
        // The pointer comes into the tree and rests there (offscreen, the
        // window system's moves reach no widget: the tree gets them as the
        // window would hand them on).
        QWidget *rows = view->viewport();
        QEnterEvent enter(at, rows->mapTo(w.window.get(), at), rows->mapToGlobal(at));
        QApplication::sendEvent(rows, &enter);
        QMouseEvent move(QEvent::MouseMove, at, rows->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(rows, &move);
        QCOMPARE(model->filePath(view->indexAt(at)), next);
        const auto rowsNow = [&] { return model->rowCount(model->index(tree.path())); };
        QVERIFY(QDir(tree.path()).mkdir("shoot 05"));
        QTRY_COMPARE(rowsNow(), 61);
        QTest::qWait(300); // the panel's follow timer has had its turn
        QCOMPARE(model->filePath(view->indexAt(at)), next);
        QVERIFY(QDir(tree.path()).rmdir("shoot 05"));
        QTRY_COMPARE(rowsNow(), 60);
        QTest::qWait(300);
        QCOMPARE(model->filePath(view->indexAt(at)), next);

        QSignalSpy chosen(panel, &FolderPanel::folderChosen);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), next);
    }

    // The filmstrip's Sync Settings counts the pictures that take the
    // settings, the open one not among them, and its question says the same.
    void syncSettingsCountsTheOtherPictures()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString first = makePictureFile(QDir(dir.path()), "first.NEF");
        const QString second = makePictureFile(QDir(dir.path()), "second.NEF");
        makePictureFile(QDir(dir.path()), "third.NEF");
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QVERIFY(rig->rig->openAndSettle(first));
        strip->setCurrent(first);
        StripView *view = strip->stripView();
        const QRect tile =
            view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(second)), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, tile.center());
        QTRY_COMPARE(strip->selectedPaths().size(), 2);

        QStringList entries;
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
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            menu->close();
        });
        timer->start(10);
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
        const QString &open = files[0], &shown = files[1], &taker = files[2], &left = files[3];
        const auto lookWith = [](double ev) {
            Look l;
            l.recipe.exposureEV = ev;
            return l;
        };
        const auto savedEv = [](const QString &file) {
            const std::optional<Look> l = loadEdits(file);
            return l ? l->recipe.exposureEV : -99.0;
        };
        saveEdits(shown, lookWith(1.67));
        saveEdits(taker, lookWith(-1.0));
        // The taker's old look, kept as its edited thumbnails (green).
        QImage old(64, 48, QImage::Format_RGB32);
        old.fill(Qt::green);
        QTest::qWait(50);
        QVERIFY(old.save(thumbs::editedThumbnailPath(taker), "JPEG"));
        QVERIFY(old.save(thumbs::editedLargeThumbnailPath(taker), "JPEG"));

        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 4);
        QVERIFY(rig->rig->openAndSettle(open));
        rig->rig->edit([](Recipe &r) { r.exposureEV = 0.72; });
        QVERIFY(rig->rig->idle());
        const std::size_t stepsBefore = rig->rig->steps();
        const auto green = [](const QImage &image) {
            return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2).green() > 200;
        };
        QTRY_VERIFY(green(strip->model()->cachedThumbnail(taker)));

        w.setBrowsing(true, false);
        StripView *view = strip->stripView();
        const auto tile = [&](const QString &file) {
            return view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(file)), 0)).center();
        };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile(shown));
        QTRY_COMPARE(strip->browsedPicture(), shown);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, tile(taker));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, tile(open));
        QTRY_COMPARE(strip->selectedPaths().size(), 3);

        chooseInNextMenu(QStringLiteral("Sync Settings to 2 Pictures"));
        const auto question = answerNextBox("Yes");
        QContextMenuEvent event(QContextMenuEvent::Mouse, tile(taker),
                                view->viewport()->mapToGlobal(tile(taker)));
        QApplication::sendEvent(view->viewport(), &event);
        QTRY_VERIFY(question->seen);
        QVERIFY2(question->text.startsWith(
                     QStringLiteral("Put this picture's settings on the 2 other pictures chosen?")),
                 qPrintable(question->text));
        QTRY_COMPARE(savedEv(taker), 1.67);

        QCOMPARE(savedEv(shown), 1.67);
        QCOMPARE(savedEv(left), -99.0);
        QCOMPARE(strip->browsedPicture(), shown);
        // The open picture took them as a step of its own, and saved it.
        QCOMPARE(rig->doc().currentFile(), open);
        QCOMPARE(rig->rig->recipe().exposureEV, 1.67);
        QCOMPARE(savedEv(open), 1.67);
        QCOMPARE(rig->rig->steps(), stepsBefore + 1);
        QCOMPARE(rig->rig->lastLabel(), std::string("Sync Settings"));
        // The taker's new look (+1.67 EV renders at red 166), rendered
        // without opening it, replaces its old one in the strip, on disk
        // and in Browse.
        QVERIFY(strip->model()->isEdited(taker));
        const auto red = [](const QImage &image) {
            return image.isNull() ? -1 : image.pixelColor(image.width() / 2, image.height() / 2).red();
        };
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(taker)), 166);
        QTRY_VERIFY(thumbs::isEditedLargeThumbnailCurrent(taker));
        QTRY_COMPARE(red(QImage(thumbs::editedLargeThumbnailPath(taker), "jpeg")) / 10, 16);
        QTRY_COMPARE(red(QImage(thumbs::editedThumbnailPath(taker), "jpeg")) / 10, 16);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile(taker));
        QTRY_COMPARE(strip->browsedPicture(), taker);
        auto *browse = w.findChild<BrowseView *>();
        QTRY_COMPARE(red(browse->shownImage()) / 10, 16);
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(open)), 166);
        w.setBrowsing(false, false);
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
        QVERIFY(w.doc().saveEdits(false));
        QTest::qWait(600);
        const QImage cTile = strip->model()->cachedThumbnail(c);
        const bool cLargeWritten = QFileInfo::exists(thumbs::editedLargeThumbnailPath(c));
        w.rig->script->holdRenders = false;
        w.rig->script->renderGate.release(8);
        QVERIFY(w.rig->idle());
        QVERIFY2(red(cTile) != 100, "C's tile took B's render");
        QVERIFY(!cLargeWritten);
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(c)), 60);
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
        const auto isBlue = [](const QImage &image) {
            const QColor c =
                image.isNull() ? QColor(Qt::black) : image.pixelColor(image.width() / 2, image.height() / 2);
            return c.blue() > 200 && c.red() < 60;
        };
        Filmstrip *strip = w.window->filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QVERIFY(w.rig->openAndSettle(reused));
        w.rig->edit([](Recipe &r) { r.exposureEV = 3.0; }); // renders at red 220
        QVERIFY(w.rig->idle());
        QVERIFY(w.rig->openAndSettle(other));
        QTRY_VERIFY(strip->model()->isEdited(reused));
        QTRY_COMPARE(strip->model()->cachedThumbnail(reused).pixelColor(3, 2).red(), 220);

        QVERIFY(QFile::remove(reused));
        QVERIFY(QFile::remove(editsFilePath(reused)));
        QVERIFY(QFile::copy(plain, reused));
        strip->setFolder(elsewhere.path());
        QTRY_COMPARE(strip->shownPaths().size(), 1);
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QTRY_VERIFY(!strip->model()->isEdited(reused));
        QTRY_VERIFY(isBlue(strip->model()->cachedThumbnail(reused)));

        w.window->setBrowsing(true, false);
        StripView *view = strip->stripView();
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, {},
            view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(reused)), 0)).center());
        QTRY_COMPARE(strip->browsedPicture(), reused);
        auto *browse = w.window->findChild<BrowseView *>();
        QTRY_VERIFY(isBlue(browse->shownImage()));
        w.window->setBrowsing(false, false);

        QVERIFY(w.rig->openAndSettle(reused));
        QCOMPARE(w.rig->recipe().exposureEV, 0.0);
    }

    // The first start's strip, between the folders and the develop panel,
    // keeps every header control whole: what does not fit is in the more menu.
    void filmstripHeaderAtFirstStart()
    {
        MainWindow &w = window();
        QCOMPARE(w.size(), QSize(1440, 900));
        const Filmstrip &strip = *w.filmstripWidget();
        QVERIFY2(strip.width() < 900, qPrintable(QString::number(strip.width())));
        const QWidget *header = stripheader::bar(strip);
        QVERIFY2(stripheader::fault(header).isEmpty(), qPrintable(stripheader::fault(header)));
        const int folded = stripheader::foldedButtons(strip);
        QVERIFY(folded >= 0);
        QCOMPARE(strip.headerFit()->moreButton()->isVisible(), folded > 0);
        QCOMPARE(stripheader::moreEntries(strip).size(), folded);
    }

    void floatingFilmstripGrows()
    {
        MainWindow &w = window();
        QDockWidget *strip = w.dock(2);
        strip->setFloating(true);
        strip->resize(900, 200);
        QTest::qWait(0);
        emit strip->topLevelChanged(true);
        QVERIFY(QTest::qWaitFor([&] { return strip->size() == QSize(960, 680); }, 2000));
        w.actionNamed("Put &Panels Back")->trigger();
        QVERIFY(!strip->isFloating());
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
        const QStringList sidecars{picture + ".xmp", folder + "gone.xmp"};
        const QString other = folder + "gone.jpg.xmp";
        for (const QString &file : sidecars + QStringList{other}) {
            QFile xmp(file);
            QVERIFY(xmp.open(QIODevice::WriteOnly));
            xmp.write("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        }
        QStringList asked;
        w.deleteAnswer = [&](const QString &question) {
            asked.append(question);
            return true;
        };
        w.deletePictures({picture});
        QCOMPARE(asked, QStringList({"Are you sure you want to delete gone.NEF?",
                                     "Are you positive? gone.NEF will be moved to the Recycle Bin."}));
        QVERIFY(!QFileInfo::exists(picture));
        const QDir trash(QDir(root.path()).filePath("data/Trash"));
        QVERIFY(QFileInfo::exists(trash.filePath("files/gone.NEF")));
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
        QCOMPARE(asked.size(), 3);
        QVERIFY(asked.last().endsWith(":\nstays.NEF"));
    }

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
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.canvasWidget()->setFocus();
        QTest::keyClick(w.canvasWidget(), Qt::Key_4);
        QTRY_COMPARE_WITH_TIMEOUT(w.filmstripWidget()->ratingLabelOf(path).rating, 4, 20000);
        // From a develop panel control too, and a label key.
        w.inspectorWidget()->setFocus();
        QTest::keyClick(w.inspectorWidget(), Qt::Key_8);
        QTRY_COMPARE_WITH_TIMEOUT(w.filmstripWidget()->ratingLabelOf(path).label, QStringLiteral("Green"),
                                  20000);
        QTest::keyClick(w.canvasWidget(), Qt::Key_X);
        QTRY_COMPARE_WITH_TIMEOUT(w.filmstripWidget()->ratingLabelOf(path).rating, -1, 20000);
        // A line edit keeps the digits it is typed.
        auto *typed = new QLineEdit(w.inspectorWidget());
        typed->show();
        typed->setFocus();
        QTest::keyClick(typed, Qt::Key_5);
        QCOMPARE(typed->text(), QStringLiteral("5"));
        delete typed;
        w.setGrid(true);
        for (QShortcut *key : w.findChildren<QShortcut *>())
            if (key->key() == QKeySequence(Qt::Key_5))
                QVERIFY(!key->isEnabled());
        w.setGrid(false);
        QTest::qWait(300);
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
        metadata::setExifToolForTesting(QStringLiteral("/bin/true"), 1000);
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
        const auto restore = qScopeGuard([] {
            metadata::setMetadataWriterForTesting({});
            metadata::setExifToolForTesting(QString(), 0);
        });
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        QVERIFY(rig->rig->openAndSettle(changed));
        strip->stripView()->selectAll();

        QStringList boxes;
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
            boxes.append(QStringList{box->windowTitle(), QString::number(box->icon()), box->text(),
                                     box->informativeText(), buttons.join(','),
                                     box->parentWidget() == &w ? "over the window" : "elsewhere"}
                             .join(" | "));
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
        QCOMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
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
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->visualRect(tile).center());
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, view->visualRect(tile).center());
        QTest::qWait(400);
        QCOMPARE(rig->doc().currentFile(), first);
        QCOMPARE(strip->selectedPaths(), QStringList{first});
        QCOMPARE(strip->targets(second), QStringList{second});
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
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("no-bus")));
        StripView *view = strip->stripView();
        const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
        for (const auto &[entry, shown] :
             {std::pair{QStringLiteral("Show in Explorer"), picture},
              std::pair{QStringLiteral("Open Folder in Explorer"), dir.path()}}) {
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
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QStringLiteral("Open in Explorer"));
        QCOMPARE(seen->text, "No file manager could be started to show " + dir.path() + ".");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }

    // Stored value to interval, counted in seconds: 0 re-reads on activation, 4 and beyond never.
    void ratingsSchedule()
    {
        qputenv("HALVEX_TEST_RATINGS_SECONDS", "1");
        for (const auto &[stored, intervalMs] :
             {std::pair{0, 0}, {1, 5000}, {2, 10000}, {3, 30000}, {4, 0}, {7, 0}}) {
            appSettings()->setValue("ratingsRefresh", stored);
            window().applyRatingsRefresh();
            QCOMPARE(window().ratingsIntervalMs(), intervalMs);
        }
        qunsetenv("HALVEX_TEST_RATINGS_SECONDS");
        window().applyRatingsRefresh();
        QCOMPARE(window().ratingsIntervalMs(), 0);
        appSettings()->setValue("ratingsRefresh", 3);
        window().applyRatingsRefresh();
        QCOMPARE(window().ratingsIntervalMs(), 30 * 60000);
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowBrowseTest)
#include "tst_mainwindow_browse.moc"
