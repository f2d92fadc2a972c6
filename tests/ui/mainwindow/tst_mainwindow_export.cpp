// The main window offscreen on the scripted engine: File › Export and the
// export of several pictures, their target names, notices on the grid,
// Super Scale without its model and the Picture on White geometry.

#include "WindowCase.h"

#include "ai/ModelCatalog.h"
#include "io/ExportNaming.h"
#include "ui/canvas/Canvas.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/mainwindow/ExportTargets.h"
#include "ui/mainwindow/OnWhiteGeometry.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

class MainWindowExportTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // A name made with the film leaves out the bracketed note of the film's
    // name: Pan 400's "black and white" as much as "modelled".
    void exportNameLeavesOutTheFilmsNote()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Pan.NEF"));
        rig->doc().setNoFilm(false);
        rig->doc().setFilm("bw_pan_400");
        QVERIFY(rig->rig->idle());
        QTemporaryDir out;
        w.exportDialogRunner = [&](ExportDialog &dialog) {
            dialog.exportTo->setCurrentIndex(1);
            dialog.folder->setText(out.path());
            dialog.naming->setCurrentIndex(0); // the original name and the film
            return int(QDialog::Accepted);
        };
        w.actionNamed("&Export…")->trigger();
        const QRegularExpression named(QStringLiteral("^export Pan\\.NEF to Pan_Pan400\\.\\w+$"));
        QVERIFY2(QTest::qWaitFor([&] { return rig->rig->script->calls().indexOf(named) >= 0; }, 5000),
                 qPrintable(rig->rig->script->calls().join('|')));
    }

    void singleExportTargets()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        const auto touch = [&](const char *name) {
            QFile f(d.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch("Trip.jpg");
        const auto never = [](const QString &) -> std::optional<bool> { return std::nullopt; };
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 1, never),
                 d.filePath("Trip-2.jpg"));
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 2, never),
                 d.filePath("Trip.jpg"));
        QVERIFY(!exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 0, never));
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("Trip.NEF"), 0,
                                              [](const QString &) -> std::optional<bool> { return false; }),
                 d.filePath("Trip-2.jpg"));
        // Its own source is never replaced, whatever the policy, in any case of letters.
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("TRIP.JPG"), 2, never),
                 d.filePath("Trip-2.jpg"));
        touch("Trip-2.jpg");
        QCOMPARE(*exporttargets::singleTarget(d.filePath("Trip.jpg"), d.filePath("x.NEF"), 1, never),
                 d.filePath("Trip-3.jpg"));
    }

    void batchExportTargets()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        const QStringList sources{"/a/IMG_1.NEF", "/b/IMG_1.NEF"};
        QStringList targets;
        for (int i = 0; i < 2; ++i)
            targets.append(exporttargets::batchTarget(d.filePath("IMG_1.jpg"), 0, targets, sources));
        QCOMPARE(targets, QStringList({d.filePath("IMG_1.jpg"), d.filePath("IMG_1-2.jpg")}));
        // Overwriting still numbers a target that is one of the batch's sources.
        QFile source(d.filePath("pic.jpg"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QCOMPARE(exporttargets::batchTarget(d.filePath("pic.jpg"), 2, {}, {d.filePath("PIC.JPG")}),
                 d.filePath("pic-2.jpg"));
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
        QSignalSpy finished(&rig->doc(), &Document::batchFinished);
        w.exportPictures(files);
        auto *notice = w.findChild<QLabel *>("pageNotice");
        QVERIFY(notice);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith("Export"), qPrintable(notice->text()));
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
        QVERIFY2(rig->doc().error().contains("not all the same size"), qPrintable(rig->doc().error()));
        QMutexLocker lock(&rig->rig->script->lock);
        rig->rig->script->writerFailure.clear();
    }

    // File > Export… on the open picture: the dialog's choices, a numbered
    // name beside an existing file, the folder remembered, the format kept.
    void exportOfTheOpenPicture()
    {
        MainWindow &w = window();
        QVERIFY(rig->rig->open("Trip.NEF"));
        QTemporaryDir out;
        QFile existing(QDir(out.path()).filePath("Trip.jpg"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        int asked = 0;
        w.exportDialogRunner = [&](ExportDialog &dialog) {
            ++asked;
            dialog.exportTo->setCurrentIndex(1);
            dialog.folder->setText(out.path());
            dialog.naming->setCurrentIndex(1); // the original name
            dialog.format->setCurrentIndex(dialog.format->findData(1));
            dialog.existing->setCurrentIndex(1); // add a number
            return int(QDialog::Accepted);
        };
        w.actionNamed("&Export…")->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(QTest::qWaitFor(
            [&] { return rig->rig->script->calls().contains("export Trip.NEF to Trip-2.jpg"); }, 5000));
        QCOMPARE(appSettings()->value("exportFolder").toString(), out.path());
        QCOMPARE(w.exportFormatChoice()->currentText(), QStringLiteral("JPEG"));
        // A list of one picture is no batch.
        w.exportPictures({rig->doc().currentFile()});
        QCOMPARE(asked, 1);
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
        QTRY_VERIFY(scale->isEnabled());
        const QString models = aitools::modelsFolderForDownloads();
        QDir(models).removeRecursively();

        const std::shared_ptr<std::vector<SeenBox>> boxes = answerBoxes({"Show AI Models Folder", "OK"});
        {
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
        QVERIFY(QFileInfo(models).isDir());
        QVERIFY(!rig->doc().jobRunningNow());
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
        const auto writeBytes = [&](const QString &name, qint64 size) {
            QFile file(models.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
        };
        QVERIFY(writeBytes("upscale-realplksr/model_x2.onnx", 1234));
        QVERIFY(writeBytes("upscale-realplksr/config.json", 1459));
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

    void pictureOnWhite()
    {
        const QRectF r = onwhite::pictureRect(QSizeF(1920, 1080), QSizeF(6000, 4000));
        QCOMPARE(r.x(), 279.6);
        QCOMPARE(r.y(), 86.4);
        QCOMPARE(r.width(), 1360.8);
        QCOMPARE(r.height(), 907.2);
        // A tall picture touches top and bottom, with even white beside it.
        const QRectF tall = onwhite::pictureRect(QSizeF(1920, 1080), QSizeF(1000, 3000));
        QCOMPARE(tall.top(), 86.4);
        QCOMPARE(tall.bottom(), 1080 - 86.4);
        QCOMPARE(tall.left(), 1920 - tall.right());
        // With nothing open the grab is plain white at the window's size.
        MainWindow &w = window();
        const QImage white = w.grabOnWhite();
        QCOMPARE(white.size(), w.size());
        QCOMPARE(white.pixelColor(white.width() / 2, white.height() / 2), QColor(Qt::white));
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowExportTest)
#include "tst_mainwindow_export.moc"
