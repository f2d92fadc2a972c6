// The filmstrip hosted in a plain window: header texts and clamped settings,
// listing order with subfolders, a collection shown through a rename and its
// undo, stepping and removal, the open debounce,
// wheel scrolling, rating keys through ExifTool, and tiles painted at the
// screen's device pixel ratio (run again under xvfb at ratios 1 and 2).

#include "../StripHeader.h"
#include "library/IsolatedFolders.h"

#include "library/MetadataSaveJobs.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailModel.h"
#include "library/collections/Store.h"
#include "platform/AppSettings.h"
#include "ui/Theme.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/LoadingMark.h"
#include "ui/library/StatusLine.h"
#include "ui/library/StripStepping.h"
#include "ui/library/StripView.h"
#include "ui/library/TileDelegate.h"
#include "ui/library/TilePainting.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <unistd.h>

namespace {

// Makes missing parent folders first, so a test can name a file several levels deep. The file
// stays empty and can't be decoded as a picture, which is enough where a test looks at names,
// order and status. A failed QVERIFY returns from this helper alone: the failure is recorded, but
// the calling test runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Writes a real 64 x 48 picture, for tests that need more than a name, such as those that have
// ExifTool write into the file. As in touch, a failed save ends this helper and not the test that
// called it.
void writeJpeg(const QString &path, QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "JPEG"));
}

// Keeps the order of the paths, so comparing the result checks the sorting as well as the
// contents. It also takes the random temporary folder out of the expected lists: root + "/2/a.jpg"
// becomes "2/a.jpg".
QStringList names(const QStringList &paths, const QString &folder)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QDir(folder).relativeFilePath(path));
    return out;
}

// The strip in a plain top-level window, as the main window docks it.
struct Host {
    // The window is a member by value and owns the strip through its layout, so a Host going out
    // of scope destroys both. Nothing may delete strip separately or use it after that.
    QWidget window;
    Filmstrip *strip;
    Host()
    {
        // The strip takes up its stored settings here, so a test that wants a particular tile size
        // or order must write it to appSettings() before it declares its Host.
        strip = new Filmstrip;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(strip);
        // Scrolling tests depend on this width: 30 or 40 tiles have to overflow it. Header tests
        // resize the window afterwards.
        window.resize(900, 200);
        window.show();
    }
};

// Opens the strip's fifth picture and widens the selection to the third up
// to the seventh, which it returns.
QStringList openFifthChoosingFive(Filmstrip *strip, const QStringList &paths)
{
    // The current picture is set before the selection is widened. The Select flag adds rows
    // without clearing, so row 4 stays current and selected while rows 2 to 6 join it.
    strip->setCurrent(paths[4]);
    // Rows and list positions must agree: paths has to be in the shown order and at least seven
    // long, and the model must already hold those rows.
    strip->stripView()->selectionModel()->select(
        QItemSelection(strip->model()->index(2), strip->model()->index(6)), QItemSelectionModel::Select);
    // Five entries from position 2 are positions 2, 3, 4, 5 and 6, the same rows as selected
    // above.
    return paths.mid(2, 5);
}

// Reads the tags back from the file itself, independently of what the strip remembers. With -j the
// tool prints an array holding one object per file, hence at(0); with -n a rating comes as a plain
// number. If the tool gives no output the object is empty and its Rating reads as 0, which matches
// neither the 3 nor the -1 the tests expect.
QJsonObject exiftoolRead(const QString &path)
{
    QProcess tool;
    tool.start("exiftool", {"-j", "-n", path});
    tool.waitForFinished(60000);
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
}

// Compares each channel on its own, with the tolerance included: at 12, a red of 40 matches 28 to
// 52. Alpha is ignored.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel of the logical rectangle is within tolerance of colour.
bool holdsColour(const QImage &image, const QRectF &logical, qreal ratio, QColor colour, int tolerance)
{
    // Goes from logical units to device pixels, then outward to whole pixels, so a partly covered
    // edge pixel is searched too. A rectangle from x 3.5, 4 wide, at ratio 1 spans 3.5 to 7.5 and
    // searches pixels 3 to 7. QRect's bottom() and right() are the last pixels inside, hence the
    // <= in the loops; pixels beyond the image are skipped.
    const QRect pixels = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.rect().contains(x, y) && near(image.pixelColor(x, y), colour, tolerance))
                return true;
    return false;
}

} // namespace

// Qt Test runs the private slots as tests in the order they stand here; a slot ending in _data
// supplies the rows for the slot of the same name. The two helpers at the end are in a plain
// private section, so they aren't taken for tests.
class FilmstripTest : public QObject {
    Q_OBJECT
    IsolatedFolders m_folders;

private slots:
    // Qt Test calls this before each test and before each row of a data table. Without it a
    // filter, tile size or subfolder choice stored by one test would be picked up by the next
    // Host, and checks of the default texts would depend on the order of the tests.
    void init()
    {
        for (const char *key : {"filmstripKind", "filmstripOrder", "filmstripStars", "filmstripLabel",
                                "gridTile", "filmstripSubfolders", "filmstripStacks"})
            appSettings()->remove(key);
    }

    // Choose Folder asks in a folder dialog titled for pictures, starting in
    // the Pictures folder while none is shown, and opens the first picture.
    void chooseFolderAsksAndOpens()
    {
        // b.jpg is made before a.jpg, so opening a.jpg at the end shows that the first picture in
        // sorted order is meant, not the first one created.
        QTemporaryDir dir;
        touch(dir.filePath("b.jpg"));
        touch(dir.filePath("a.jpg"));
        Host host;
        QSignalSpy opened(host.strip, &Filmstrip::openRequested);
        QString seen;
        QTimer answer;
        // The click below doesn't return until the folder dialog closes, so the dialog has to be
        // answered from a timer running inside its event loop. The first tick that finds the
        // dialog records it and fills it in; later ticks dismiss whatever is still open, which
        // makes a refused folder fail the comparison instead of blocking the run.
        connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // An empty seen means the dialog hasn't been answered yet, so the typing happens once.
            // The dialog variable stays in scope in the else branches, where the last one uses it.
            if (auto *dialog = qobject_cast<QFileDialog *>(modal); dialog && seen.isEmpty()) {
                // The start folder, whether or not it exists yet.
                seen = dialog->windowTitle() + " | " + dialog->selectedFiles().value(0);
                // Typed into the name box, as a user would.
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(dir.path());
                // Queued, so this handler returns before accept runs. If accept raised a message
                // box from inside the handler, the timer couldn't fire again to dismiss it.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // The text of a message box is added to seen, so an unexpected complaint shows up
                // in the failed comparison below.
                seen += " | " + box->text();
                box->reject();
            } else if (dialog) {
                dialog->reject(); // refused what was chosen: never hang
            }
        });
        answer.start(20);
        QToolButton *choose = nullptr;
        // The button is found by its visible text, so a change of wording has to be made here too.
        for (QToolButton *b : host.strip->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("Choose Folder…"))
                choose = b;
        QVERIFY(choose);
        choose->click();
        answer.stop();
        // The start folder is expected even on a machine where it doesn't exist, so the comparison
        // uses the standard location's path and not what is on disk.
        QCOMPARE(seen,
                 "Choose a folder of pictures | " +
                     QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).absolutePath());
        QCOMPARE(host.strip->folder(), dir.path());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), dir.filePath("a.jpg"));
    }

    void headerTextsAndClampedSettings()
    {
        {
            // The inner scope destroys this strip before the table below writes its own stored
            // settings.
            Host host;
            // These are the defaults, which hold because init removed the stored values.
            QCOMPARE(host.strip->sortButtonText(), QString("Sort: Name ▾"));
            QCOMPARE(host.strip->ratingButtonText(), QString("Rating ▾"));
            QCOMPARE(host.strip->filtersButtonText(), QString("Filters"));
            QCOMPARE(host.strip->statusText(), QString("Choose a folder to see its pictures here"));
            QCOMPARE(host.strip->gridTileSize(), QSize(196, 172));
            // Five is the highest rating, so its text has no plus, while three stars below reads
            // "★★★+". "None" is a filter of its own, for pictures with no label.
            host.strip->setRatingFilter(5, "None");
            QCOMPARE(host.strip->ratingButtonText(), QString("★★★★★ · No label ▾"));
            // With no stars asked for, the word Rating stands in their place and the label is
            // still named.
            host.strip->setRatingFilter(0, "Purple");
            QCOMPARE(host.strip->ratingButtonText(), QString("Rating · Purple ▾"));
            host.strip->setRatingFilter(3, "Red");
            QCOMPARE(host.strip->ratingButtonText(), QString("★★★+ · Red ▾"));
            host.strip->setFilters(false, {"a", "b", "c"});
            QCOMPARE(host.strip->filtersButtonText(), QString("Filters (3)"));
            // The share is rounded, not cut off: 1 of 3 is 33.3 and shows 33%, 2 of 3 is 66.7 and
            // shows 67%. While reading runs, this text takes the place of the filter count.
            host.strip->showReadingProgress(1, 3);
            QCOMPARE(host.strip->filtersButtonText(), QString("Reading 33%"));
            host.strip->showReadingProgress(2, 3);
            QCOMPARE(host.strip->filtersButtonText(), QString("Reading 67%"));
            // A total of zero ends the progress display, and the button goes back to the count of
            // the three filters set above.
            host.strip->showReadingProgress(0, 0);
            QCOMPARE(host.strip->filtersButtonText(), QString("Filters (3)"));
        }
        // Stored values out of range are clamped as they are read.
        const struct {
            // Each row gives a stored order and tile width, then the expected text and size. Order
            // 9 falls back to the last choice and -1 to the first; widths 500 and 100 are held to
            // 420 and 120. The heights fit 7/8 of the width, rounded: 420 gives 367.5 and so 368,
            // 196 gives 171.5 and so 172, 120 gives 105.
            int order, tile;
            QString sort;
            QSize size;
        } table[] = {{9, 500, "Sort: Label ▾", {420, 368}},
                     {-1, 100, "Sort: Name ▾", {120, 105}},
                     {4, 196, "Sort: Newest first ▾", {196, 172}}};
        for (const auto &row : table) {
            // Stored before the Host below is built, since the strip under test has to find them
            // there.
            appSettings()->setValue("filmstripOrder", row.order);
            appSettings()->setValue("gridTile", row.tile);
            Host host;
            QCOMPARE(host.strip->sortButtonText(), row.sort);
            QCOMPARE(host.strip->gridTileSize(), row.size);
        }
    }

    // The header at narrowing widths: the search box gives way first, then
    // the least used choices fold into the more menu, every control whole
    // on the bar or an entry of the menu; the hint shows only when whole.
    void headerFitsItsWidth_data()
    {
        // anyFolded tells whether at least one button is expected in the more menu at that width.
        // The exact number isn't fixed, so adding a button to the header needn't change the table.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("anyFolded");
        QTest::newRow("wide") << 1500 << false;
        QTest::newRow("the window's strip at 1440") << 772 << true;
        QTest::newRow("narrow") << 560 << true;
        QTest::newRow("narrowest") << 320 << true;
    }
    void headerFitsItsWidth()
    {
        QFETCH(int, width);
        Host host;
        host.strip->setFilters(false, {"a", "b"}); // a longer Filters text
        host.window.resize(width, 200);
        // The strip gets its new width through the layout, which may need events to run. The call
        // to processEvents after it lets the header finish arranging itself before it is measured.
        QTRY_COMPARE(host.strip->width(), width);
        QApplication::processEvents();
        const QWidget *header = stripheader::bar(*host.strip);
        QVERIFY2(stripheader::fault(header).isEmpty(), qPrintable(stripheader::fault(header)));
        const int folded = stripheader::foldedButtons(*host.strip);
        // A negative result fails here, before it could pass for "nothing folded" in the
        // comparison below.
        QVERIFY(folded >= 0);
        QTEST(folded > 0, "anyFolded");
        QCOMPARE(host.strip->headerFit()->moreButton()->isVisible(), folded > 0);
        const QStringList entries = stripheader::moreEntries(*host.strip);
        // Each folded button must have its one entry in the menu: fewer would leave a choice out
        // of reach, more would offer one twice.
        QCOMPARE(entries.size(), folded);
        // A folded choice works as its button does.
        if (entries.contains("Subfolders")) {
            // Triggers the entry as a click would. Subfolders are on by default and init removed
            // the setting, so false can be read back only if the action stored it; the fallback of
            // true makes a dead entry fail.
            for (QAction *action : host.strip->headerFit()->moreButton()->menu()->actions())
                if (action->text() == QLatin1String("Subfolders"))
                    action->trigger();
            QCOMPARE(appSettings()->value("filmstripSubfolders", true).toBool(), false);
        }
    }

    // The status line in the header's width: the count stays whole and the
    // folder keeps its end, never cut to its first segment.
    void statusFitsItsWidth_data()
    {
        // placeShown tells whether the folder is expected beside the count at that width. At 320
        // the count stands alone.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("placeShown");
        QTest::newRow("the window's strip at 1440") << 772 << true;
        QTest::newRow("narrow") << 560 << true;
        QTest::newRow("narrowest") << 320 << false;
    }
    void statusFitsItsWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, placeShown);
        QTemporaryDir dir;
        // Long enough to need shortening in the narrower rows, with a short last segment, pics,
        // that must survive it.
        const QString folder = dir.path() + "/a rather long folder name/holiday 2026/pics";
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            touch(folder + "/" + name);
        Host host;
        // With subfolders off, the status has no note about looking in subfolders, so it ends with
        // the count.
        host.strip->setSubfolders(false);
        host.strip->setFolder(folder);
        // A current picture turns the count from "3 pictures" into "1 of 3".
        host.strip->setCurrent(folder + "/a.jpg");
        host.window.resize(width, 200);
        QTRY_COMPARE(host.strip->width(), width);
        QApplication::processEvents();
        const QWidget *header = stripheader::bar(*host.strip);
        QVERIFY2(stripheader::fault(header).isEmpty(), qPrintable(stripheader::fault(header)));

        // statusText() is the whole text whatever the width; shownStatusText() below is what the
        // label has room for.
        QVERIFY(host.strip->statusText().endsWith("/pics   ·   1 of 3"));
        const QString shown = host.strip->shownStatusText();
        const QLabel *line = host.strip->statusLine();
        // Measured with the label's own font against the room inside its margins, so text that the
        // label would cut off fails here.
        QVERIFY2(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width(),
                 qPrintable(QString("\"%1\" in %2 px").arg(shown).arg(line->contentsRect().width())));
        QVERIFY2(shown.endsWith(placeShown ? "/pics   ·   1 of 3" : "1 of 3"), qPrintable(shown));
        // The tail "/pics   ·   1 of 3" is 18 characters, so a text of more than 20 that also
        // starts like the path has kept something of both ends.
        if (placeShown)
            QVERIFY2(shown.startsWith(dir.path().left(4)) && shown.size() > 20, qPrintable(shown));
    }

    // Fitting gives way in order: the note first, then the place's middle,
    // then the place; the count stays whole.
    void statusLineGivesWayInOrder()
    {
        // Works on the fitting function alone, without a strip. The widths are taken from the font
        // in use and not written as pixels, so the test holds on machines with other fonts.
        const QFontMetrics metrics(theme::smallFont());
        const statusline::Parts parts{"/home/someone/Pictures/2026/pics", "   ·   4 of 12",
                                      "   ·   in a deep/subfolder"};
        // The two widths that mark the steps: place with count, and count alone. The count's width
        // includes its leading separator.
        const int placeAndCount = metrics.horizontalAdvance(parts.place + parts.count);
        const int countWidth = metrics.horizontalAdvance(parts.count);
        QCOMPARE(statusline::fitted(parts, metrics, 4000), parts.whole());

        // Two pixels more than place and count need leaves no room for a readable note, yet the
        // place must not be shortened while the note can still give way.
        const QString lessNote = statusline::fitted(parts, metrics, placeAndCount + 2);
        QVERIFY2(lessNote.startsWith(parts.place + parts.count), qPrintable(lessNote));
        QVERIFY(lessNote.size() < parts.whole().size());

        // Twenty pixels too few for the place takes out its middle: the start /home and the end
        // pics stay, with an ellipsis (U+2026) between them.
        const QString shortPlace = statusline::fitted(parts, metrics, placeAndCount - 20);
        QVERIFY2(shortPlace.startsWith("/home") && shortPlace.endsWith("pics" + parts.count) &&
                     shortPlace.contains(QChar(0x2026)),
                 qPrintable(shortPlace));

        // With no room for the place, the separator goes too, so the text is "4 of 12" without the
        // leading dot.
        QCOMPARE(statusline::fitted(parts, metrics, countWidth), QString("4 of 12"));
        // The least width lies strictly between the two: more than the bare count, less than the
        // unshortened place and count.
        const int least = statusline::leastWidth(parts, metrics);
        QVERIFY(least > countWidth && least < placeAndCount);
        // The hint of an empty strip elides on the right.
        const statusline::Parts empty{{}, {}, "Choose a folder to see its pictures here"};
        QVERIFY(statusline::fitted(empty, metrics, 80).startsWith("Choose"));
    }

    void gridTileSteps()
    {
        // 410 is within ten pixels of the upper limit of 420, so a single step has to be cut
        // short.
        appSettings()->setValue("gridTile", 410);
        Host host;
        host.strip->stepGridTile(1);
        QCOMPARE(host.strip->gridTileSize(), QSize(420, 368));
        // A second step at the limit leaves the width at 420, and 420 is what gets stored, not a
        // larger number that would need clamping on the next start.
        host.strip->stepGridTile(1);
        QCOMPARE(appSettings()->value("gridTile").toInt(), 420);
        // Twenty steps down in one call stop at the lower limit of 120 wide, which is 105 high.
        host.strip->stepGridTile(-20);
        QCOMPARE(host.strip->gridTileSize(), QSize(120, 105));
    }

    // Numbers count by value and case is ignored: IMG_2, img_3, IMG_10, where plain text order
    // would put IMG_10 first. The root's own pictures precede those of subfolders, folder 2
    // precedes folder 10, and .hidden is left out.
    void listsInNaturalOrderWithSubfoldersAfter()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const char *name :
             {"IMG_10.jpg", "img_3.jpg", "IMG_2.jpg", "10/b.jpg", "2/a.jpg", ".hidden/c.jpg"})
            touch(root + "/" + name);
        QDir().mkpath(root + "/loop");
        // A link back to the root, inside the tree being walked. Following it would list the same
        // pictures again under loop/back, so the expected list would not match.
        QFile::link(root, root + "/loop/back");
        Host host;
        QSignalSpy announced(host.strip, &Filmstrip::folderChanged);
        host.strip->setFolder(root);
        // The root's own pictures are listed and announced before setFolder returns; the
        // subfolders follow later from the event loop, hence the waits further down.
        QCOMPARE(announced.size(), 1);
        QCOMPARE(names(host.strip->shownPaths(), root),
                 QStringList({"IMG_2.jpg", "img_3.jpg", "IMG_10.jpg"}));
        QVERIFY(host.strip->statusText().endsWith("   ·   3 pictures   ·   looking in subfolders…"));
        QTRY_VERIFY(!host.strip->subfoldersPending());
        QTRY_COMPARE(names(host.strip->shownPaths(), root),
                     QStringList({"IMG_2.jpg", "img_3.jpg", "IMG_10.jpg", "2/a.jpg", "10/b.jpg"}));
        QCOMPARE(appSettings()->value("filmstripFolder").toString(), root);

        // Open a subfolder picture: the status names its place.
        host.strip->setCurrent(root + "/2/a.jpg");
        // 2/a.jpg is the fourth of the five rows. Its folder is given relative to the root, and
        // opening it doesn't make that subfolder the strip's folder, as the next check shows.
        QVERIFY2(host.strip->statusText().endsWith("   ·   4 of 5   ·   in 2"),
                 qPrintable(host.strip->statusText()));
        QCOMPARE(host.strip->folder(), root);
    }

    // Names are shown as they are, never read as markup.
    // 4,500 subfolder pictures go into the strip in pieces: the order is the
    // whole listing's, and the current picture and a wider selection made
    // before they arrive stay as they were.
    void subfoldersArriveInPiecesKeepingTheChoice()
    {
        // expected is built in the order the strip should show: 30 pictures in the root, then s1,
        // s2 and s10 with 1,500 each, 4,530 in all. s10 after s2 checks number order on the
        // folders, p2 before p10 on the files.
        QTemporaryDir dir;
        const QString root = dir.path();
        QStringList expected;
        for (int i = 1; i <= 30; ++i)
            expected.append(QString("%1/a%2.jpg").arg(root).arg(i));
        for (const char *sub : {"s1", "s2", "s10"})
            for (int i = 1; i <= 1500; ++i)
                expected.append(QString("%1/%2/p%3.jpg").arg(root, sub).arg(i));
        for (const QString &path : expected)
            touch(path);
        Host host;
        Filmstrip *strip = host.strip;
        strip->setFolder(root);
        // No events have run yet, so just the root's 30 pictures are there, and the choice is made
        // among them.
        QCOMPARE(strip->shownPaths(), expected.mid(0, 30));
        const QStringList chosen = openFifthChoosingFive(strip, expected);
        QCOMPARE(strip->selectedPaths(), chosen);

        // Confirms that the subfolders were still to come when the choice was made; otherwise the
        // checks below would say nothing about pieces arriving.
        QVERIFY(strip->subfoldersPending());
        QTRY_VERIFY_WITH_TIMEOUT(!strip->subfoldersPending(), 20000);
        QCOMPARE(strip->shownPaths().size(), expected.size());
        QCOMPARE(strip->shownPaths(), expected);
        // Both the path and the view's row are checked: a5.jpg is the fifth root picture, row 4,
        // and rows added after it must not move it.
        QCOMPARE(strip->currentPath(), root + "/a5.jpg");
        QCOMPARE(strip->stripView()->currentIndex().row(), 4);
        QCOMPARE(strip->selectedPaths(), chosen);
        // The facts pass that follows leaves the list and the choice alone.
        QTRY_COMPARE_WITH_TIMEOUT(strip->facts().size(), expected.size(), 20000);
        QCOMPARE(strip->shownPaths(), expected);
        QCOMPARE(strip->selectedPaths(), chosen);
        // The current picture's place is now counted against the whole list, so 5 of 30 has become
        // 5 of 4530.
        QVERIFY(strip->statusText().endsWith("   ·   5 of 4530"));
    }

    // With a filter on, the pass over the whole listing adds the subfolders'
    // matches after the shown ones: the current picture, the selection and
    // the scroll stay as they were.
    void subfoldersArriveUnderAFilterKeepingTheChoice()
    {
        // Each folder holds as many b pictures as a pictures. The filter keeps the a ones, which
        // alone go into expected, so a listing that skipped the filter would be twice as long.
        QTemporaryDir dir;
        const QString root = dir.path();
        QStringList expected;
        for (int i = 1; i <= 30; ++i) {
            expected.append(QString("%1/a%2.jpg").arg(root).arg(i));
            touch(QString("%1/b%2.jpg").arg(root).arg(i));
        }
        for (const char *sub : {"s1", "s2"})
            for (int i = 1; i <= 300; ++i) {
                expected.append(QString("%1/%2/a%3.jpg").arg(root, sub).arg(i));
                touch(QString("%1/%2/b%3.jpg").arg(root, sub).arg(i));
            }
        for (const QString &path : expected)
            touch(path);
        Host host;
        Filmstrip *strip = host.strip;
        // Subfolders are off and the filter is set before the folder opens, so the first pass
        // covers the root alone and leaves 30 matches to choose from.
        strip->setSubfolders(false);
        strip->setFilters(false, {"name:a"});
        strip->setFolder(root);
        QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths(), expected.mid(0, 30), 20000);
        const QStringList chosen = openFifthChoosingFive(strip, expected);
        QCOMPARE(strip->selectedPaths(), chosen);
        QScrollBar *scroll = strip->stripView()->horizontalScrollBar();
        // Scrolled to the far end, because a reset to the start would go unnoticed if the position
        // were already 0; the check below makes sure it isn't. The 600 new matches raise the
        // maximum, but the value must stay put.
        scroll->setValue(scroll->maximum());
        const int scrolled = scroll->value();
        QVERIFY(scrolled > 0);

        strip->setSubfolders(true);
        QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths(), expected, 20000);
        // The full list may be in place before the pass has finished, so both flags are awaited; a
        // late step could still disturb the choice.
        QTRY_VERIFY(!strip->subfoldersPending() && !strip->filterPending());
        QCOMPARE(strip->currentPath(), root + "/a5.jpg");
        QCOMPARE(strip->stripView()->currentIndex().row(), 4);
        QCOMPARE(strip->selectedPaths(), chosen);
        QCOMPARE(scroll->value(), scrolled);
    }

    // A picture marked edited while a pass over the folder runs (its edits
    // file written by Sync Settings, say) keeps its mark when that pass,
    // which looked before the mark, lands.
    void editedMarkOutlivesAPassBegunBeforeIt()
    {
        QTemporaryDir dir;
        for (int i = 1; i <= 3; ++i)
            touch(QString("%1/a%2.jpg").arg(dir.path()).arg(i));
        const QString marked = dir.path() + "/a2.jpg";
        Host host;
        Filmstrip *strip = host.strip;
        strip->setFolder(dir.path());
        QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths().size(), 3, 20000);
        // Runs once for each of the two ways to mark a picture. The filter changes from name:a to
        // name:2 so that the second round starts a new pass; both filters let a2.jpg through.
        for (const bool unseen : {true, false}) {
            strip->setFilters(false, {unseen ? "name:a" : "name:2"});
            // The pass must still be running when the mark is made, or the case in question
            // wouldn't arise.
            QVERIFY(strip->filterPending());
            unseen ? strip->markEditedUnseen(marked) : strip->markEdited(marked);
            QTRY_VERIFY_WITH_TIMEOUT(!strip->filterPending(), 20000);
            QVERIFY(strip->model()->isEdited(marked));
        }
        // The filter left by the last round, name:2, matches a2.jpg alone.
        QCOMPARE(strip->shownPaths(), QStringList{marked});
    }

    void namesStayPlainText()
    {
        QTemporaryDir dir;
        // The slash in </b> divides this into two nested folders, "<b>bold<" and "b> & co". Joined
        // again in the status text they read as the whole markup, which is what the test looks
        // for.
        const QString folder = dir.path() + "/<b>bold</b> & co";
        touch(folder + "/a.jpg");
        Host host;
        host.strip->setSubfolders(false);
        host.strip->setFolder(folder);
        QVERIFY(host.strip->statusText().contains("<b>bold</b> & co"));
        // A QLabel left at its default format guesses from the text and could turn the name bold.
        // Each label that holds the name must therefore be set to plain text; labels without it
        // are passed over.
        for (QLabel *label : host.strip->findChildren<QLabel *>())
            if (label->text().contains("<b>"))
                QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void secondFolderWinsOverTheFirstsSubfolders()
    {
        QTemporaryDir a, b;
        // Forty folders with one picture each give the first walk some work, so it may still be
        // running when the second folder opens. Both %1 in the name take the same number:
        // /deep7/x7.jpg.
        for (int i = 0; i < 40; ++i)
            touch(a.path() + QString("/deep%1/x%1.jpg").arg(i));
        touch(b.path() + "/sub/only-b.jpg");
        Host host;
        host.strip->setFolder(a.path());
        // Follows at once, with no events in between, so any result of the first walk that comes
        // through the event loop arrives after the switch.
        host.strip->setFolder(b.path());
        QTRY_VERIFY(!host.strip->subfoldersPending());
        // Gives a late result from the first folder time to arrive; without the wait the check
        // could pass before the mistake it looks for happens.
        QTest::qWait(50);
        QCOMPARE(names(host.strip->listedFiles(), b.path()), QStringList({"sub/only-b.jpg"}));
    }

    void showsACollectionAndFollowsItsStore()
    {
        QTemporaryDir dir;
        touch(dir.path() + "/a.jpg");
        touch(dir.path() + "/b.jpg");
        const QString id = collections::add("Trip", 1, QString());
        // Added as b, gone, a: the strip is expected to keep the collection's own order and not
        // sort it, and to leave out gone.jpg, which doesn't exist on disk.
        collections::addFiles(id, {dir.path() + "/b.jpg", dir.path() + "/gone.jpg", dir.path() + "/a.jpg"});
        Host host;
        QSignalSpy changed(host.strip, &Filmstrip::collectionChanged);
        host.strip->showCollection(id);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(names(host.strip->shownFiles(), dir.path()), QStringList({"b.jpg", "a.jpg"}));
        QVERIFY(host.strip->statusText().startsWith("Collection: Trip"));
        // Removed in the store and not through the strip, which has to notice by itself. It then
        // announces a second change with an empty id and shows nothing.
        collections::remove(id);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(changed[1][0].toString(), QString());
        QVERIFY(host.strip->shownFiles().isEmpty());
    }

    // Rename… and Undo Last Rename from the picture menu of a collection
    // shown: the collection stays shown, with its pictures under their new
    // names and back, in the store too; the folder's other picture never
    // comes in.
    void renameInACollectionKeepsItShown()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            writeJpeg(dir.filePath(QString::fromLatin1(name)), Qt::gray);
        const QString id = collections::add("Lake trip", 1, QString());
        collections::addFiles(id, {dir.filePath("a.jpg"), dir.filePath("b.jpg")});
        Host host;
        // The folder is opened before the collection. If the rename made the strip fall back to
        // its folder, c.jpg would appear and the comparisons would fail.
        host.strip->setFolder(dir.path());
        host.strip->showCollection(id);
        QCOMPARE(names(host.strip->shownFiles(), dir.path()), QStringList({"a.jpg", "b.jpg"}));
        // {name} is replaced by the old name without its ending, so a.jpg becomes lake-a.jpg.
        appSettings()->setValue("library/renamePattern", "lake-{name}");
        StripView *view = host.strip->stripView();
        // The menu, and the dialog it leads to, are answered from timers, so both helpers have to
        // be started before showMenu opens anything. A null dialogButton means the entry isn't
        // expected to ask.
        const auto menuOnFirstTile = [&](const char *entry, const char *dialogButton) {
            chooseInNextMenu(QString::fromUtf8(entry));
            if (dialogButton)
                pressInNextDialog(QString::fromUtf8(dialogButton));
            host.strip->showMenu(view, view->visualRect(host.strip->model()->index(0)).center());
        };

        menuOnFirstTile("Rename…", "Rename");
        // lake-a.jpg keeps its place ahead of b.jpg, although sorting by name would put it second:
        // the collection's order is kept and only the name changes.
        QTRY_COMPARE(names(host.strip->shownFiles(), dir.path()), QStringList({"lake-a.jpg", "b.jpg"}));
        QVERIFY(host.strip->statusText().startsWith("Collection: Lake trip"));
        // Reads the collection from the store again, since a strip that updated just its own list
        // would leave the store pointing to a file that no longer exists.
        QCOMPARE(names(collections::find(id)->files, dir.path()), QStringList({"lake-a.jpg", "b.jpg"}));

        menuOnFirstTile("Undo Last Rename", nullptr);
        QTRY_COMPARE(names(host.strip->shownFiles(), dir.path()), QStringList({"a.jpg", "b.jpg"}));
        QVERIFY(host.strip->statusText().startsWith("Collection: Lake trip"));
        QCOMPARE(names(collections::find(id)->files, dir.path()), QStringList({"a.jpg", "b.jpg"}));
        // Leaves the store without this collection for the tests that follow.
        collections::remove(id);
    }

    void folderTimingLines()
    {
        QTemporaryDir dir, log;
        touch(dir.path() + "/a.jpg");
        Host host;
        host.strip->setSubfolders(false);
        const QString logPath = log.path() + "/stderr.txt";
        // Flushed before the switch, so text already waiting in the buffer goes to the old place
        // and doesn't add a line to the six counted below.
        std::fflush(stderr);
        // Keeps a second handle on the real stderr, which is put back after the measurement.
        const int saved = dup(2);
        QVERIFY(std::freopen(qPrintable(logPath), "w", stderr));
        // Set just around the one call under test, so the log holds the lines of a single
        // setFolder.
        qputenv("HALVEX_FOLDER_TIMING", "1");
        host.strip->setFolder(dir.path());
        qunsetenv("HALVEX_FOLDER_TIMING");
        // The last lines may still be in the buffer; restoring the descriptor first would send
        // them to the real stderr and leave the file short.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // One heading line, then one for each of the five phases.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], "  setFolder " + dir.path() + " (subfolders 0)");
        const QStringList phases{"setting", "listed", "sorted", "shown", "announced"};
        // The phase is padded on the right to 14 characters and followed by a space, so "listed"
        // is followed by nine spaces before the time. The time itself varies, so just its " ms"
        // ending is checked.
        for (int i = 0; i < phases.size(); ++i)
            QVERIFY2(lines[i + 1].startsWith(QString("  setFolder %1").arg(phases[i], -14) + " ") &&
                         lines[i + 1].endsWith(" ms"),
                     qPrintable(lines[i + 1]));
    }

    void steppingAndRemovalRules()
    {
        // stepTarget: (from, delta, count) -> row, -1 for no move.
        const int steps[][4] = {{0, 1, 5, 1},  {4, 1, 5, -1}, {0, -1, 5, -1}, {-1, -1, 5, 0},
                                {-1, 3, 5, 0}, {2, 10, 5, 4}, {1, 0, 5, -1},  {0, 1, 0, -1}};
        // From row 4 of 5 a step forward gives -1: there is no wrapping round. From 2 a step of 10
        // stops at the last row, 4. With no current row (-1) a forward step of any tested size
        // lands on row 0, and an empty strip gives no move.
        for (const auto &s : steps)
            QCOMPARE(strip::stepTarget(s[0], s[1], s[2]), s[3]);
        const QStringList shown{"/p/A", "/p/B", "/p/C", "/p/D", "/p/E"};
        // The choice after a removal is the picture following the last one removed: B and C leave,
        // D is next.
        QCOMPARE(strip::nextAfter(shown, {"/p/B", "/p/C"}), QString("/p/D"));
        // With nothing after the removed ones, the picture before the first of them is taken, here
        // C.
        QCOMPARE(strip::nextAfter(shown, {"/p/D", "/p/E"}), QString("/p/C"));
        // C also remains, but it lies between the removed ones, and the place after the last of
        // them wins.
        QCOMPARE(strip::nextAfter(shown, {"/p/B", "/p/D"}), QString("/p/E"));
        // Nothing follows E and nothing precedes A, so the answer is empty although B, C and D
        // remain. Callers have to cope with an empty result; a path that isn't shown gives one
        // too.
        QCOMPARE(strip::nextAfter(shown, {"/p/A", "/p/E"}), QString());
        QCOMPARE(strip::nextAfter(shown, {"/p/Z"}), QString());
        QVERIFY(strip::isInsideFolder("/p", "/p/sub/x.jpg"));
        QVERIFY(strip::isInsideFolder("/p", "/p"));
        QVERIFY(!strip::isInsideFolder("/p", "/q/x.jpg"));
        QVERIFY(!strip::isInsideFolder("/p/sub", "/p/x.jpg"));
    }

    void arrowsOpenOnlyWhereTheyStop()
    {
        QTemporaryDir dir;
        // Numbers are padded to two digits, p00 to p11, twelve pictures in all.
        for (int i = 0; i < 12; ++i)
            touch(dir.path() + QString("/p%1.jpg").arg(i, 2, 10, QChar('0')));
        Host host;
        host.strip->setSubfolders(false);
        host.strip->setFolder(dir.path());
        host.strip->setCurrent(host.strip->shownPaths()[0]);
        QSignalSpy opened(host.strip, &Filmstrip::openRequested);
        host.strip->stripView()->setFocus();
        // Ten presses 20 ms apart, each coming before the wait set off by the one before has run
        // out. Nothing opens on the way, and then row 10 opens once.
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(host.strip->stripView(), Qt::Key_Right);
            QTest::qWait(20);
        }
        QCOMPARE(opened.size(), 0);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), host.strip->shownPaths()[10]);
        // Waits on after the first opening, so a second one from an earlier press would be
        // counted.
        QTest::qWait(200);
        QCOMPARE(opened.size(), 1);
        // Shift and an arrow extend the selection and open nothing.
        QTest::keyClick(host.strip->stripView(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyRelease(host.strip->stripView(), Qt::Key_Shift);
        QTest::qWait(200);
        QCOMPARE(opened.size(), 1);
        // A step from the open picture waits for the debounce too.
        host.strip->step(1);
        QCOMPARE(opened.size(), 1);
        QTRY_COMPARE(opened.size(), 2);
        // The step is counted from the open picture, not from the arrow's place. Nothing in this
        // test answers openRequested with setCurrent, so row 0 is still the open one, and one step
        // leads to row 1.
        QCOMPARE(opened[1][0].toString(), host.strip->shownPaths()[1]);

        // A click opens at once; the open picture opens nothing.
        host.strip->setCurrent(host.strip->shownPaths()[10]);
        opened.clear();
        QAbstractItemView *view = host.strip->stripView();
        // The signal is emitted directly, so no mouse event moves the selection first. Row 10 was
        // just made current, so clicking it asks for nothing.
        emit view->clicked(host.strip->model()->index(10));
        QCOMPARE(opened.size(), 0);
        // Counted in the next line without waiting for events, which shows that a click skips the
        // debounce.
        emit view->clicked(host.strip->model()->index(3));
        QCOMPARE(opened.size(), 1);

        // Browse mode moves the browsed picture at once and opens nothing.
        opened.clear();
        QSignalSpy browsed(host.strip, &Filmstrip::browsedTo);
        host.strip->setBrowsing(true);
        // Entering browse mode announces the picture it starts from, the current one in row 10.
        // The step to row 11 and the jump to the start, row 0, bring the count to three.
        QCOMPARE(browsed.size(), 1);
        QCOMPARE(browsed[0][0].toString(), host.strip->shownPaths()[10]);
        host.strip->step(1);
        host.strip->stepToEnd(false);
        QCOMPARE(browsed.size(), 3);
        QCOMPARE(host.strip->browsedPath(), host.strip->shownPaths()[0]);
        QVERIFY(host.strip->statusText().endsWith("   ·   1 of 12"));

        // The browsed picture leaves: the next one takes its place.
        const QString second = host.strip->shownPaths()[1];
        // Row 0 is the browsed picture, so its removal must move browsing to what was row 1, and
        // announce it.
        host.strip->removeFiles({host.strip->shownPaths()[0]});
        QCOMPARE(host.strip->browsedPath(), second);
        QCOMPARE(browsed.last()[0].toString(), second);
        QCOMPARE(host.strip->shownPaths().size(), 11);
        // Long enough for a debounced opening to fire if removal or browsing had started one.
        QTest::qWait(200);
        QCOMPARE(opened.size(), 0);

        // Delete with nothing selected asks for the open picture alone.
        host.strip->setBrowsing(false);
        // The open picture may be part of the selection, so it is cleared to reach the case where
        // Delete has just the current picture to go by.
        host.strip->stripView()->selectionModel()->clearSelection();
        QSignalSpy deleted(host.strip, &Filmstrip::deleteRequested);
        QTest::keyClick(host.strip->stripView(), Qt::Key_Delete);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted[0][0].toStringList(), QStringList{host.strip->currentPath()});
    }

    void threeNotchesScroll540()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 40; ++i)
            touch(dir.path() + QString("/p%1.jpg").arg(i, 2, 10, QChar('0')));
        Host host;
        host.strip->setSubfolders(false);
        host.strip->setFolder(dir.path());
        QApplication::processEvents();
        StripView *view = host.strip->stripView();
        QScrollBar *bar = view->horizontalScrollBar();
        // Makes sure there is room for 540 and the 30 that follow; at a shorter maximum the bar
        // would stop early and the numbers would mean nothing.
        QVERIFY(bar->maximum() > 600);
        const QPointF at = view->viewport()->rect().center();
        for (int i = 0; i < 3; ++i) {
            // An angle of 120 is one notch of an ordinary wheel, and the empty pixel delta marks
            // the event as not coming from a touchpad. Three notches make 540, so each is worth
            // 180 pixels.
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            QTest::qWait(30);
        }
        // The target is ahead of the bar while the scrolling is still under way. Each notch has to
        // add to the target and not to the bar's present position, or notches 30 ms apart would
        // sum to less than 540.
        QCOMPARE(view->target(), 540.0);
        QTRY_COMPARE(bar->value(), 540);
        // A touchpad swipe moves at once.
        QWheelEvent swipe(at, view->viewport()->mapToGlobal(at), QPoint(-30, 0), QPoint(-30, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &swipe);
        // The swipe carries a pixel delta of 30, which moves the bar from 540 to 570. It is
        // compared without waiting, so an animated move would fail.
        QCOMPARE(bar->value(), 570);
    }

    // The two test switches: a search typed 2.5 s after start, and the
    // loading mark running as if 24 pictures were loading.
    void testSwitches()
    {
        QTemporaryDir dir;
        touch(dir.path() + "/match.jpg");
        touch(dir.path() + "/other.jpg");
        // Both variables are set before the strip is built. The search is cleared again right
        // after that, so the strip must have picked it up while being built.
        qputenv("HALVEX_TEST_SEARCH", "match");
        qputenv("HALVEX_TEST_STRIP_LOADING", "1");
        Host host;
        qunsetenv("HALVEX_TEST_SEARCH");
        host.strip->setSubfolders(false);
        host.strip->setFolder(dir.path());
        // Both pictures are there at first, since the search hasn't been typed yet.
        QCOMPARE(host.strip->shownPaths().size(), 2);
        QTRY_VERIFY(host.strip->loadingMark()->isVisible());
        QCOMPARE(host.strip->loadingMark()->text(), QString("Loading 24 pictures…"));
        // The loading switch stays set until here because it is consulted while the strip runs:
        // once it is gone, the mark has to disappear by itself.
        qunsetenv("HALVEX_TEST_STRIP_LOADING");
        // The search comes after 2.5 s, so the limit of 5 s leaves it as much time again.
        QTRY_COMPARE_WITH_TIMEOUT(host.strip->shownPaths(), QStringList{dir.path() + "/match.jpg"}, 5000);
        QTRY_VERIFY(!host.strip->loadingMark()->isVisible());
    }

    // A search the language cannot read runs as it reads it (a rating of
    // "abc" is 0, so every picture stays), and the strip says why.
    void unreadableSearchSaysSo()
    {
        QTemporaryDir dir;
        touch(dir.path() + "/one.jpg");
        touch(dir.path() + "/two.jpg");
        Host host;
        host.strip->setSubfolders(false);
        host.strip->setFolder(dir.path());
        QCOMPARE(host.strip->shownPaths().size(), 2);
        // Typed key by key, as a user would, so the half-typed states pass through the box as
        // well.
        QTest::keyClicks(host.strip->searchBox(), "rating>=abc");
        QTRY_VERIFY(host.strip->statusText().contains("rating>= needs a number, not \"abc\" (as in rating>=4)"));
        QVERIFY(host.strip->searchBox()->toolTip().startsWith("rating>= needs a number"));
        QVERIFY(host.strip->searchBox()->styleSheet().contains("#c8553d"));
        // The number of pictures alone can't show the problem here, as it stays at two either way;
        // that is why the message, the tool tip and the colour of the box are checked.
        QCOMPARE(host.strip->shownPaths().size(), 2);
        host.strip->searchBox()->clear();
        // A search that can be read must take back both the message and the colour.
        QTest::keyClicks(host.strip->searchBox(), "rating>=4");
        QTRY_VERIFY(!host.strip->statusText().contains("needs a number"));
        QVERIFY(!host.strip->searchBox()->styleSheet().contains("#c8553d"));
    }

    void ratingKeysWriteThroughExifTool()
    {
        // Skipped and not failed where the tool is missing, as the files could not be written or
        // read back without it.
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("ExifTool is not installed");
        QTemporaryDir dir;
        writeJpeg(dir.path() + "/one.jpg", Qt::red);
        writeJpeg(dir.path() + "/two.jpg", Qt::blue);
        Host host;
        host.strip->setSubfolders(false);
        host.strip->setFolder(dir.path());
        const QStringList both = host.strip->shownPaths();
        QCOMPARE(both.size(), 2);
        host.strip->stripView()->selectAll();
        // An empty path stands for no particular picture, and the targets are then the selected
        // ones, here both.
        QCOMPARE(host.strip->targets({}), both);
        // A key that isn't a rating key is refused with false, so the caller can tell that it
        // wasn't used.
        QVERIFY(!host.strip->rateKey(Qt::Key_A, {}));

        QVERIFY(host.strip->rateKey(Qt::Key_3, {}));
        // Writing goes on after rateKey returns, so the strip is polled until the second picture
        // has its rating; then both files are read to show that the rating is in them and not just
        // in the strip.
        QTRY_COMPARE_WITH_TIMEOUT(host.strip->ratingLabelOf(both[1]).rating, 3, 20000);
        for (const QString &path : both)
            QCOMPARE(exiftoolRead(path).value("Rating").toInt(), 3);

        QVERIFY(host.strip->rateKey(Qt::Key_X, {}));
        // A rejected picture has the rating -1, in the strip as in the file.
        QTRY_COMPARE_WITH_TIMEOUT(host.strip->ratingLabelOf(both[1]).rating, -1, 20000);
        QCOMPARE(exiftoolRead(both[0]).value("Rating").toInt(), -1);

        // A lower-case "red" counts as Red: key 6 takes the label away.
        bool written = false;
        // Written past the strip, so the strip doesn't know of it until rereadRatings is called.
        // The callback sets written when the job is done; reading earlier could find the old
        // label.
        metadata::saveFieldToPictures({both[0]}, "label", "red", nullptr,
                                      [&](const QStringList &) { written = true; });
        QTRY_VERIFY_WITH_TIMEOUT(written, 20000);
        host.strip->rereadRatings({both[0]});
        QTRY_COMPARE(host.strip->ratingLabelOf(both[0]).label, QString("red"));
        // With a path given, the key applies to that picture although both are still selected. Key
        // 6 stands for Red and takes away a label that is already there, so the label ends up
        // empty.
        QVERIFY(host.strip->rateKey(Qt::Key_6, both[0]));
        QTRY_COMPARE_WITH_TIMEOUT(host.strip->ratingLabelOf(both[0]).label, QString(), 20000);
        // Taking the label away removes the tag from the file; it isn't left there with an empty
        // value.
        QVERIFY(!exiftoolRead(both[0]).contains("Label"));
    }

    // Thumbnails scaled on their load's thread paint exactly as those scaled
    // when painted, at ratios 1 and 2; the delegate takes the copy it finds.
    void thumbnailsScaledOnLoad()
    {
        const QSize tileSize = tiles::gridTileSize(196);
        // Neighbouring pixels differ in all three channels, so a small difference in how the two
        // paths scale shows up in an exact comparison. A plain colour would look the same however
        // it was scaled.
        const auto gradient = [](const QString &) {
            QImage image(240, 160, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(x & 255, (y * 3) & 255, ((x + y) * 5) & 255));
            return image;
        };
        const auto paintTile = [&](thumbs::ThumbnailModel &model, qreal ratio) {
            model.setPaths({"/pictures/one.jpg"});
            // Asking for the picture is what starts its load; the answer to this first call isn't
            // used.
            model.data(model.index(0), Qt::DecorationRole);
            if (!QTest::qWaitFor([&model] { return model.loadsInFlight() == 0; }))
                return QImage();
            // The models share one path, so a pixmap cached from an earlier call could be painted
            // in place of what this model loaded.
            QPixmapCache::clear();
            // The page has the tile's size in device pixels and is told its ratio, so the delegate
            // paints in logical units: at ratio 2 the page has twice the width and height but the
            // option's rectangle stays the same.
            QImage page(tileSize * ratio, QImage::Format_ARGB32_Premultiplied);
            page.setDevicePixelRatio(ratio);
            page.fill(Qt::black);
            QPainter painter(&page);
            QStyleOptionViewItem option;
            option.rect = QRect(QPoint(0, 0), tileSize);
            TileDelegate(tileSize).paint(&painter, option, model.index(0));
            return page;
        };
        for (const qreal ratio : {1.0, 2.0}) {
            // Three models over the same picture: plain has no scaler and sets the expected
            // result, scaled must match it, and marked shows whether the prepared copy is used at
            // all. Without marked, a delegate that ignored the copies would pass.
            thumbs::ThumbnailModel plain(nullptr, gradient), scaled(nullptr, gradient),
                marked(nullptr, gradient);
            scaled.setScaler(
                [&](const QImage &image) { return tiles::scaledForTiles(image, {tileSize}, ratio); });
            // A copy of the right size but red all over shows whether it is used.
            marked.setScaler([&](const QImage &image) {
                QList<QImage> copies = tiles::scaledForTiles(image, {tileSize}, ratio);
                for (QImage &copy : copies)
                    copy.fill(Qt::red);
                return copies;
            });
            const QImage expected = paintTile(plain, ratio);
            QCOMPARE(paintTile(scaled, ratio), expected);
            // One tile size was asked for, so there is one copy.
            QCOMPARE(scaled.data(scaled.index(0), thumbs::ThumbnailModel::ScaledRole)
                         .value<QList<QImage>>()
                         .size(),
                     1);
            const QImage red = paintTile(marked, ratio);
            const QRectF area = tiles::pictureArea(tiles::tileRect(QRectF(QPointF(0, 0), QSizeF(tileSize))));
            // The centre is logical and is multiplied by the ratio to find its pixel. The gradient
            // has no pure red there, so red can have come from the marked copy alone.
            QCOMPARE(red.pixelColor((area.center() * ratio).toPoint()), QColor(Qt::red));
        }
    }

    // Three tiles painted at the screen's ratio: a rating of three stars in
    // the accent colour, a red cross for a rejected picture, a purple dot.
    void tilesAtScreenRatio()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *model = new thumbs::ThumbnailModel(&window, [](const QString &) {
            QImage image(120, 80, QImage::Format_RGB32);
            image.fill(QColor(40, 120, 40));
            return image;
        });
        auto *view = new QListView;
        view->setViewMode(QListView::IconMode);
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(false);
        view->setUniformItemSizes(true);
        view->setSpacing(0);
        view->setFrameShape(QFrame::NoFrame);
        view->setItemDelegate(new TileDelegate(tiles::stripTileSize, view));
        view->setModel(model);
        layout->addWidget(view);
        model->setPaths({"/pictures/starred.jpg", "/pictures/rejected.jpg", "/pictures/purple.jpg"});
        // Each entry is a rating and a label: three stars, rejected (-1), and no rating with the
        // label Purple.
        model->setRatings({{"/pictures/starred.jpg", {3, {}}},
                           {"/pictures/rejected.jpg", {-1, {}}},
                           {"/pictures/purple.jpg", {0, "Purple"}}});
        model->setEditedPaths({"/pictures/starred.jpg"});
        window.resize(500, 140);
        window.show();
        // The layout and the screen's ratio are settled once the window is exposed; the loads are
        // awaited next, since a grab before they finish would show tiles without their pictures.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(model->loadsInFlight(), 0);
        QApplication::processEvents();

        // The grabbed pixmap carries the ratio it was painted at, which every later conversion
        // from logical units to pixels relies on.
        const QPixmap shot = view->viewport()->grab();
        const qreal ratio = shot.devicePixelRatio();
        QCOMPARE(ratio, window.devicePixelRatio());
        const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        // Three tiles of 132 are 396 pixels at ratio 1 and 792 at ratio 2. A narrower image would
        // cut off the third tile and the checks on it would be meaningless.
        QVERIFY(image.width() >= int(3 * 132 * ratio));
        auto tile = [&](int row) { return tiles::tileRect(QRectF(view->visualRect(model->index(row)))); };
        // The stars and the cross have thin, smoothed edges, so any pixel in their area within 40
        // of the colour will do. The label dot, the edited mark and the picture are read at one
        // point inside a filled shape, so their limits are tight. The third tile has no rating and
        // must show no accent colour there.
        const bool ok =
            holdsColour(image, tiles::ratingRect(tile(0)), ratio, theme::accentColor(), 40) &&
            holdsColour(image, tiles::ratingRect(tile(1)), ratio, QColor(230, 90, 80), 40) &&
            !holdsColour(image, tiles::ratingRect(tile(2)), ratio, theme::accentColor(), 40) &&
            near(image.pixelColor((tiles::labelDotCentre(tile(2)) * ratio).toPoint()), QColor(168, 104, 216),
                 6) &&
            near(image.pixelColor(((tiles::editedMarkCentre(tile(0)) - QPointF(5, 0)) * ratio).toPoint()),
                 theme::accentColor(), 12) &&
            near(image.pixelColor((tiles::pictureArea(tile(0)).center() * ratio).toPoint()),
                 QColor(40, 120, 40), 12);
        // Saved before the check, since a failing QVERIFY2 returns from the test. The ratio is in
        // the file name, so runs at 1 and 2 don't overwrite each other's picture.
        if (!ok)
            image.save(QDir::tempPath() + QString("/tiles-dpr%1.png").arg(ratio));
        QVERIFY2(ok, "tile pixels differ; the screenshot was saved to the temporary folder");
    }

private:
    // Picks the entry of the next popup menu that opens, as a person does.
    static void chooseInNextMenu(const QString &entry)
    {
        // Made on the heap because this function returns before the menu opens; the timer outlives
        // it and deletes itself after it has met one menu. The lambda copies the entry for the
        // same reason.
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before the entry is chosen: the entry may open a dialog that runs its own
            // event loop, and a timer still ticking there could act on another menu.
            timer->stop();
            timer->deleteLater();
            for (QAction *action : menu->actions())
                if (action->text() == entry) {
                    // Return triggers the active action, so the entry is made active first.
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            // Reached when no entry has the text: the menu is closed so that its event loop ends
            // and the test fails on its comparisons instead of hanging.
            menu->close();
        });
        timer->start(10);
    }
    // Clicks the button of the next modal dialog that opens.
    static void pressInNextDialog(const QString &button)
    {
        // Polls as chooseInNextMenu does, and can be started before the menu is even open: ticks
        // that find no modal dialog do nothing.
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, button] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            // The first modal dialog is the one answered, whether or not it has the button, so an
            // unexpected dialog uses up this helper.
            timer->stop();
            timer->deleteLater();
            // A disabled button isn't clicked, as that would do nothing and leave the dialog open;
            // the dialog is closed instead, as it is when no button has the text.
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text() == button && b->isEnabled()) {
                    b->click();
                    return;
                }
            dialog->close();
        });
        timer->start(10);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FilmstripTest)
#include "tst_filmstrip.moc"
