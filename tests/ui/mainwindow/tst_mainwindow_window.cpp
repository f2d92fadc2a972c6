// The main window as a real X window under Xvfb, on the real Document and
// engine: the sample chart the build writes opens in the canvas, the title
// names it, and the chart's grey row shows neutral on the screen; the develop
// dock shows the panel search, the tool tabs and the Add mask row. The real
// camera chart, where the samples are present, opens the same way; File >
// Export… of the chart writes a JPEG that ExifTool validates. An edit made
// with a slider marks its picture at once: the tile, is:edited, the edited
// thumbnails and Browse; its settings synced onto an unopened copy render
// that copy's new look for its tile and edited thumbnails. The
// filmstrip's header at the first start's size shows every control whole,
// and CTest runs it again at device pixel ratio 2. A floating dock dragged
// over the window by the X server's own pointer (xdotool) docks again. The
// camera chart's derived DNG shows in Film Edit as the chart itself does. On
// the real engine the tour's film steps visit Film Edit and come back,
// Randomize clicked again and again by that pointer stays under it, and an
// export named after Pan 400 carries the film's plain name.
// Exporting twice with "{seq}" in the name numbers on, and the files keep the
// camera's names as the picture wrote them; a mask's overlay stays off the
// picture's tile in the strip, and an object mask's error waits for a click
// and goes when the click is undone.

#include "../../RealSamples.h"
#include "../../document/IsolatedFolders.h"
#include "../../raw/DngWriter.h"
#include "../StripHeader.h"
#include "../WidgetImages.h"
#include "document/Document.h"
#include "film/FilmStock.h"
#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "motion/MotionDocument.h"
#include "platform/AppData.h"
#include "platform/AppSettings.h"
#include "platform/ComputeDevice.h"
#include "ui/ParamSlider.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"
#include "ui/canvas/Canvas.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/StripView.h"
#include "ui/library/TilePainting.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/tours/WalkthroughOverlay.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace {

// The mean colour of the 11 x 11 device pixels around a logical point.
QColor meanAround(const QImage &image, double x, double y)
{
    const double dpr = image.devicePixelRatio();
    double r = 0, g = 0, b = 0;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
            const QColor c = image.pixelColor(int(x * dpr) + dx, int(y * dpr) + dy);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    return QColor(qRound(r / 121), qRound(g / 121), qRound(b / 121));
}

// Runs xdotool with these arguments while the event loop goes on, so the
// window sees each step of the pointer as it happens.
bool runXdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000) &&
           tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A logical point on the screen as the X server's pixels.
QStringList serverPoint(QPointF logical, qreal ratio)
{
    return {QString::number(qRound(logical.x() * ratio)), QString::number(qRound(logical.y() * ratio))};
}

// A small grey card from a camera that writes its make again in its model
// ("Canon EOS D30"), as the decoders would not.
QString writeGreyCard(const QString &path)
{
    DngFixture f = DngFixture::bayer(320, 240, "RGGB");
    const std::array<double, 3> neutral{0.45, 1.0, 0.65};
    f.black = {512, 512, 512, 512};
    f.white = 15000;
    f.colorMatrix =
        MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
    f.asShotNeutral = neutral;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int colour = f.cfa[std::size_t(y % 2)][std::size_t(x % 2)];
            f.samples[std::size_t(y) * 320 + std::size_t(x)] =
                std::uint16_t(512 + 0.25 * neutral[std::size_t(colour)] * (15000 - 512));
        }
    f.make = "Canon";
    f.model = "Canon EOS D30";
    return f.write(path) ? path : QString();
}

// Red less green of the mean colour around a point: the mask overlay's tint.
int redCast(const QColor &c)
{
    return c.red() - c.green();
}

// The window opens as on a first start: no layout kept from an earlier one.
void forgetWindowLayout()
{
    for (const char *key : {"windowGeometry", "dockState", "foldersWidth", "toolsWidth", "foldersShown",
                            "toolsShown", "filmstripShown"})
        appSettings()->remove(QString::fromLatin1(key));
}

} // namespace

class MainWindowOnScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        isolateFolders(root.path());
        compute::prepare();
        // The window as the program shows it: its palette, font and style sheet.
        theme::install(*qApp);
    }
    void sampleChartAfterTheFirstRender();
    void realCameraChart();
    void rawWithoutPreviewGetsATile();
    void derivedDngInFilmEditShowsAsItsSource();
    void savedEditMarksItsPicture();
    void filmstripHeaderOnScreen();
    void dockDroppedOverTheWindowDocks();
    void filmEditOnTheRealEngine();
    void exportsNumberOnAndKeepTheCameraNames();
    void maskViewsStayOnTheCanvas();

private:
    // The screen after the render of the open picture's current look.
    QImage grabSettled(MainWindow &window, Document &doc)
    {
        const bool rendered = QTest::qWaitFor(
            [&] {
                return (doc.shown() && doc.shown()->key == doc.decodeKeyFor(doc.shown()->key.path) &&
                        doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy() &&
                        !doc.renderPending() && !doc.image().isNull()) ||
                       !doc.error().isEmpty();
            },
            180000);
        if (!rendered || !doc.error().isEmpty())
            return {};
        window.canvasWidget()->repaint();
        QTest::qWait(100);
        QImage image = window.windowHandle()->screen()->grabWindow(window.canvasWidget()->winId()).toImage();
        image.setDevicePixelRatio(window.canvasWidget()->devicePixelRatioF());
        return image;
    }

    // Opens the picture in a shown window and grabs the screen after its first render.
    QImage openAndGrab(MainWindow &window, Document &doc, const QString &picture)
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        window.openFile(picture);
        const bool rendered = QTest::qWaitFor(
            [&] {
                return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number &&
                        !doc.renderBusy() && !doc.image().isNull()) ||
                       !doc.error().isEmpty();
            },
            180000);
        if (!rendered || !doc.error().isEmpty())
            return {};
        window.canvasWidget()->repaint();
        QTest::qWait(100);
        QImage image = window.windowHandle()->screen()->grabWindow(window.canvasWidget()->winId()).toImage();
        image.setDevicePixelRatio(window.canvasWidget()->devicePixelRatioF());
        return image;
    }
    // Opens the picture in a shown window and waits for its render.
    bool openAndRender(MainWindow &window, Document &doc, const QString &picture)
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.openFile(picture);
        return QTest::qWaitFor([&] { return rendered(doc) || !doc.error().isEmpty(); }, 180000) &&
               doc.error().isEmpty();
    }
    static bool rendered(const Document &doc)
    {
        return doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy() &&
               !doc.image().isNull();
    }
    // The mean colour of a widget's middle on the screen.
    static QColor middleOnScreen(MainWindow &window, const QWidget *widget, const QRect &area)
    {
        QImage shot = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
        shot.setDevicePixelRatio(window.devicePixelRatioF());
        const QPoint centre = widget->mapTo(&window, area.center());
        return meanAround(shot, centre.x(), centre.y());
    }
    QTemporaryDir root;
};

void MainWindowOnScreenTest::sampleChartAfterTheFirstRender()
{
    const QString source = QDir(QCoreApplication::applicationDirPath()).filePath("samples/colorchecker.dng");
    QVERIFY2(QFileInfo::exists(source), qPrintable(source));
    const QString picture = QDir(root.path()).filePath("colorchecker.dng");
    QVERIFY(QFile::copy(source, picture));
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    const QImage image = openAndGrab(window, doc, picture);
    QVERIFY2(!image.isNull(), qPrintable(doc.error()));
    QCOMPARE(window.windowTitle(), QStringLiteral("colorchecker.dng \u2014 Halvex"));

    // The chart's bottom row (1800 x 1200 picture, 200-px patches every 224
    // px from (100, 70)) is six greys, each darker than the one before. The
    // render keeps them neutral within 3 levels (the dark grey measures 3).
    const QRect v = window.canvasWidget()->viewRect();
    int previous = 256;
    QStringList seen;
    for (int column = 0; column < 6; ++column) {
        const double x = v.left() + v.width() * (200.0 + 224.0 * column) / 1800.0;
        const double y = v.top() + v.height() * 842.0 / 1200.0;
        const QColor c = meanAround(image, x, y);
        seen.append(c.name());
        const int spread =
            std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
        if (spread > 3 || c.green() >= previous) {
            const QString file = QDir::temp().filePath("mainwindow-chart.png");
            image.save(file);
            QFAIL(qPrintable(QStringLiteral("grey %1 is %2 after %3 (%4); image in %5")
                                 .arg(column)
                                 .arg(c.name())
                                 .arg(previous)
                                 .arg(seen.join(' '), file)));
        }
        previous = c.green();
    }

    // The develop dock shows the panel top on the screen: the search box's
    // own dark field, and drawn text in the tab bar and the Add mask row.
    QImage shot = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
    shot.setDevicePixelRatio(window.devicePixelRatioF());
    QDockWidget *develop = window.dock(1);
    const QRect dock(develop->mapTo(&window, QPoint(0, 0)), develop->size());
    const auto onScreen = [&](const QWidget *w) {
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        return w->isVisible() && dock.contains(r) ? r : QRect();
    };
    QLineEdit *search = nullptr;
    for (QLineEdit *e : develop->findChildren<QLineEdit *>())
        if (e->placeholderText() == QStringLiteral("Search the panels…"))
            search = e;
    QVERIFY(search);
    const QRect field = onScreen(search);
    QVERIFY(!field.isEmpty());
    QVERIFY(widgetimages::expectColor(shot, field.left() + 4.5, field.center().y() + 0.5,
                                      QColor(0x26, 0x26, 0x26), "develop-search"));
    const auto inked = [&](const QRect &r) {
        int count = 0;
        const QColor ground = widgetimages::at(shot, r.left() + 0.5, r.top() + 0.5);
        for (int y = r.top(); y <= r.bottom(); y += 2)
            for (int x = r.left(); x <= r.right(); x += 2)
                count += widgetimages::near(widgetimages::at(shot, x + 0.5, y + 0.5), ground, 40) ? 0 : 1;
        return count;
    };
    const QWidget *tabs = develop->findChild<QTabBar *>();
    QLabel *addMask = nullptr;
    for (QLabel *l : develop->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("Add mask"))
            addMask = l;
    QVERIFY(tabs && addMask);
    for (const QWidget *w : {tabs, static_cast<const QWidget *>(addMask)}) {
        const QRect r = onScreen(w);
        if (r.isEmpty() || inked(r) < 10) {
            const QString file = QDir::temp().filePath("mainwindow-develop.png");
            shot.save(file);
            QFAIL(qPrintable(QStringLiteral("%1 is not drawn in the develop dock; image in %2")
                                 .arg(w->metaObject()->className(), file)));
        }
    }

    // File > Export… of the open picture writes a JPEG whose metadata
    // ExifTool finds valid.
    const QString out = QDir(root.path()).filePath("out");
    window.exportDialogRunner = [&](ExportDialog &dialog) {
        dialog.exportTo->setCurrentIndex(1); // a folder of the test's own
        dialog.folder->setText(out);
        dialog.naming->setCurrentIndex(1);                          // the original name
        dialog.format->setCurrentIndex(dialog.format->findData(1)); // JPEG
        return int(QDialog::Accepted);
    };
    QSignalSpy finished(&doc, &Document::exportFinished);
    window.actionNamed("&Export…")->trigger();
    QVERIFY(finished.wait(120000));
    const QString written = finished.at(0).at(0).toString();
    QCOMPARE(written, QDir(out).filePath("colorchecker.jpg"));
    QVERIFY(finished.at(0).at(1).toBool());
    QProcess exiftool;
    exiftool.start("exiftool", {"-validate", "-warning", "-error", "-a", "-s", written});
    QVERIFY(exiftool.waitForFinished(60000));
    const QString report = QString::fromUtf8(exiftool.readAllStandardOutput());
    QVERIFY2(report.contains(QRegularExpression("Validate\\s*: OK")), qPrintable(report));
}

void MainWindowOnScreenTest::realCameraChart()
{
    const QString missing = realsamples::missing();
    if (!missing.isEmpty()) {
        if (realsamples::required())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const QString source = realsamples::path("canon-eos-550d-magiclantern-colorchart.dng");
    QVERIFY2(QFileInfo::exists(source), qPrintable(source));
    const QString picture = QDir(root.path()).filePath("canon-eos-550d-magiclantern-colorchart.dng");
    QVERIFY(QFile::copy(source, picture));
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    const QImage image = openAndGrab(window, doc, picture);
    QVERIFY2(!image.isNull(), qPrintable(doc.error()));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("canon-eos-550d-magiclantern-colorchart.dng \u2014 Halvex"));
    // Its Model tag holds the Make ("Canon EOS Kiss X4"); the name the
    // decoder gives may be that tag or its own ("EOS 550D"): either way the
    // facts name the maker once.
    QVERIFY2(doc.camera().startsWith(QStringLiteral("Canon EOS ")), qPrintable(doc.camera()));
    QVERIFY2(!doc.camera().startsWith(QStringLiteral("Canon Canon")), qPrintable(doc.camera()));
    // The picture is on the screen: its view holds more than one tone.
    const QRect v = window.canvasWidget()->viewRect();
    int darkest = 255, brightest = 0;
    for (int i = 1; i < 10; ++i)
        for (int j = 1; j < 10; ++j) {
            const int g =
                widgetimages::at(image, v.left() + v.width() * i / 10.0, v.top() + v.height() * j / 10.0)
                    .green();
            darkest = std::min(darkest, g);
            brightest = std::max(brightest, g);
        }
    QVERIFY2(brightest - darkest > 40, qPrintable(QStringLiteral("%1..%2").arg(darkest).arg(brightest)));
}

// The GoPro's VC-5 DNG carries no preview and LibRaw cannot open it: its tile
// is developed by our RAW road before it is ever opened, a picture of many
// tones.
void MainWindowOnScreenTest::rawWithoutPreviewGetsATile()
{
    const QString missing = realsamples::missing();
    if (!missing.isEmpty()) {
        if (realsamples::required())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const QDir folder(QDir(root.path()).filePath("gopro"));
    QVERIFY(folder.mkpath("."));
    const QString chart = folder.absoluteFilePath("chart.dng");
    const QString gopro = folder.absoluteFilePath("gopro-hero6-vc5.gpr");
    QVERIFY(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("samples/colorchecker.dng"),
                        chart));
    QVERIFY(QFile::copy(realsamples::path("gopro-hero6-vc5.gpr"), gopro));
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    QVERIFY2(!openAndGrab(window, doc, chart).isNull(), qPrintable(doc.error()));
    Filmstrip *strip = window.filmstripWidget();
    QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths().size(), 2, 20000);
    const QModelIndex tile = strip->model()->index(int(strip->shownPaths().indexOf(gopro)));
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT(!(image = tile.data(Qt::DecorationRole).value<QImage>()).isNull(), 60000);
    QCOMPARE(doc.currentFile(), chart);
    QCOMPARE(image.width(), 240);
    int darkest = 255, brightest = 0;
    for (int i = 1; i < 10; ++i)
        for (int j = 1; j < 10; ++j) {
            const int g = qGray(image.pixel(image.width() * i / 10, image.height() * j / 10));
            darkest = std::min(darkest, g);
            brightest = std::max(brightest, g);
        }
    QVERIFY2(brightest - darkest > 60, qPrintable(QStringLiteral("%1..%2").arg(darkest).arg(brightest)));
}

// The camera chart in Film Edit, and the plain HDR merge of it (a DNG the
// program derives, as the noise removal and Super Scale do) opened by the
// window and given the chart's Film Edit look: the screen shows the same
// colours. The chart's camera white is far from grey.
void MainWindowOnScreenTest::derivedDngInFilmEditShowsAsItsSource()
{
    const QString missing = realsamples::missing();
    if (!missing.isEmpty()) {
        if (realsamples::required())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString picture = QDir(folder.path()).filePath("chart.dng");
    QVERIFY(QFile::copy(realsamples::path("canon-eos-550d-magiclantern-colorchart.dng"), picture));
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    QVERIFY2(!openAndGrab(window, doc, picture).isNull(), qPrintable(doc.error()));
    doc.setNoFilm(false);
    const QImage source = grabSettled(window, doc);
    QVERIFY2(!source.isNull(), qPrintable(doc.error()));
    const Look filmLook = doc.currentLook();

    QSignalSpy written(&doc, &Document::denoisedDngWritten);
    RenderEngine::HdrOptions options;
    options.method = 3; // the plain merge, without a suggested tone
    doc.mergeToHdr({picture}, options);
    QVERIFY(written.wait(180000));
    const QString target = written.front().front().toString();
    // The window opens the file it was told of.
    QVERIFY(QTest::qWaitFor([&] { return doc.shown() && doc.shown()->key.path == target; }, 60000));
    doc.setWhiteBalanceMode(filmLook.whiteBalance);
    doc.setRecipe(filmLook.recipe);
    const QImage derived = grabSettled(window, doc);
    QVERIFY2(!derived.isNull(), qPrintable(doc.error()));

    const QRect v = window.canvasWidget()->viewRect();
    for (int i = 1; i < 8; ++i)
        for (int j = 1; j < 8; ++j) {
            const double x = v.left() + v.width() * i / 8.0, y = v.top() + v.height() * j / 8.0;
            const QColor a = meanAround(source, x, y), b = meanAround(derived, x, y);
            QVERIFY2(std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
                         std::abs(a.blue() - b.blue()) <= 6,
                     qPrintable(QStringLiteral("at %1, %2: %3 against the chart's %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(b.name(), a.name())));
        }
}

// A picture edited with a slider and no snapshot: once its edits are saved,
// its tile shows the edited mark on the screen, is:edited finds it and the
// other picture not, its edited thumbnails are on disk with the edited look,
// and Browse shows the edited picture under the EDITED badge.
void MainWindowOnScreenTest::savedEditMarksItsPicture()
{
    forgetWindowLayout();
    const QString source = QDir(QCoreApplication::applicationDirPath()).filePath("samples/colorchecker.dng");
    QVERIFY2(QFileInfo::exists(source), qPrintable(source));
    const QDir folder(QDir(root.path()).filePath("edited"));
    QVERIFY(folder.mkpath("."));
    const QString picture = folder.absoluteFilePath("chart.dng");
    QVERIFY(QFile::copy(source, picture) && QFile::copy(source, folder.absoluteFilePath("plain.dng")));
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    QVERIFY2(!openAndGrab(window, doc, picture).isNull(), qPrintable(doc.error()));
    Filmstrip *strip = window.filmstripWidget();
    QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths().size(), 2, 20000);
    QVERIFY(!strip->model()->isEdited(picture));

    // Two large steps of the exposure slider shown, from the keyboard.
    ParamSlider *exposure = nullptr;
    for (ParamSlider *slider : window.findChildren<ParamSlider *>())
        if (slider->isVisibleTo(&window) && (slider->name() == QStringLiteral("Exposure") ||
                                             slider->name() == QStringLiteral("Negative exposure")))
            exposure = slider;
    QVERIFY(exposure);
    QTest::keyClick(exposure->slider(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(exposure->slider(), Qt::Key_Right, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(strip->model()->isEdited(picture), 20000);
    QVERIFY(!strip->model()->isEdited(folder.absoluteFilePath("plain.dng")));

    // The edited thumbnails on disk show the render of the edit.
    const auto meanAt = [](const QImage &image, QPointF centre, int radius) {
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx, ++n) {
                const QColor c = image.pixelColor(int(centre.x()) + dx, int(centre.y()) + dy);
                r += c.red();
                g += c.green();
                b += c.blue();
            }
        return QColor(qRound(r / n), qRound(g / n), qRound(b / n));
    };
    const auto centreOf = [&](const QImage &image, int radius) {
        return meanAt(image, QPointF(image.width() / 2.0, image.height() / 2.0), radius);
    };
    // The render the edit settles on, after any render it asks to follow.
    const auto settledRender = [&] {
        return !doc.renderBusy() && !doc.renderPending() && !doc.decodingNow() && !doc.image().isNull();
    };
    QTRY_VERIFY_WITH_TIMEOUT(settledRender(), 60000);
    const QColor edited = centreOf(doc.image(), 4);
    const QString small = thumbs::editedThumbnailPath(picture);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(small) && thumbs::isEditedLargeThumbnailCurrent(picture) &&
                                 widgetimages::near(centreOf(QImage(small), 2), edited, 14),
                             20000);

    // is:edited in the strip's search box finds the edited picture alone.
    QLineEdit *search = nullptr;
    for (QLineEdit *e : strip->findChildren<QLineEdit *>())
        if (e->placeholderText().startsWith(QStringLiteral("Search")))
            search = e;
    QVERIFY(search);
    search->setText(QStringLiteral("is:edited"));
    QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths(), QStringList{picture}, 20000);

    // The tile's edited mark on the screen: the accent disc beside its lines.
    StripView *view = strip->stripView();
    window.repaint();
    QTest::qWait(100);
    QImage shot = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
    shot.setDevicePixelRatio(window.devicePixelRatioF());
    const QRectF tile = tiles::tileRect(QRectF(view->visualRect(view->model()->index(0, 0))));
    const QPointF mark = QPointF(view->viewport()->mapTo(&window, QPoint(0, 0))) +
                         tiles::editedMarkCentre(tile) + QPointF(5, 0.5);
    QVERIFY(widgetimages::expectColor(shot, mark.x(), mark.y(), theme::accentColor(), "edited-mark"));

    // Browse shows the edited picture under the green EDITED badge.
    window.actionNamed(QStringLiteral("&Browse"))->trigger();
    BrowseView *browse = window.findChild<BrowseView *>();
    QVERIFY(browse);
    QTRY_VERIFY_WITH_TIMEOUT(browse->isVisible() && browse->currentPath() == picture &&
                                 browse->heldPaths().contains(picture),
                             20000);
    window.repaint();
    QTest::qWait(100);
    shot = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
    const qreal dpr = window.devicePixelRatioF();
    const QPointF origin(browse->mapTo(&window, QPoint(0, 0)));
    // Where the view fits its picture: 24 px in, 52 px down, left of the
    // info panel when it shows.
    const QRectF area(origin.x() + 24, origin.y() + 52, browse->width() - (browse->infoShown() ? 358 : 48),
                      browse->height() - 100);
    const QSizeF shownSize = QSizeF(browse->shownImage().size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF shown(area.x() + (area.width() - shownSize.width()) / 2,
                       area.y() + (area.height() - shownSize.height()) / 2, shownSize.width(),
                       shownSize.height());
    const QColor browsed = meanAt(shot, shown.center() * dpr, 4);
    int green = 0;
    for (int y = int(origin.y() * dpr); y < int(shown.top() * dpr); ++y)
        for (int x = int(shown.left() * dpr); x < int(shown.right() * dpr); ++x)
            green += widgetimages::near(shot.pixelColor(x, y), QColor(48, 196, 92), 10) ? 1 : 0;
    if (!widgetimages::near(browsed, edited, 14) || green < 40) {
        const QString file = QDir::temp().filePath("mainwindow-browse-edited.png");
        shot.save(file);
        QFAIL(qPrintable(QStringLiteral("Browse shows %1 for the edit's %2 with %3 badge pixels; image in %4")
                             .arg(browsed.name(), edited.name())
                             .arg(green)
                             .arg(file)));
    }

    // Its settings synced onto the plain copy, which stays unopened: the
    // copy's new look is rendered by the real engine for its tile, its
    // edited thumbnails and Browse, and matches the edited picture's.
    search->clear();
    QTRY_COMPARE_WITH_TIMEOUT(strip->shownPaths().size(), 2, 20000);
    const QString plain = folder.absoluteFilePath("plain.dng");
    doc.syncSettingsFrom(picture, {picture, plain});
    const auto plainLook = [&] { return centreOf(QImage(thumbs::editedLargeThumbnailPath(plain)), 4); };
    QTRY_VERIFY_WITH_TIMEOUT(strip->model()->isEdited(plain) && thumbs::isEditedLargeThumbnailCurrent(plain),
                             120000);
    QTRY_VERIFY2_WITH_TIMEOUT(widgetimages::near(plainLook(), edited, 14),
                              qPrintable(plainLook().name() + QStringLiteral(" for ") + edited.name()), 20000);
    QCOMPARE(doc.currentFile(), picture);
    QVERIFY(widgetimages::near(centreOf(strip->model()->cachedThumbnail(plain), 2), edited, 14));
}

// The first start's strip header on the screen: each control's border at
// both its edges, the strip's own background just outside them, so nothing
// is cut at the bar's end and no two controls touch.
void MainWindowOnScreenTest::filmstripHeaderOnScreen()
{
    forgetWindowLayout();
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(1440, 900));
    const Filmstrip &strip = *window.filmstripWidget();
    const QWidget *header = stripheader::bar(strip);
    QTRY_VERIFY2(stripheader::fault(header).isEmpty(), qPrintable(stripheader::fault(header)));
    const QColor background(26, 26, 26);
    // Whether every control's edges and the background beside them are
    // drawn as a person sees them in this grab.
    const auto drawn = [&](const QImage &image) {
        for (const QWidget *control : stripheader::shownControls(header)) {
            if (qobject_cast<const QLabel *>(control) || control->width() == 0)
                continue;
            const QRect r(control->mapTo(&window, QPoint(0, 0)), control->size());
            const double y = r.center().y() + 0.5;
            for (const double x : {r.left() + 0.5, r.right() + 0.5})
                if (widgetimages::near(widgetimages::at(image, x, y), background, 6) &&
                    !widgetimages::near(widgetimages::at(image, x, y), QColor(68, 68, 68)))
                    return false;
            if (!widgetimages::near(widgetimages::at(image, r.left() - 1.5, y), background) ||
                !widgetimages::near(widgetimages::at(image, r.right() + 2.5, y), background))
                return false;
        }
        return true;
    };
    // A loaded machine's X server may hand over a frame from before the
    // header's last layout: grab again until the frame settles (a few
    // seconds at most), then check the last grab.
    QImage image;
    for (int attempt = 0; attempt < 25; ++attempt) {
        window.repaint();
        QTest::qWait(100 + 100 * std::min(attempt, 4));
        image = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
        image.setDevicePixelRatio(window.devicePixelRatioF());
        if (drawn(image))
            break;
    }

    int checked = 0;
    for (const QWidget *control : stripheader::shownControls(header)) {
        if (qobject_cast<const QLabel *>(control) || control->width() == 0)
            continue;
        const QRect r(control->mapTo(&window, QPoint(0, 0)), control->size());
        const double y = r.center().y() + 0.5;
        const QString name = stripheader::nameOf(control);
        for (const double x : {r.left() + 0.5, r.right() + 0.5}) {
            const QColor edge = widgetimages::at(image, x, y);
            if (widgetimages::near(edge, background, 6))
                QVERIFY(widgetimages::expectColor(image, x, y, QColor(68, 68, 68), "strip-header-" + name));
        }
        QVERIFY(widgetimages::expectColor(image, r.left() - 1.5, y, background, "strip-header-" + name));
        QVERIFY(widgetimages::expectColor(image, r.right() + 2.5, y, background, "strip-header-" + name));
        ++checked;
    }
    // Beside the folders and the develop panel with its tab row, the first
    // start's strip shows four controls or more before its more menu.
    QVERIFY2(checked >= 4, qPrintable(QString::number(checked)));
}

// The folders dock set free, then dragged by its title with the real
// pointer (button held in the X server) and let go over the canvas: it is
// back in the window.
void MainWindowOnScreenTest::dockDroppedOverTheWindowDocks()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed: the drag needs the X server's own pointer");
    forgetWindowLayout();
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QDockWidget *folders = window.dock(0);
    QVERIFY(folders && folders->titleBarWidget());

    // Set free beside the window, away from it.
    folders->setFloating(true);
    folders->move(window.frameGeometry().right() + 80, 120);
    QVERIFY(QTest::qWaitForWindowExposed(folders));
    QTRY_VERIFY(folders->isFloating() && !window.frameGeometry().contains(folders->geometry().center()));

    const qreal ratio = window.devicePixelRatioF();
    const QWidget *title = folders->titleBarWidget();
    const QPointF grip = title->mapToGlobal(QPointF(title->width() / 3.0, title->height() / 2.0));
    const QWidget *canvas = window.canvasWidget();
    const QPointF drop = canvas->mapToGlobal(QPointF(canvas->width() / 2.0, canvas->height() / 2.0));
    QVERIFY(runXdotool(QStringList{"mousemove"} + serverPoint(grip, ratio)));
    QTRY_VERIFY((QCursor::pos() - grip.toPoint()).manhattanLength() <= 2);
    QVERIFY(runXdotool({"mousedown", "1"}));
    // The pointer travels in steps, each seen by the window before the next.
    const QPoint start = folders->pos();
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        const QPointF at = grip + (drop - grip) * (double(i) / steps);
        QVERIFY(runXdotool(QStringList{"mousemove"} + serverPoint(at, ratio)));
        QTRY_VERIFY((QCursor::pos() - at.toPoint()).manhattanLength() <= 2);
    }
    // The dock followed the pointer while the button was held.
    QTRY_VERIFY2(!folders->isFloating() || folders->pos() != start, "the dock did not follow the drag");
    QVERIFY(runXdotool({"mouseup", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!folders->isFloating(), 3000);
    QCOMPARE(window.dockWidgetArea(folders), Qt::LeftDockWidgetArea);
    QVERIFY(folders->isVisible());
}

// The sample chart on the real Document and engine, worked in Film Edit as
// a person does.
void MainWindowOnScreenTest::filmEditOnTheRealEngine()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed: the clicks need the X server's own pointer");
    forgetWindowLayout();
    const QString source = QDir(QCoreApplication::applicationDirPath()).filePath("samples/colorchecker.dng");
    const QString picture = QDir(root.path()).filePath("film/colorchecker.dng");
    QVERIFY(QDir(root.path()).mkpath("film"));
    QVERIFY(QFile::copy(source, picture));
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    window.move(0, 0);
    QVERIFY2(!openAndGrab(window, doc, picture).isNull(), qPrintable(doc.error()));
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !doc.decodingNow() && !doc.renderBusy() && !doc.isLoading(); },
                               120000);
    };

    // The tour's steps on film controls show the picture in Film Edit, with
    // the Film & Paper panel on the screen, and the next step brings it back
    // to RAW Edit with no step left in its history.
    QVERIFY(doc.currentLook().recipe.noFilm);
    const std::size_t steps = doc.editHistory().undoList().size();
    window.startWalkthrough();
    auto *tour = window.findChild<walkthrough::Overlay *>();
    QVERIFY(tour);
    tour->showStep(5);
    QVERIFY(!doc.currentLook().recipe.noFilm);
    QTRY_VERIFY_WITH_TIMEOUT(!tour->holeRect().isEmpty(), 5000);
    tour->showStep(10);
    QVERIFY(doc.currentLook().recipe.noFilm);
    QCOMPARE(doc.editHistory().undoList().size(), steps);
    delete tour;
    QVERIFY(settled());

    // Randomize clicked by the X server's pointer, draw after draw: every
    // click lands on it, none on the Intensity slider that a moved panel
    // would have put there.
    doc.setNoFilm(false);
    QVERIFY(settled());
    Inspector *inspector = window.inspectorWidget();
    QToolButton *randomize = nullptr;
    for (QToolButton *b : inspector->findChildren<QToolButton *>())
        if (b->text() == QStringLiteral("Randomize"))
            randomize = b;
    QVERIFY(randomize);
    QTRY_VERIFY(randomize->isVisible());
    inspector->ensureWidgetVisible(randomize, 0, 300);
    QTest::qWait(200);
    const qreal ratio = window.devicePixelRatioF();
    const QPointF spot = randomize->mapToGlobal(QPointF(randomize->width() / 2.0, randomize->height() / 2.0));
    QVERIFY(runXdotool(QStringList{"mousemove"} + serverPoint(spot, ratio)));
    QTRY_VERIFY((QCursor::pos() - spot.toPoint()).manhattanLength() <= 2);
    const double intensity = doc.currentLook().recipe.intensity;
    for (int i = 0; i < 8; ++i) {
        const std::size_t before = doc.editHistory().undoList().size();
        QVERIFY(runXdotool({"click", "1"}));
        QTRY_VERIFY2_WITH_TIMEOUT(doc.editHistory().undoList().size() == before + 1,
                                  qPrintable(QStringLiteral("click %1 drew nothing").arg(i + 1)), 5000);
        QVERIFY(settled());
        QVERIFY2(randomize->rect().contains(randomize->mapFromGlobal(QCursor::pos())),
                 qPrintable(QStringLiteral("Randomize moved from under the pointer after draw %1 (%2)")
                                .arg(i + 1)
                                .arg(doc.currentFilmStock() ? doc.currentFilmStock()->name : QString())));
    }
    QCOMPARE(doc.currentLook().recipe.intensity, intensity);

    // File > Export… named with the film writes Pan 400's plain name.
    doc.setFilm("bw_pan_400");
    QVERIFY(settled());
    const QString out = QDir(root.path()).filePath("film-out");
    window.exportDialogRunner = [&](ExportDialog &dialog) {
        dialog.exportTo->setCurrentIndex(1);
        dialog.folder->setText(out);
        dialog.naming->setCurrentIndex(0);                          // the original name and the film
        dialog.format->setCurrentIndex(dialog.format->findData(1)); // JPEG
        return int(QDialog::Accepted);
    };
    QSignalSpy finished(&doc, &Document::exportFinished);
    window.actionNamed("&Export…")->trigger();
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.at(0).at(0).toString(), QDir(out).filePath("colorchecker_Pan400.jpg"));
    QVERIFY(finished.at(0).at(1).toBool());
    QVERIFY(QFileInfo(QDir(out).filePath("colorchecker_Pan400.jpg")).size() > 0);
}

// File > Export… twice with a name that carries "{seq}": the second export
// takes the next number instead of meeting the first file; both files carry
// the camera's Make and Model as the picture wrote them, read by ExifTool.
void MainWindowOnScreenTest::exportsNumberOnAndKeepTheCameraNames()
{
    const QString picture = writeGreyCard(QDir(root.path()).filePath("card.dng"));
    QVERIFY(!picture.isEmpty());
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    QVERIFY2(openAndRender(window, doc, picture), qPrintable(doc.error()));
    const QString out = QDir(root.path()).filePath("numbered");
    int asked = 0;
    window.exportDialogRunner = [&](ExportDialog &dialog) {
        ++asked;
        dialog.exportTo->setCurrentIndex(1);
        dialog.folder->setText(out);
        dialog.naming->setCurrentIndex(3); // custom name
        dialog.text->setText(QStringLiteral("Trip-{seq}"));
        dialog.existing->setCurrentIndex(0); // ask: a second Trip-001 would ask
        dialog.camera->setChecked(true);
        dialog.format->setCurrentIndex(dialog.format->findData(1));
        return int(QDialog::Accepted);
    };
    window.replaceAnswer = [](const QString &target) -> std::optional<bool> {
        QTest::qFail(qPrintable(target + " already exists"), __FILE__, __LINE__);
        return std::nullopt;
    };
    QSignalSpy finished(&doc, &Document::exportFinished);
    for (int i = 1; i <= 2; ++i) {
        window.actionNamed("&Export…")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), i, 120000);
        QVERIFY2(finished.last().at(1).toBool(), qPrintable(doc.error()));
        QCOMPARE(finished.last().at(0).toString(),
                 QDir(out).filePath(QStringLiteral("Trip-00%1.jpg").arg(i)));
    }
    QCOMPARE(asked, 2);
    QProcess exiftool;
    exiftool.start("exiftool", {"-s3", "-IFD0:Make", "-IFD0:Model", QDir(out).filePath("Trip-002.jpg")});
    QVERIFY(exiftool.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"Canon", "Canon EOS D30"}));
}

// While a mask is edited its red overlay shows on the canvas only: the
// picture's tile in the strip keeps the picture's own colour. An object
// mask says nothing before its first click; the error of a click whose
// model is missing goes once the click is undone.
void MainWindowOnScreenTest::maskViewsStayOnTheCanvas()
{
    const QString picture = writeGreyCard(QDir(root.path()).filePath("masked.dng"));
    QVERIFY(!picture.isEmpty());
    Document doc(makeAppData());
    MotionDocument motion(makeAppData());
    MainWindow window(doc, motion, nullptr, {});
    QVERIFY2(openAndRender(window, doc, picture), qPrintable(doc.error()));
    Filmstrip &strip = *window.filmstripWidget();
    QTRY_VERIFY(strip.shownPaths().contains(picture));
    StripView *view = strip.stripView();
    const QModelIndex tile = view->model()->index(int(strip.shownPaths().indexOf(picture)), 0);
    const auto tileColour = [&] {
        return middleOnScreen(window, view->viewport(), view->visualRect(tile).adjusted(12, 12, -12, -30));
    };
    const auto canvasColour = [&] {
        return middleOnScreen(window, window.canvasWidget(), window.canvasWidget()->viewRect());
    };
    QTest::qWait(1000); // the edited thumbnail follows the render
    const QColor plainTile = tileColour();

    doc.addMask(0, false, false); // a polygon over the middle, selected
    doc.setMaskOverlay(true);
    QTRY_VERIFY_WITH_TIMEOUT(rendered(doc) && redCast(canvasColour()) > 40, 60000);
    QTest::qWait(1000);
    const QColor maskedTile = tileColour();
    if (std::abs(redCast(maskedTile) - redCast(plainTile)) > 12) {
        const QString file = QDir::temp().filePath("mainwindow-masked-tile.png");
        window.windowHandle()->screen()->grabWindow(window.winId()).toImage().save(file);
        QFAIL(qPrintable(QStringLiteral("the tile went from %1 to %2 with the overlay; image in %3")
                             .arg(plainTile.name(), maskedTile.name(), file)));
    }
    doc.setMaskOverlay(false);

    doc.addAiMask("object", false);
    QTRY_VERIFY_WITH_TIMEOUT(rendered(doc), 60000);
    QTest::qWait(200);
    QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
    doc.addObjectPoint({0.5, 0.5}, true); // no model in this folder: it fails
    QTRY_VERIFY_WITH_TIMEOUT(doc.error().startsWith("The AI mask could not be made"), 60000);
    QAction *undo = nullptr; // its text names the step: "&Undo Add to Object"
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text().startsWith(QStringLiteral("&Undo")))
            undo = action;
    QVERIFY(undo);
    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(doc.selectedObjectMask() && doc.selectedObjectMask()->points.empty(), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(rendered(doc) && doc.error().isEmpty(), qPrintable(doc.error()), 60000);
}

QTEST_MAIN(MainWindowOnScreenTest)
#include "tst_mainwindow_window.moc"
