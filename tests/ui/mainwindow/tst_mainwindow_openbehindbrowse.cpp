// The main window offscreen on the scripted engine: the picture open in Edit
// while Browse is shown over it. Sync Settings onto it says that Undo reaches
// it, Browse and the strip show its new look (and its look again after
// Undo), and a tile made current by a Ctrl-click comes to Browse on a click.

#include "WindowCase.h"

#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "recipe/EditsFile.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/StripView.h"

#include <QContextMenuEvent>

class MainWindowOpenBehindBrowseTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    void syncOntoThePictureOpenInEdit()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        QStringList files;
        for (const char *name : {"a-open.jpg", "b-shown.jpg", "c-taker.jpg"}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::blue);
            files.append(dir.filePath(name));
            QVERIFY(image.save(files.last(), "JPEG"));
        }
        const QString &open = files[0], &shown = files[1], &taker = files[2];
        Look given;
        given.recipe.exposureEV = 1.67; // renders at red 166
        saveEdits(shown, given);
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 3);
        QVERIFY(rig->rig->openAndSettle(open));
        rig->rig->edit([](Recipe &r) { r.exposureEV = 0.72; }); // red 128
        QVERIFY(rig->rig->idle());
        QVERIFY(rig->doc().saveEdits(false));
        QTRY_VERIFY(thumbs::isEditedLargeThumbnailCurrent(open));

        const auto red = [](const QImage &image) {
            return image.isNull() ? -1 : image.pixelColor(image.width() / 2, image.height() / 2).red();
        };
        auto *browse = w.findChild<BrowseView *>();
        StripView *view = strip->stripView();
        const auto tile = [&](const QString &file) {
            return view->visualRect(view->model()->index(int(strip->shownPaths().indexOf(file)), 0)).center();
        };
        const auto click = [&](const QString &file, Qt::KeyboardModifiers keys = {}) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, tile(file));
        };
        // Browse holds the open picture's look as it was: Browse starts on it.
        w.setBrowsing(true, false);
        QTRY_COMPARE(strip->browsedPicture(), open);
        QTRY_COMPARE(red(browse->shownImage()) / 10, 12);

        click(shown);
        QTRY_COMPARE(strip->browsedPicture(), shown);
        click(taker, Qt::ControlModifier);
        click(open, Qt::ControlModifier);
        QTRY_COMPARE(strip->selectedPaths().size(), 3);
        QCOMPARE(strip->browsedPicture(), shown);
        const std::size_t steps = rig->rig->steps();
        chooseInNextMenu(QStringLiteral("Sync Settings to 2 Pictures"));
        const auto question = answerNextBox("Yes");
        QContextMenuEvent event(QContextMenuEvent::Mouse, tile(open),
                                view->viewport()->mapToGlobal(tile(open)));
        QApplication::sendEvent(view->viewport(), &event);
        QTRY_VERIFY(question->seen);
        QCOMPARE(
            question->text,
            QStringLiteral("Put this picture's settings on the 2 other pictures chosen? Each keeps its own "
                           "crop, masks and gradients; its other settings are replaced (Undo reaches only "
                           "a-open.jpg, the picture open in Edit)."));
        QTRY_COMPARE(rig->rig->steps(), steps + 1);
        QCOMPARE(rig->rig->recipe().exposureEV, 1.67);

        // A plain click on the tile the Ctrl-click made current brings it to Browse.
        click(open);
        QTRY_COMPARE(strip->browsedPicture(), open);
        QCOMPARE(browse->currentPath(), open);
        // Its new look, in Browse, its tile and its edited thumbnails on disk;
        // never its old look kept as the new one.
        QTRY_COMPARE(red(browse->shownImage()), 166);
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(open)), 166);
        QTRY_VERIFY(thumbs::isEditedLargeThumbnailCurrent(open));
        QTRY_COMPARE(red(QImage(thumbs::editedLargeThumbnailPath(open), "jpeg")) / 10, 16);
        QTRY_COMPARE(red(QImage(thumbs::editedThumbnailPath(open), "jpeg")) / 10, 16);
        QTest::qWait(300);
        QCOMPARE(red(browse->shownImage()), 166);

        // Undo reaches it, and Browse follows.
        w.actionNamed("&Undo Sync Settings")->trigger();
        QCOMPARE(rig->rig->recipe().exposureEV, 0.72);
        QTRY_COMPARE(red(browse->shownImage()), 128);
        QTRY_COMPARE(red(strip->model()->cachedThumbnail(open)), 128);

        // Onto the open picture alone, the question says Undo takes it back.
        click(shown);
        QTRY_COMPARE(strip->browsedPicture(), shown);
        click(open, Qt::ControlModifier);
        QTRY_COMPARE(strip->selectedPaths().size(), 2);
        chooseInNextMenu(QStringLiteral("Sync Settings to 1 Picture"));
        const auto again = answerNextBox("No");
        QContextMenuEvent second(QContextMenuEvent::Mouse, tile(open),
                                 view->viewport()->mapToGlobal(tile(open)));
        QApplication::sendEvent(view->viewport(), &second);
        QTRY_VERIFY(again->seen);
        QVERIFY2(
            again->text.endsWith(
                "its other settings are replaced (it is the picture open in Edit: Undo takes them back)."),
            qPrintable(again->text));
        QCOMPARE(rig->rig->recipe().exposureEV, 0.72);
        w.setBrowsing(false, false);
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowOpenBehindBrowseTest)
#include "tst_mainwindow_openbehindbrowse.moc"
