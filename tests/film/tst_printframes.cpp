// Print frames: the registry and its windows, fitting a frame to a picture,
// the border insets and the composed frame image. The frames are drawn here.
#include "film/frames/FrameCompose.h"
#include "film/frames/FrameFit.h"
#include "film/frames/FrameImage.h"
#include "film/frames/FrameRegistry.h"
#include "film/frames/FrameWindowIndex.h"

#include <QDir>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QColor kDark(20, 20, 20);

// A dark frame with a light window; the colours of the window and the frame are the caller's.
QImage drawFrame(QSize size, QRect window, QColor paper = QColor(240, 238, 236), QColor frame = kDark)
{
    // RGB32 has no alpha, so frames drawn here are opaque; the transparent window is painted
    // separately in initTestCase.
    QImage image(size, QImage::Format_RGB32);
    image.fill(frame);
    QPainter painter(&image);
    // An empty rectangle paints nothing, which is how dark.png gets no window at all.
    painter.fillRect(window, paper);
    return image;
}

// The suffix of the path picks the file format. A failed save marks the running test as failed,
// but QVERIFY2 returns only from this helper, so the caller carries on.
void save(const QImage &image, const QString &path)
{
    QVERIFY2(image.save(path), qPrintable(path));
}

// The path is left empty because fitting is tested on numbers alone: no file is opened for these
// frames.
PrintFrame frameOf(QSize size, QRect window)
{
    return PrintFrame{"f", QString(), size, window};
}

// An empty frame name means a border by style only; fields not set here keep the defaults of
// Recipe::Border.
Recipe::Border borderOf(int style, const std::string &frame = {})
{
    Recipe::Border border;
    border.style = style;
    border.frame = frame;
    return border;
}

} // namespace

// Data columns carry their values by meta type, so Insets has to be declared before addColumn and
// QFETCH use it. The macros specialise a template and must stay at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(FramePlacement)
Q_DECLARE_METATYPE(Insets)

class PrintFramesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void registryHoldsUsableFramesByName();
    void laterFolderWinsAndReloadReplaces();
    void findIsExactAndNeedsAName();
    void fitFrame_data();
    void fitFrame();
    void borderInsets_data();
    void borderInsets();
    void composeMakesThePaperWhite();
    void composeTurnsAndScales();
    void composeWithoutFileOrSizeIsNull();
    void userFolderIsFramesInAppData();
    void shippedFramesHaveWindows();
    void windowsAreKeptUntilTheFileChanges();
    void shippedIndexIsTrustedOnlyForUnchangedFiles();

private:
    // Holds every file the tests draw and is deleted with the test object. The tests share it, so
    // each one uses file and folder names of its own.
    QTemporaryDir dir;
    QString appFolder;
    QString userFolder;
};

void PrintFramesTest::initTestCase()
{
    // Moves the writable standard locations to a test area, so that code asking for the app data
    // folder does not reach the user's own. It has to come before the first such request.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    appFolder = dir.filePath("app/frames");
    userFolder = dir.filePath("user/Frames");
    QVERIFY(QDir().mkpath(appFolder) && QDir().mkpath(userFolder));

    // A light window of 1494 x 994 at (103, 103) is found as 1500 x 1000 at (100, 100).
    save(drawFrame(QSize(1700, 1200), QRect(103, 103, 1494, 994)), appFolder + "/35MM_x.png");
    // A JPEG among the PNG files: the registry has to accept both suffixes.
    save(drawFrame(QSize(300, 200), QRect(30, 30, 240, 140)), appFolder + "/120_y.jpg");
    save(drawFrame(QSize(300, 200), QRect(40, 40, 220, 120)), appFolder + "/other.png");
    // The name keeps its inner dot: only the last suffix is dropped, giving "a.b".
    save(drawFrame(QSize(300, 200), QRect(20, 20, 260, 160)), appFolder + "/a.b.png");
    // Also "a.b", since the suffix is no part of the name. The different size and suffix show
    // which of the two files a lookup returned.
    save(drawFrame(QSize(400, 300), QRect(50, 50, 300, 200)), userFolder + "/a.b.jpg");
    // Transparent areas count as white.
    QImage clear(QSize(200, 120), QImage::Format_ARGB32);
    clear.fill(kDark);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&clear);
        // With the default mode, painting a transparent colour would leave the dark pixels as they
        // are; Source overwrites them, alpha included.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(20, 20, 160, 80), Qt::transparent);
    }
    save(clear, userFolder + "/clear_window.png");
    // Skipped: a dark centre, light to every edge, a window under 8 x 8, not an image.
    save(drawFrame(QSize(200, 100), QRect()), appFolder + "/dark.png");
    save(drawFrame(QSize(200, 100), QRect(0, 0, 200, 100)), appFolder + "/light.png");
    // One light pixel at the centre. Found windows are 3 pixels larger on each side than drawn, so
    // this one would reach 7 x 7, just under the limit.
    save(drawFrame(QSize(100, 100), QRect(50, 50, 1, 1)), appFolder + "/pinhole.png");
    QFile broken(appFolder + "/broken.png");
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0);
    // Closing writes out the buffered text before a registry load reads the file.
    broken.close();
    // A directory with an image suffix must not be taken for a frame.
    QVERIFY(QDir().mkpath(appFolder + "/folder.png"));
}

void PrintFramesTest::registryHoldsUsableFramesByName()
{
    // The third folder does not exist; it must add nothing and leave the frames of the others in
    // place.
    loadFrames({appFolder, userFolder, dir.filePath("missing")});
    const std::vector<PrintFrame> frames = registeredFrames();
    QStringList names;
    for (const PrintFrame &frame : frames)
        names << QString::fromStdString(frame.name);
    // Six usable files give five names, because "a.b" is in both folders. Byte order puts "120_y"
    // before "35MM_x", as '1' sorts before '3'. The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    QCOMPARE(names, (QStringList{"120_y", "35MM_x", "a.b", "clear_window", "other"})); // byte order

    // QCOMPARE returns on a mismatch, so the fixed indexes are reached only when the list above
    // has the expected order and length.
    const PrintFrame &film = frames[1];
    QCOMPARE(film.path, appFolder + "/35MM_x.png");
    QCOMPARE(film.size, QSize(1700, 1200));
    QCOMPARE(film.window, QRect(100, 100, 1500, 1000));
    // The transparent area of 160 x 80 at (20, 20), grown by 3 on each side.
    QCOMPARE(frames[3].window, QRect(17, 17, 166, 86));
}

void PrintFramesTest::laterFolderWinsAndReloadReplaces()
{
    loadFrames({appFolder, userFolder});
    PrintFrame frame;
    // Both folders hold an "a.b"; the user folder comes later in the list, so its file replaces
    // the first.
    QVERIFY(findFrame("a.b", frame));
    QCOMPARE(frame.path, userFolder + "/a.b.jpg");
    QCOMPARE(frame.size, QSize(400, 300));

    // A load starts from nothing instead of adding to the last one: "a.b" falls back to the app
    // folder's file and "clear_window", found only in the user folder, is gone.
    loadFrames({appFolder});
    QVERIFY(findFrame("a.b", frame));
    QCOMPARE(frame.path, appFolder + "/a.b.png");
    QVERIFY(!findFrame("clear_window", frame));
}

void PrintFramesTest::findIsExactAndNeedsAName()
{
    loadFrames({appFolder});
    PrintFrame frame;
    QVERIFY(!findFrame("", frame));
    // Lookups match the whole name and its case; neither another case nor the beginning of a name
    // is enough.
    QVERIFY(!findFrame("35mm_x", frame));
    QVERIFY(!findFrame("35MM", frame));
    // The exact name is found in the same registry, so the misses above do not come from an empty
    // one.
    QVERIFY(findFrame("35MM_x", frame));
    QCOMPARE(frame.window, QRect(100, 100, 1500, 1000));
}

void PrintFramesTest::fitFrame_data()
{
    // Each row must stream its values in this column order, and QFETCH asks for them by these
    // names.
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<QSize>("fitted");
    QTest::addColumn<QRect>("fittedWindow");
    QTest::addColumn<Insets>("insets");
    const QSize film(1700, 1200);
    const QRect gate(100, 100, 1500, 1000);
    // The window grows from 1500 to 3000, so everything doubles: the frame becomes 3400 x 2400 and
    // its 100 pixel border 200.
    QTest::newRow("same aspect, scale 2") << film << gate << QSize(3000, 2000) << false << QSize(3400, 2400)
                                          << QRect(200, 200, 3000, 2000) << Insets{200, 200, 200, 200};
    // The smaller of the two scales counts: 3000 / 1500 is 2, 1500 / 1000 is 1.5. At 1.5 the
    // window is 2250 wide and the picture sticks out by 375 on each side, so the left inset is 150
    // - 375 = -225. A negative inset means the picture passes the frame's outer edge.
    QTest::newRow("wider picture reaches beyond the window")
        << film << gate << QSize(3000, 1500) << false << QSize(2550, 1800) << QRect(150, 150, 2250, 1500)
        << Insets{-225, 150, -225, 150};
    // Turned, the window is 1000 x 1500 in a frame of 1200 x 1700, and scale 2 fits it to the
    // picture exactly.
    QTest::newRow("landscape window on a portrait picture turns")
        << film << gate << QSize(2000, 3000) << true << QSize(2400, 3400) << QRect(200, 200, 2000, 3000)
        << Insets{200, 200, 200, 200};
    // The borders are 100 left, 50 top, 100 right and 150 bottom. A clockwise turn moves the
    // bottom to the left and the top to the right, giving 150, 100, 50, 100 at scale 1.
    QTest::newRow("off-centre window turns about the frame")
        << QSize(1700, 1200) << QRect(100, 50, 1500, 1000) << QSize(1000, 1500) << true << QSize(1200, 1700)
        << QRect(150, 100, 1000, 1500) << Insets{150, 100, 50, 100};
    // The scale is 1000 / 1030, so 1200 becomes 1165 and 100 becomes 97; the right inset is 1165 -
    // 97 - 1000 = 68. The picture is 2000 - 971 = 1029 taller than the window, split into 515
    // above and 514 below: 97 - 515 = -418 and 97 - 514 = -417.
    QTest::newRow("aspect 1.03 never turns")
        << QSize(1200, 1200) << QRect(100, 100, 1030, 1000) << QSize(1000, 2000) << false << QSize(1165, 1165)
        << QRect(97, 97, 1000, 971) << Insets{97, -418, 68, -417};
    QTest::newRow("empty window") << film << QRect() << QSize(3000, 2000) << false << QSize(0, 0) << QRect()
                                  << Insets{};
    // One side of zero is enough to make the picture empty; the result is then all zeros and not
    // turned.
    QTest::newRow("empty picture") << film << gate << QSize(0, 2000) << false << QSize(0, 0) << QRect()
                                   << Insets{};
}

void PrintFramesTest::fitFrame()
{
    QFETCH(QSize, frameSize);
    QFETCH(QRect, window);
    QFETCH(QSize, picture);
    QFETCH(bool, turned);
    QFETCH(QSize, fitted);
    QFETCH(QRect, fittedWindow);
    QFETCH(Insets, insets);
    // The leading :: is needed because the test method of the same name hides the free function.
    const FramePlacement p = ::fitFrame(frameOf(frameSize, window), picture.width(), picture.height());
    QCOMPARE(p.turned, turned);
    QCOMPARE(QSize(p.frameWidth, p.frameHeight), fitted);
    QCOMPARE(p.window, fittedWindow);
    QCOMPARE((Insets{p.left, p.top, p.right, p.bottom}), insets);
}

void PrintFramesTest::borderInsets_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<Insets>("insets");
    QTest::newRow("none") << 0 << QString() << Insets{};
    // All rows use a picture of 3000 x 2000. The thin border is 2% of the longer side: 0.02 x 3000
    // = 60.
    QTest::newRow("thin") << 1 << QString() << Insets{60, 60, 60, 60};
    QTest::newRow("gallery") << 2 << QString() << Insets{240, 240, 240, 330};
    // Both sides come to 3261: 3000 + 130 + 131 and 2000 + 630 + 631.
    QTest::newRow("square, odd pixel right and bottom") << 3 << QString() << Insets{130, 630, 131, 631};
    QTest::newRow("unknown style") << 7 << QString() << Insets{};
    // The window of 1500 x 1000 is scaled by 2 to cover the picture, so the frame's 100 pixel
    // border becomes 200.
    QTest::newRow("frame alone") << 0 << "35MM_x" << Insets{200, 200, 200, 200};
    // The frame is added first and makes the picture 3400 x 2400. The thin border is taken from
    // that size, 0.02 x 3400 = 68, and 200 + 68 = 268.
    QTest::newRow("frame and thin, on the framed size") << 1 << "35MM_x" << Insets{268, 268, 268, 268};
    QTest::newRow("unregistered frame keeps the style") << 2 << "no such frame" << Insets{240, 240, 240, 330};
}

void PrintFramesTest::borderInsets()
{
    QFETCH(int, style);
    QFETCH(QString, frame);
    QFETCH(Insets, insets);
    // The registry is shared by the whole program and other tests replace its contents, so each
    // row loads the folder it needs.
    loadFrames({appFolder});
    const Recipe::Border border = borderOf(style, frame.toStdString());
    QCOMPARE(::borderInsets(border, 3000, 2000), insets);
    // frameInsets gives the frame's share without the style's border, so it is zero for an empty
    // or unregistered name.
    const Insets framed = frame == "35MM_x" ? Insets{200, 200, 200, 200} : Insets{};
    QCOMPARE(frameInsets(border, 3000, 2000), framed);
}

void PrintFramesTest::composeMakesThePaperWhite()
{
    const QString grey = dir.filePath("grey.png"), white = dir.filePath("white.png");
    const QRect window(20, 20, 80, 60);
    // PNG keeps the pixel values exactly, which the comparisons below depend on.
    save(drawFrame(QSize(120, 100), window, QColor(250, 250, 250), QColor(40, 40, 40)), grey);
    save(drawFrame(QSize(120, 100), window, QColor(255, 255, 255), QColor(40, 40, 40)), white);

    // A window averaging 250 is brightened by 1.02 everywhere.
    const QImage brightened =
        composeFrame(PrintFrame{"grey", grey, QSize(120, 100), window}, false, 120, 100);
    QCOMPARE(brightened.size(), QSize(120, 100));
    // The factor is 255 / 250 = 1.02, which takes the window's 250 to 255.
    QCOMPARE(brightened.pixel(60, 50), qRgb(255, 255, 255));
    QCOMPARE(brightened.pixel(5, 5), qRgb(41, 41, 41)); // 40 x 1.02 + 0.5, truncated
    // A white window is left as it is.
    const QImage kept = composeFrame(PrintFrame{"white", white, QSize(120, 100), window}, false, 120, 100);
    // Here the factor is 255 / 255 = 1, so the 40 of the border stays 40 where the grey paper made
    // it 41.
    QCOMPARE(kept.pixel(5, 5), qRgb(40, 40, 40));
    QCOMPARE(kept.pixel(60, 50), qRgb(255, 255, 255));
}

void PrintFramesTest::composeTurnsAndScales()
{
    const QString path = dir.filePath("marked.png");
    QImage image = drawFrame(QSize(120, 80), QRect(20, 20, 80, 40), Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 10, 10), QColor(200, 0, 0)); // marks the top-left corner
    }
    save(image, path);
    // The window as a scan would give it: the drawn 80 x 40 at (20, 20), grown by 3 on each side.
    const PrintFrame frame{"marked", path, QSize(120, 80), QRect(17, 17, 86, 46)};

    // Turned clockwise, the top-left corner goes to the top-right.
    const QImage turned = composeFrame(frame, true, 80, 120);
    // The size asked for is that of the turned image, so 120 x 80 is requested as 80 x 120.
    QCOMPARE(turned.size(), QSize(80, 120));
    // The turn takes (x, y) to (79 - y, x), so the mark covers x 70 to 79 and y 0 to 9. The pixel
    // at (4, 4) comes from (4, 75), in the dark bottom border.
    QCOMPARE(turned.pixel(75, 4), qRgb(200, 0, 0));
    QCOMPARE(turned.pixel(4, 4), kDark.rgb());
    // Scaled to any size, ignoring the aspect.
    QCOMPARE(composeFrame(frame, false, 300, 50).size(), QSize(300, 50));
}

void PrintFramesTest::composeWithoutFileOrSizeIsNull()
{
    const QString path = dir.filePath("gone.png");
    save(drawFrame(QSize(60, 40), QRect(10, 10, 40, 20)), path);
    const PrintFrame frame{"gone", path, QSize(60, 40), QRect(7, 7, 46, 26)};
    // Succeeds first, so the null images below are due to the size or the missing file and not to
    // the frame itself.
    QVERIFY(!composeFrame(frame, false, 60, 40).isNull());
    QVERIFY(composeFrame(frame, false, 0, 40).isNull());
    QVERIFY(composeFrame(frame, false, 60, 0).isNull());
    QVERIFY(QFile::remove(path));
    // The same call as the first one, now without its file: an image kept from that call must not
    // be returned.
    QVERIFY(composeFrame(frame, false, 60, 40).isNull());
}

void PrintFramesTest::userFolderIsFramesInAppData()
{
    const QString expected =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("Frames");
    QCOMPARE(framesFolder(), expected);
    QVERIFY(!QFileInfo::exists(expected) || QFileInfo(expected).isDir()); // not made here
    QCOMPARE(frameFolders().size(), qsizetype(2));
    // The order matters: loadFrames lets later folders win, so a user's frame replaces a shipped
    // one of the same name.
    QVERIFY(frameFolders()[0].endsWith("/frames"));
    QCOMPARE(frameFolders()[1], expected);
}

void PrintFramesTest::shippedFramesHaveWindows()
{
    // The build draws a few carriers into the "frames" folder beside the executable.
    loadFrames({frameFolders()[0]});
    const std::vector<PrintFrame> frames = registeredFrames();
    QStringList names;
    for (const PrintFrame &frame : frames)
        names << QString::fromStdString(frame.name);
    // The aspects below are listed in this same byte order and matched by index.
    QCOMPARE(names, (QStringList{"120_6x6_Carrier", "120_6x7_Carrier", "35MM_Carrier"}));
    // Their windows come with them, as a scan of each file finds them.
    const FrameWindowIndex shipped =
        FrameWindowIndex::read(QDir(frameFolders()[0]).filePath(FrameWindowIndex::kShippedName));
    for (const PrintFrame &frame : frames) {
        const std::optional<FrameFileFacts> listed = shipped.find(frame.path);
        QVERIFY2(listed, qPrintable(frame.path));
        // Comparing with a fresh scan catches an index that no longer fits the files beside it.
        QCOMPARE(*listed, scanFrameFile(frame.path));
    }
    // Square, 1.15 and 1.5. The tolerance of 0.02 is small enough to tell the first two apart.
    const double aspects[3] = {1.0, 2300.0 / 2000.0, 1.5};
    for (std::size_t i = 0; i < 3; ++i) {
        const QRect window = frames[i].window;
        QVERIFY2(std::abs(double(window.width()) / window.height() - aspects[i]) < 0.02,
                 qPrintable(names[qsizetype(i)]));
        // The window must lie wholly inside its frame and take up more than half of its width.
        QVERIFY(QRect(QPoint(), frames[i].size).contains(window) &&
                window.width() > frames[i].size.width() / 2);
    }
}

// A frame is scanned once: later loads take its window from the cache while the
// file keeps its size and time, and scan it again once either changes.
void PrintFramesTest::windowsAreKeptUntilTheFileChanges()
{
    const QString folder = dir.filePath("kept");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/kept.png";
    save(drawFrame(QSize(300, 200), QRect(30, 30, 240, 140)), file);
    loadFrames({folder});
    PrintFrame frame;
    QVERIFY(findFrame("kept", frame));
    const QRect first = frame.window;
    QVERIFY(QFileInfo::exists(frameWindowCachePath()));

    // Bytes that are no picture at all, of the same length and time, are not read.
    const QDateTime time = QFileInfo(file).lastModified();
    // Read before the file is opened for writing, which empties it.
    const qint64 bytes = QFileInfo(file).size();
    QFile touched(file);
    // If these bytes were scanned, "kept" would drop out of the registry, so finding it shows that
    // the cached window was used.
    QVERIFY(touched.open(QIODevice::WriteOnly) && touched.write(QByteArray(bytes, 'x')) == bytes);
    // The flush has to come before the time is set; bytes written later would move the
    // modification time again.
    QVERIFY(touched.flush() && touched.setFileTime(time, QFileDevice::FileModificationTime));
    touched.close();
    loadFrames({folder});
    QVERIFY(findFrame("kept", frame));
    QCOMPARE(frame.window, first);

    // Another picture, whatever its length, at a new time is a changed file.
    save(drawFrame(QSize(300, 200), QRect(60, 60, 180, 80)), file);
    // ReadWrite keeps the new picture, where WriteOnly would empty it. Five seconds more make the
    // time differ from the cached one however fast the test runs.
    QVERIFY(touched.open(QIODevice::ReadWrite) &&
            touched.setFileTime(time.addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    loadFrames({folder});
    QVERIFY(findFrame("kept", frame));
    QCOMPARE(frame.window, QRect(57, 57, 186, 86));

    // A damaged cache is scanned past, not trusted.
    QFile cache(frameWindowCachePath());
    // The text breaks off before its closing brace. The picture is unchanged, so a new scan must
    // give the same window as before.
    QVERIFY(cache.open(QIODevice::WriteOnly) && cache.write("{\"version\": 1, \"frames\": 7") > 0);
    cache.close();
    loadFrames({folder});
    QVERIFY(findFrame("kept", frame));
    QCOMPARE(frame.window, QRect(57, 57, 186, 86));
}

void PrintFramesTest::shippedIndexIsTrustedOnlyForUnchangedFiles()
{
    const QString folder = dir.filePath("shipped");
    QVERIFY(QDir().mkpath(folder));
    // Three equal pictures, for which a scan would find the same window. Any difference in the
    // results therefore comes from the index.
    save(drawFrame(QSize(300, 200), QRect(30, 30, 240, 140)), folder + "/listed.png");
    save(drawFrame(QSize(300, 200), QRect(30, 30, 240, 140)), folder + "/changed.png");
    save(drawFrame(QSize(300, 200), QRect(30, 30, 240, 140)), folder + "/skipped.png");
    FrameWindowIndex index;
    // The facts are taken after the file is saved, so this entry matches the file on disk; size
    // and window are then filled in by hand.
    FrameFileFacts listed = currentFileFacts(folder + "/listed.png");
    listed.size = QSize(300, 200);
    listed.window = QRect(1, 2, 30, 40); // not what a scan finds: proves the index was read
    index.put(folder + "/listed.png", listed);
    FrameFileFacts changed = currentFileFacts(folder + "/changed.png");
    // One byte off is enough to make the entry stale. The file is scanned instead and gives 246 x
    // 146 at (27, 27).
    changed.bytes += 1;
    changed.window = QRect(1, 2, 30, 40);
    index.put(folder + "/changed.png", changed);
    // A matching entry with an empty window counts as an answer: the frame is left out, although a
    // scan would find a window in it.
    FrameFileFacts skipped = currentFileFacts(folder + "/skipped.png");
    skipped.size = QSize(300, 200); // an empty window: no usable frame
    index.put(folder + "/skipped.png", skipped);
    QVERIFY(index.write(folder + "/" + FrameWindowIndex::kShippedName));

    loadFrames({folder});
    PrintFrame frame;
    QVERIFY(findFrame("listed", frame));
    QCOMPARE(frame.window, QRect(1, 2, 30, 40));
    QVERIFY(findFrame("changed", frame));
    QCOMPARE(frame.window, QRect(27, 27, 246, 146));
    QVERIFY(!findFrame("skipped", frame));
}

// The class is defined in a .cpp file, so its moc output has to be included below; without it the
// Q_OBJECT members are undefined and linking fails.
QTEST_MAIN(PrintFramesTest)
#include "tst_printframes.moc"
