// The loupe, full-quality zoom and derived files of a Document on the real
// engine, with a small DNG made by the project's own writer: the full-size
// renders land, the linear HDR merge writes its file and edits, and the
// writers this build lacks say so and leave no file.

#include "IsolatedFolders.h"
#include "document/Document.h"
#include "platform/ComputeDevice.h"
#include "platform/Matrix3.h"
#include "raw/DngWriter.h"
#include "recipe/EditsFile.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>

class LoupeEngineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
        compute::prepare();
        DngFixture f = DngFixture::bayer(320, 240, "RGGB");
        for (std::size_t i = 0; i < f.samples.size(); ++i) {
            const std::size_t x = i % 320, y = i / 320;
            f.samples[i] = std::uint16_t(600 + (x * 37 + y * 11) % 12000);
        }
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
        f.asShotNeutral = std::array<double, 3>{0.4, 1.0, 0.6};
        picture = dir.filePath("small.dng");
        QVERIFY(f.write(picture));
    }

    void loupeAndDetailFromFullSize()
    {
        Document doc(makeAppData());
        QVERIFY(open(doc));
        doc.setFullQualityZoom(true);
        doc.setLoupeViewSize(QSize(64, 48));
        doc.setLoupe(true);
        doc.setViewport(Document::Viewport{QRectF(0.25, 0.25, 0.5, 0.5), true}, QSize(160, 120));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (!doc.loupePicture().isNull() && !doc.detailPicture().isNull()) ||
                       !doc.error().isEmpty();
            },
            60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QCOMPARE(doc.loupePicture().size(), QSize(64, 48));
        // The settle timer still runs; it finds the detail current and stops.
        QVERIFY(QTest::qWaitFor([&] { return !doc.detailRenderPending(); }, 5000));
    }

    void derivedFiles()
    {
        Document doc(makeAppData());
        QVERIFY(open(doc));

        // Without the models installed: the engine's reason, no file.
        doc.removeNoise(2);
        QVERIFY(QTest::qWaitFor([&] { return !doc.jobRunningNow(); }, 60000));
        QVERIFY2(doc.error().startsWith("AI noise removal could not run: "), qPrintable(doc.error()));
        doc.superScale(1);
        QVERIFY(QTest::qWaitFor([&] { return !doc.jobRunningNow(); }, 60000));
        QVERIFY2(doc.error().startsWith("Super Scale could not run: "), qPrintable(doc.error()));
        QVERIFY(!QFileInfo::exists(dir.filePath("small-NR.dng")));
        QVERIFY(!QFileInfo::exists(dir.filePath("small-2x.dng")));

        QSignalSpy written(&doc, &Document::denoisedDngWritten);
        RenderEngine::HdrOptions options;
        options.synthetic = true; // a bracket made from the one picture
        doc.mergeToHdr({picture}, options);
        QVERIFY(written.wait(120000));
        const QString target = written.front().front().toString();
        QCOMPARE(target, dir.filePath("small-HDR.dng"));
        QVERIFY(QFileInfo(target).size() > 0);
        const auto look = loadEdits(target);
        QVERIFY(look);
        QVERIFY(look->recipe.hdrTone.active);
        QVERIFY(look->recipe.noFilm);

        // The merged picture opens in the plain reading mode, though new
        // pictures take another.
        doc.open(target);
        QVERIFY(QTest::qWaitFor(
            [&] { return (doc.shown() && doc.shown()->key.path == target) || !doc.error().isEmpty(); },
            60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        const Recipe &opened = doc.currentLook().recipe;
        QCOMPARE(opened.toneMapper, std::string("pure"));
        QCOMPARE(opened.rawDemosaic, std::string("rcd"));
        QCOMPARE(opened.rawHighlights, std::string("opposed"));
        QVERIFY(opened.cameraProfile.empty());
        QCOMPARE(opened.sharpening.amount, 55.0);
        QCOMPARE(opened.sharpening.radius, 0.8);
        QVERIFY(opened.hdrTone.active);
    }

    // A derived DNG given its source's Film Edit look renders as the source
    // does: the plain merge of the one picture, whose camera white is far
    // from grey, keeps its colours through the film.
    void derivedDngInFilmEditLooksLikeItsSource()
    {
        Document doc(makeAppData());
        QVERIFY(open(doc));
        doc.setNoFilm(false);
        QVERIFY(settled(doc));
        const Look filmLook = doc.currentLook();
        QVERIFY(!filmLook.recipe.noFilm);
        const std::array<double, 3> source = meanOf(doc.image());

        QSignalSpy written(&doc, &Document::denoisedDngWritten);
        RenderEngine::HdrOptions options;
        options.method = 3; // the plain merge, without a suggested tone
        doc.mergeToHdr({picture}, options);
        QVERIFY(written.wait(120000));
        const QString target = written.front().front().toString();
        doc.open(target);
        QVERIFY(QTest::qWaitFor(
            [&] { return (doc.shown() && doc.shown()->key.path == target) || !doc.error().isEmpty(); },
            60000));
        doc.setWhiteBalanceMode(filmLook.whiteBalance);
        doc.setRecipe(filmLook.recipe);
        QVERIFY(settled(doc));
        QVERIFY(!doc.currentLook().recipe.noFilm);
        const std::array<double, 3> derived = meanOf(doc.image());
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(derived[size_t(c)] - source[size_t(c)]) < 6,
                     qPrintable(QStringLiteral("Film Edit mean %1 %2 %3 against the source's %4 %5 %6")
                                    .arg(derived[0])
                                    .arg(derived[1])
                                    .arg(derived[2])
                                    .arg(source[0])
                                    .arg(source[1])
                                    .arg(source[2])));
    }

private:
    // The open picture rendered with the current look, and nothing pending.
    static bool settled(Document &doc)
    {
        QSignalSpy rendered(&doc, &Document::imageChanged);
        return QTest::qWaitFor(
                   [&] {
                       return (!rendered.isEmpty() && !doc.renderPending() && doc.shown() &&
                               doc.shown()->key == doc.decodeKeyFor(doc.shown()->key.path) &&
                               doc.renderedNumber() == doc.shown()->loaded.number) ||
                              !doc.error().isEmpty();
                   },
                   60000) &&
               doc.error().isEmpty();
    }

    static std::array<double, 3> meanOf(const QImage &image)
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        std::array<double, 3> sum{};
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar *line = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x)
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += line[x * 3 + c];
        }
        const double count = std::max(1.0, double(rgb.width()) * rgb.height());
        return {sum[0] / count, sum[1] / count, sum[2] / count};
    }

    bool open(Document &doc)
    {
        doc.open(picture);
        return QTest::qWaitFor(
                   [&] {
                       return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number) ||
                              !doc.error().isEmpty();
                   },
                   60000) &&
               doc.error().isEmpty();
    }

    QTemporaryDir dir;
    QString picture;
};

QTEST_MAIN(LoupeEngineTest)
#include "tst_document_loupe_engine.moc"
