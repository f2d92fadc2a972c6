// The window on a picture whose edits file holds more snapshots than the
// reader keeps (205 of at most 200): the note over the canvas and the grid
// page's notice name the cut with its count, as the reader's line does, once;
// opening the Snapshots menu lists the 200 kept and says nothing more; the
// first save keeps the whole file and writes the 200.
// A save on quitting that folds undo steps under the history's cap says so
// over the picture when the next window opens it, once.

#include "../../document/IsolatedFolders.h"
#include "../../document/StreamCapture.h"
#include "WindowRig.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "ui/canvas/Canvas.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

class MainWindowEditsCutsTest : public QObject {
    Q_OBJECT
    QTemporaryDir root;

    static QMenu *snapshotsMenu(MainWindow &w)
    {
        for (QAction *top : w.menuBar()->actions())
            if (top->menu() && top->text() == QStringLiteral("&Edit"))
                for (QAction *a : top->menu()->actions())
                    if (a->menu() && a->text() == QStringLiteral("S&napshots"))
                        return a->menu();
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        isolateFolders(root.path());
    }
    void init() { forgetWindowSettings(); }

    void snapshotListPastItsBoundsIsNamedOnce()
    {
        WindowRig w(root.path());
        QVERIFY(w.show());
        const QString picture = w.rig->picture("Many.NEF");
        const QString edits = picture + ".halvex";
        QJsonArray snapshots;
        for (int i = 0; i < 205; ++i)
            snapshots.append(QJsonObject{{"name", QStringLiteral("Shot %1").arg(i)},
                                         {"recipe", QJsonObject{{"exposureEV", i / 1000.0}}}});
        const QByteArray whole =
            QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"exposureEV", 0.5}}}, {"snapshots", snapshots}})
                .toJson(QJsonDocument::Compact);
        QFile file(edits);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(whole) == whole.size());
        file.close();

        const QString line =
            edits +
            " holds more than the editor makes (5 of 205 snapshots (more than 200)): the rest "
            "is left out, and before a save over it the whole file is kept as " +
            edits + " (uncut).bak";
        StreamCapture err(2);
        QVERIFY(w.rig->open("Many.NEF"));
        QCOMPARE(w.doc().editsNote(), line);
        auto *canvas = w.window->findChild<Canvas *>();
        QVERIFY(canvas);
        // The note shows in amber at the foot of the canvas.
        QTRY_VERIFY([canvas] {
            const QImage shot = canvas->grab().toImage();
            int amber = 0;
            for (int y = shot.height() - 120; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); x += 2) {
                    const QColor c = shot.pixelColor(x, y);
                    amber += c.red() > 150 && c.green() > 80 && c.green() < 150 && c.blue() < 60;
                }
            return amber > 500;
        }());

        QMenu *menu = snapshotsMenu(*w.window);
        QVERIFY(menu);
        for (int i = 0; i < 2; ++i) {
            emit menu->aboutToShow();
            QTest::qWait(0);
        }
        QStringList listed;
        for (QAction *a : menu->actions())
            if (a->text().startsWith("Shot "))
                listed << a->text();
        QCOMPARE(listed.size(), 200);
        QCOMPARE(listed.last(), QString("Shot 199"));
        QVERIFY(menu->actions().first()->text().contains("delete one first"));
        const QByteArray said = err.text();
        QVERIFY2(said.count(line.toUtf8()) == 1, said.constData());

        // The grid page names it too.
        w.window->setGrid(true);
        auto *notice = w.window->findChild<QLabel *>("pageNotice");
        QVERIFY(notice);
        w.doc().open(w.rig->picture("Other.NEF"));
        QTRY_VERIFY(w.doc().editsNote().isEmpty());
        w.doc().open(picture);
        QTRY_VERIFY(notice->isVisible() && notice->text() == line);
        w.window->setGrid(false);
        QTRY_COMPARE(w.doc().currentFile(), picture);

        // The first save keeps the file whole and writes what the reader kept.
        Recipe r = w.doc().currentLook().recipe;
        r.exposureEV = 1;
        w.doc().setRecipe(r);
        QVERIFY(w.doc().saveEdits(false));
        QFile kept(edits + " (uncut).bak");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), whole);
        QCOMPARE(readJsonFile(edits).value("snapshots").toArray().size(), 200);
        QVERIFY(editsCutsLine(picture).isEmpty());
    }

    void foldedUndoStepsOnQuitShowWhenThePictureNextOpens()
    {
        const QString line = QStringLiteral("Folded.NEF: 2 of 3 undo steps are folded into the start of its "
                                            "saved history, which holds at most 512 KiB");
        QString picture;
        {
            WindowRig w(root.path());
            QVERIFY(w.show());
            picture = w.rig->picture("Folded.NEF");
            Look big;
            // Texts each within what the reader takes, together over the cap.
            for (qsizetype bytes = 0; bytes <= historyCapBytes; bytes += 30000)
                big.recipe.panelsOff.push_back(std::string(30000, 'x'));
            saveEdits(picture, big);
            QVERIFY(w.rig->open("Folded.NEF"));
            for (int i = 1; i <= 3; ++i) {
                Recipe r = w.doc().currentLook().recipe;
                r.exposureEV = i / 4.0;
                w.doc().setRecipe(r);
                QTRY_COMPARE(w.doc().editHistory().undoList().size(), std::size_t(i));
            }
            QVERIFY(w.doc().editsNote().isEmpty());
            QVERIFY(w.window->close());
            QCOMPARE(loadEditsWithHistory(picture)->steps.size(), std::size_t(1));
        }
        WindowRig w(root.path());
        QVERIFY(w.show());
        w.doc().open(picture);
        QTRY_COMPARE(w.doc().currentFile(), picture);
        QCOMPARE(w.doc().editsNote(), line);
        // Shown once: the next opening says nothing more.
        w.doc().open(w.rig->picture("Other.NEF"));
        QTRY_VERIFY(w.doc().editsNote().isEmpty());
        w.doc().open(picture);
        QTRY_COMPARE(w.doc().currentFile(), picture);
        QVERIFY(w.doc().editsNote().isEmpty());
    }
};

QTEST_MAIN(MainWindowEditsCutsTest)
#include "tst_mainwindow_editscuts.moc"
