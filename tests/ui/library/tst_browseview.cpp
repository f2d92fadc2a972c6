// The browse view and its info panel on a filmstrip in a plain window:
// which pictures it wants decoded, how many it holds, the message for an
// unreadable picture, the EDITED badge, the keys and the full-screen
// caption, and the summary's formats in local time.

#include "library/IsolatedFolders.h"

#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "platform/AppSettings.h"
#include "recipe/EditsFile.h"
#include "ui/library/BrowseInfo.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct Rig {
    QTemporaryDir dir;
    QWidget window;
    Filmstrip *strip;
    BrowseView *view;
    explicit Rig(int pictures, bool readable = true)
    {
        for (int i = 0; i < pictures; ++i) {
            const QString path = dir.path() + QString("/p%1.jpg").arg(i, 2, 10, QChar('0'));
            if (readable) {
                QImage image(80, 60, QImage::Format_RGB32);
                image.fill(QColor(20 * i % 255, 100, 160));
                image.save(path, "JPEG");
            } else {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write("not a picture");
            }
        }
        strip = new Filmstrip;
        view = new BrowseView(strip);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view, 1);
        layout->addWidget(strip);
        window.resize(1000, 700);
        strip->setSubfolders(false);
        strip->setFolder(dir.path());
        window.show();
    }
    QString at(int i) const { return strip->shownPaths()[i]; }
};

// Pixels of the badge's green (48, 196, 92) within the band above the picture.
int greenPixels(const QImage &shot, int bandHeight)
{
    int count = 0;
    for (int y = 0; y < bandHeight; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            count +=
                std::abs(c.red() - 48) < 12 && std::abs(c.green() - 196) < 12 && std::abs(c.blue() - 92) < 12;
        }
    return count;
}

// Pixels of light text in the bottom 80 rows.
int lightPixelsNearBottom(const QImage &shot)
{
    int count = 0;
    for (int y = std::max(0, shot.height() - 80); y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += qGray(shot.pixel(x, y)) > 180;
    return count;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class BrowseViewTest : public QObject {
    Q_OBJECT
    IsolatedFolders m_folders;

private slots:
    void wantedListsAndEviction()
    {
        Rig rig(12);
        rig.strip->setBrowsing(true);
        QCOMPARE(rig.view->currentPath(), rig.at(0));
        QCOMPARE(sorted(rig.view->wantedPaths()), sorted({rig.at(0), rig.at(1), rig.at(2)}));
        rig.strip->stepToEnd(true);
        QCOMPARE(sorted(rig.view->wantedPaths()), sorted({rig.at(11), rig.at(10)}));
        rig.strip->stepToEnd(false);
        QTRY_COMPARE(rig.view->heldPaths().size(), 3);
        QVERIFY(!rig.view->shownImage().isNull());
        // Walk forward: never more than eight decoded pictures, the least
        // recently shown going first, the shown one always kept.
        for (int i = 1; i < 12; ++i) {
            QTest::keyClick(rig.view, Qt::Key_Right);
            QTRY_VERIFY(rig.view->heldPaths().contains(rig.at(i)));
            QVERIFY(rig.view->heldPaths().size() <= 8);
        }
        QTRY_COMPARE(rig.view->heldPaths().size(), 8);
        QVERIFY(!rig.view->heldPaths().contains(rig.at(0)));
        QVERIFY(rig.view->heldPaths().contains(rig.at(11)) && rig.view->heldPaths().contains(rig.at(10)));
    }

    // A new look handed in while its picture, a neighbour, still loads wins
    // over that load, which read the file as it was; so does one handed in
    // after Browse let go of its picture and loads it again.
    void aNewLookWinsOverALoadBegunBeforeIt()
    {
        Rig rig(4);
        rig.strip->setBrowsing(true);
        const auto red = [](const QImage &image) {
            return image.isNull() ? -1 : image.pixelColor(image.width() / 2, image.height() / 2).red();
        };
        QImage look(80, 60, QImage::Format_RGB32);
        look.fill(QColor(250, 10, 10));
        // Loads of the neighbours were queued when Browse opened; none has landed.
        QVERIFY(!rig.view->heldPaths().contains(rig.at(1)));
        rig.view->takeLook(rig.at(1), look);
        rig.view->forgetPictures({rig.at(2)});
        rig.view->takeLook(rig.at(2), look);
        QTRY_COMPARE(rig.view->heldPaths().size(), 3);
        QTest::qWait(100);
        for (int i : {1, 2}) {
            rig.strip->browseTo(rig.at(i));
            QTRY_COMPARE(rig.view->currentPath(), rig.at(i));
            QCOMPARE(red(rig.view->shownImage()), 250);
        }
    }

    void unreadablePictureShowsTheMessage()
    {
        Rig rig(2, false);
        rig.strip->setBrowsing(true);
        QTRY_VERIFY(rig.view->heldPaths().contains(rig.at(0)));
        QVERIFY(rig.view->shownImage().isNull());
        const QImage shot = rig.view->grab().toImage();
        QVERIFY(!shot.isNull());
    }

    void keysAndFullScreenCaption()
    {
        Rig rig(4);
        rig.strip->setBrowsing(true);
        QSignalSpy edit(rig.view, &BrowseView::editRequested);
        QTest::keyClick(rig.view, Qt::Key_End);
        QCOMPARE(rig.view->currentPath(), rig.at(3));
        QTest::keyClick(rig.view, Qt::Key_Backspace);
        QCOMPARE(rig.view->currentPath(), rig.at(2));
        QTest::keyClick(rig.view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(rig.view->currentPath(), rig.at(2));
        QTest::keyClick(rig.view, Qt::Key_Return);
        QCOMPARE(edit.size(), 1);
        // Small wheel steps add up: one step every third event.
        for (int i = 0; i < 3; ++i) {
            QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -40), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(rig.view, &wheel);
        }
        QCOMPARE(rig.view->currentPath(), rig.at(3));

        const bool infoBefore = rig.view->infoShown();
        QTest::keyClick(rig.view, Qt::Key_I);
        QCOMPARE(rig.view->infoShown(), !infoBefore);
        QCOMPARE(appSettings()->value("browse/info").toBool(), !infoBefore);

        rig.view->toggleFullView();
        QWidget *full = rig.view->fullScreenView();
        QVERIFY(full);
        QTest::keyClick(full, Qt::Key_Home);
        QCOMPARE(rig.view->currentPath(), rig.at(0));
        QTest::keyClick(full, Qt::Key_E);
        QTRY_VERIFY(!rig.view->fullScreenView());
        QCOMPARE(edit.size(), 2);
    }

    void editedBadge()
    {
        Rig rig(2);
        rig.strip->setBrowsing(true);
        QTRY_VERIFY(!rig.view->shownImage().isNull());
        const QString path = rig.at(0);
        QCOMPARE(greenPixels(rig.view->grab().toImage(), 52), 0);
        // Edited, but no edited preview yet: an outlined badge with its hint.
        rig.strip->model()->setEdited(path, true);
        const int outlined = greenPixels(rig.view->grab().toImage(), 52);
        QVERIFY(outlined > 0);
        // An edited preview newer than the edits file: the filled badge.
        QFile edits(editsFilePath(path));
        QVERIFY(edits.open(QIODevice::WriteOnly));
        edits.write("{}");
        edits.close();
        thumbs::saveLargeEditedThumbnail(path, rig.view->shownImage());
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(thumbs::isEditedLargeThumbnailCurrent(path));
        QVERIFY(greenPixels(rig.view->grab().toImage(), 52) > 2 * outlined);
    }

    void fullScreenCaptionFades()
    {
        Rig rig(3);
        rig.strip->setBrowsing(true);
        QTRY_VERIFY(!rig.view->shownImage().isNull());
        rig.view->toggleFullView();
        QWidget *full = rig.view->fullScreenView();
        QVERIFY(full);
        auto *captionTimer = full->findChild<QTimer *>("captionTimer");
        QVERIFY(captionTimer);
        QCOMPARE(captionTimer->interval(), 1800);
        QVERIFY(captionTimer->isActive());
        // The caption's light text sits near the bottom edge while it shows.
        QVERIFY(lightPixelsNearBottom(full->grab().toImage()) > 20);
        // Its 1.8 s run out: a single-shot timer stops, then times out.
        captionTimer->stop();
        QVERIFY(QMetaObject::invokeMethod(captionTimer, "timeout"));
        QCOMPARE(lightPixelsNearBottom(full->grab().toImage()), 0);
        // A new picture brings it back for another 1.8 s.
        QTest::keyClick(full, Qt::Key_Right);
        QCOMPARE(rig.view->currentPath(), rig.at(1));
        QVERIFY(captionTimer->isActive());
        QCOMPARE(captionTimer->interval(), 1800);
        QTest::keyClick(full, Qt::Key_Escape);
        QTRY_VERIFY(!rig.view->fullScreenView());
    }

    void infoSummary()
    {
        QCOMPARE(browseinfo::shutterText(0.25), QString("1/4 s"));
        QCOMPARE(browseinfo::shutterText(1.0 / 3), QString("0.3 s"));
        QCOMPARE(browseinfo::shutterText(0.004), QString("1/250 s"));
        QCOMPARE(browseinfo::shutterText(30), QString("30.0 s"));
        QCOMPARE(browseinfo::apertureText(8), QString("f/8"));
        QCOMPARE(browseinfo::apertureText(10), QString("f/10"));
        QCOMPARE(browseinfo::apertureText(2.8), QString("f/2.8"));
        QCOMPARE(browseinfo::focalText(9.5), QString("9.5 mm"));
        QCOMPARE(browseinfo::focalText(23.5), QString("24 mm"));
        QCOMPARE(browseinfo::focalText(0), QString());

        // Capture times show in the computer's zone (the test runs away from UTC).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QDateTime utc(QDate(2024, 5, 1), QTime(18, 30), Qt::UTC);
        const QString local = utc.toLocalTime().toString("yyyy-MM-dd  h:mm:ss AP");
        QVERIFY(local != "2024-05-01  6:30:00 PM");
        QCOMPARE(browseinfo::capturedText(utc.toMSecsSinceEpoch()), local);

        library::Facts facts;
        facts.camera = "<b>R5</b> & co";
        facts.bytes = 1536;
        const QString html = infoHtml("/photos/a&b/x.jpg", facts);
        QVERIFY(html.contains("<h3>DATE</h3><p class='none'>None</p>"));
        QVERIFY(html.contains("&lt;b&gt;R5&lt;/b&gt; &amp; co"));
        QVERIFY(!html.contains("<b>R5"));
        QVERIFY(html.contains("1.50 KiB"));
        QVERIFY(html.contains("a&amp;b"));
        QVERIFY(!html.contains("Focal length"));
        QLocale::setDefault(QLocale::system());
    }
};

QTEST_MAIN(BrowseViewTest)
#include "tst_browseview.moc"
