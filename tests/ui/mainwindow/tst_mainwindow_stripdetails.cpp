// The main window offscreen on the scripted engine: what the strip and the
// folders say as pictures change outside the program or are renamed: a
// collection counts the pictures still there, a RAW stacked with its camera
// JPEG is renamed with it, the metadata form reads a sidecar changed
// meanwhile, and the status line's cut note is whole in its tooltip.

#include "WindowCase.h"

#include "library/collections/Store.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FolderPanel.h"
#include "ui/library/MetadataForm.h"
#include "ui/library/StatusLine.h"
#include "ui/library/StripView.h"

#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

class MainWindowStripDetailsTest : public WindowCase {
    Q_OBJECT
private slots:
    void initTestCase() { startCase(); }
    void init() { forgetWindowSettings(); }

    // A picture of a collection moved away outside the program: the
    // collection's count in the folders panel says what the strip lists.
    void collectionCountsThePicturesStillThere()
    {
        MainWindow &w = window();
        QTemporaryDir dir, away;
        QStringList files;
        for (const char *name : {"one.jpg", "two.jpg", "three.jpg"}) {
            QImage image(32, 24, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            files.append(dir.filePath(name));
            QVERIFY(image.save(files.last(), "JPEG"));
        }
        const QString id = collections::add(QStringLiteral("Keepers"), 1, QString());
        QCOMPARE(collections::addFiles(id, files), 3);
        QVERIFY(collections::save());
        QVERIFY(QFile::rename(files[1], away.filePath("two.jpg")));
        auto *panel = w.findChild<FolderPanel *>();
        QVERIFY(panel);
        Filmstrip *strip = w.filmstripWidget();
        strip->showCollection(id);
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        QTreeWidget *tree = panel->collectionsTreeWidget();
        QStringList shown;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            shown.append(tree->topLevelItem(i)->text(0));
        QVERIFY2(shown.contains(QStringLiteral("Keepers  (2)")), qPrintable(shown.join('|')));
        collections::remove(id);
        collections::save();
    }

    // With stacks on, a RAW shown with its camera JPEG under it is renamed
    // with it: the dialog shows both rows and both files take the new name.
    void stackedPairIsRenamedWhole()
    {
        MainWindow &w = window();
        QTemporaryDir dir;
        const QString raw = makePictureFile(QDir(dir.path()), "IMG_7.NEF");
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString jpeg = dir.filePath("IMG_7.JPG");
        QVERIFY(image.save(jpeg, "JPEG"));
        const QString other = makePictureFile(QDir(dir.path()), "other.NEF");
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QToolButton *stacks = nullptr;
        for (QToolButton *b : strip->findChildren<QToolButton *>())
            if (b->isCheckable() && b->text() == QStringLiteral("Stacks"))
                stacks = b;
        QVERIFY(stacks);
        if (!stacks->isChecked())
            stacks->click();
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        QVERIFY(rig->rig->openAndSettle(other));
        QStringList rows;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
                edit->setText(QStringLiteral("Trip {name}"));
            auto *table = dialog->findChild<QTableWidget *>("renamePreview");
            for (int i = 0; table && i < table->rowCount(); ++i)
                rows.append(table->item(i, 0)->text() + " > " + table->item(i, 1)->text());
            dialog->accept();
        });
        strip->renameFiles({raw});
        QCOMPARE(rows, (QStringList{"IMG_7.NEF > Trip IMG_7.NEF", "IMG_7.JPG > Trip IMG_7.JPG"}));
        QVERIFY(QFileInfo::exists(dir.filePath("Trip IMG_7.NEF")));
        QVERIFY(QFileInfo::exists(dir.filePath("Trip IMG_7.JPG")));
        QVERIFY(!QFileInfo::exists(jpeg));
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        if (stacks->isChecked())
            stacks->click();
    }

    // In Browse, a picture's sidecar changed by another program while
    // another picture was shown: clicked back, the form shows what it says now.
    void metadataFormReadsAChangedSidecar()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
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
        const auto writeTitle = [](const QString &picture, const QString &title) {
            QFile xmp(picture + ".xmp");
            if (!xmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            xmp.write(
                QStringLiteral("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                               "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt>"
                               "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>")
                    .arg(title)
                    .toUtf8());
            return true;
        };
        QVERIFY(writeTitle(jpegs[0], "Before"));
        Filmstrip *strip = w.filmstripWidget();
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 2);
        w.setBrowsing(true, false);
        auto *browse = w.findChild<BrowseView *>();
        browse->setInfoShown(true);
        StripView *view = strip->stripView();
        const auto click = [&](const QString &file) {
            const QModelIndex tile = view->model()->index(int(strip->shownPaths().indexOf(file)), 0);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(tile).center());
        };
        auto *title = qobject_cast<QLineEdit *>(browse->metadataForm()->editorFor("title"));
        QVERIFY(title);
        click(jpegs[0]);
        QTRY_COMPARE(strip->browsedPicture(), jpegs[0]);
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("Before"), 20000);
        click(jpegs[1]);
        QTRY_COMPARE(strip->browsedPicture(), jpegs[1]);
        QTRY_COMPARE(title->text(), QString());
        QTest::qWait(1100); // a later time on the sidecar
        QVERIFY(writeTitle(jpegs[0], "After"));
        click(jpegs[0]);
        QTRY_COMPARE(strip->browsedPicture(), jpegs[0]);
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("After"), 20000);
        w.setBrowsing(false, false);
    }

    // A note of the status line cut for room goes whole rather than as a
    // letter or two, and the line's tooltip holds it.
    void cutStatusNoteIsWholeInTheTooltip()
    {
        MainWindow &w = window();
        Filmstrip *strip = w.filmstripWidget();
        QTemporaryDir dir;
        makePictureFile(QDir(dir.path()), "one.NEF");
        strip->setFolder(dir.path());
        QTRY_COMPARE(strip->shownPaths().size(), 1);
        auto *line = strip->findChild<StatusLine *>();
        QVERIFY(line);
        const QString hint = QStringLiteral("“f/abc” reads as no aperture");
        strip->showSearchHint(hint);
        for (const int width : {2000, 200, 120}) {
            line->setFixedWidth(width);
            QTest::qWait(0);
            const QString text = line->text();
            const qsizetype dot = text.lastIndexOf(QChar(0x00B7));
            const QString last = dot < 0 ? text : text.mid(dot + 1).trimmed();
            QVERIFY2(text.contains(hint) || !text.contains(QChar(0x2026)) || last.size() >= 8,
                     qPrintable(QStringLiteral("%1: %2").arg(width).arg(text)));
            if (!text.contains(hint))
                QVERIFY2(line->toolTip().contains(hint), qPrintable(line->toolTip()));
        }
        strip->showSearchHint(QString());
    }

    void cleanup() { endCase(); }
};

QTEST_MAIN(MainWindowStripDetailsTest)
#include "tst_mainwindow_stripdetails.moc"
