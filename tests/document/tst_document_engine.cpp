// The Document with the real render engine, end to end: a small DNG written
// by our own writer is opened, rendered, edited, saved and exported; a white
// balance dragged on it shows before its decode lands, in the picture, the
// loupe and the zoomed detail; the GoPro sample keeps its balance from RAW
// Edit to Film Edit.

#include "IsolatedFolders.h"
#include "RealSamples.h"
#include "document/Document.h"
#include "document/DocumentEngine.h"
#include "platform/ComputeDevice.h"
#include "platform/Matrix3.h"
#include "raw/DngWriter.h"
#include "recipe/EditsFile.h"

#include <QImageReader>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>

class DocumentEngineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
        compute::prepare();
    }

    void openEditSaveExport()
    {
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
        const QString picture = dir.filePath("small.dng");
        QVERIFY(f.write(picture));

        Document doc(makeAppData());
        doc.open(picture);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number) ||
                       !doc.error().isEmpty();
            },
            60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QCOMPARE(doc.currentFile(), picture);
        QVERIFY(!doc.image().isNull());
        QVERIFY(doc.status().startsWith(
            QStringLiteral("%1x%2").arg(doc.shown()->loaded.width).arg(doc.shown()->loaded.height)));

        // An edit renders again and is written to the edits file.
        Recipe r = doc.currentLook().recipe;
        r.exposureEV = 1;
        doc.setRecipe(r);
        QVERIFY(doc.saveEdits(false));
        QCOMPARE(loadEdits(picture)->recipe.exposureEV, 1.0);
        QVERIFY(QTest::qWaitFor(
            [&] { return !doc.renderBusy() && doc.resolved() && doc.resolved()->exposureEV == 1.0; }, 60000));

        QSignalSpy finished(&doc, &Document::exportFinished);
        const QString target = dir.filePath("out/small.jpg");
        QDir().mkpath(dir.filePath("out"));
        ExportOptions options;
        options.format = 1;
        options.longEdge = 200;
        doc.exportTo(target, options);
        QVERIFY(finished.wait(120000));
        QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(doc.error()));
        QCOMPARE(doc.status(), QStringLiteral("Exported small.jpg"));
        QImageReader reader(target);
        const QSize size = reader.size();
        QCOMPARE(std::max(size.width(), size.height()), 200);
    }

    // While the handle is held the new white balance's decode waits, and the
    // picture on screen already shows it through the engine's bridge; the
    // decode then lands without counting as loading, and its render shows
    // its own colour, not the bridge's shift on top of it.
    // A file whose as-shot white is damaged (a channel of 0) develops "As
    // shot" under the camera's daylight white, and the panel says so.
    void damagedAsShotWhiteShowsInTheSummary()
    {
        DngFixture f = DngFixture::bayer(64, 48, "RGGB");
        for (std::size_t i = 0; i < f.samples.size(); ++i)
            f.samples[i] = std::uint16_t(2000 + (i * 37) % 6000);
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
        f.asShotNeutral = std::array<double, 3>{0.0, 1.0, 0.6};
        const QString picture = dir.filePath("damaged-white.dng");
        QVERIFY(f.write(picture));

        Document doc(makeAppData());
        doc.open(picture);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number) ||
                       !doc.error().isEmpty();
            },
            60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        doc.setWhiteBalanceMode(1);
        QVERIFY(QTest::qWaitFor([&] { return !doc.renderBusy() && !doc.decodingNow(); }, 60000));
        QVERIFY(doc.shown()->loaded.asShotDamaged);
        QCOMPARE(doc.whiteBalanceSummary(), QStringLiteral("as-shot damaged · D65 · 6504 K"));
        QVERIFY(std::abs(doc.effectiveWhiteBalance().first - 6504) < 5);
    }

    void whiteBalanceShowsBeforeItsDecode()
    {
        const QString picture = dir.filePath("card.dng");
        QVERIFY(writeGreyCard(picture));

        auto held = std::make_shared<bool>(false);
        Document::Platform platform;
        platform.primaryButtonDown = [held] { return *held; };
        Document doc(makeAppData(), makeRenderEngine, platform, Document::Timing{});
        doc.open(picture);
        auto settled = [&] {
            return doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy() &&
                   !doc.decodingNow();
        };
        QVERIFY(QTest::qWaitFor([&] { return settled() || !doc.error().isEmpty(); }, 60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        const auto warmth = [&doc] {
            const QRgb p = doc.image().pixel(doc.image().width() / 2, doc.image().height() / 2);
            return qRed(p) - qBlue(p);
        };
        const int before = warmth();
        const int decodedNumber = doc.shown()->loaded.number;

        bool sawLoading = false;
        connect(&doc, &Document::changed, this, [&] { sawLoading |= doc.isLoading(); });
        *held = true;
        const auto [temperature, tint] = doc.effectiveWhiteBalance();
        doc.setCustomWhiteBalance(temperature * 1.6, tint);
        QVERIFY(QTest::qWaitFor([&] { return !doc.renderBusy() && warmth() != before; }, 60000));
        QVERIFY(doc.decodingNow());
        QCOMPARE(doc.shown()->loaded.number, decodedNumber);
        const int bridged = warmth();
        QVERIFY2(bridged > before + 12, qPrintable(QStringLiteral("%1 against %2").arg(bridged).arg(before)));

        *held = false;
        QVERIFY(
            QTest::qWaitFor([&] { return settled() && doc.shown()->loaded.number != decodedNumber; }, 60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QVERIFY(!sawLoading);
        QCOMPARE(doc.shown()->key.whiteBalance, std::string("custom"));
        // The bridge stands in for the camera's own colour tables, so the
        // decode lands near it; the bridge on top of the decode would warm
        // the grey about twice as much.
        const int decoded = warmth();
        QVERIFY2(
            decoded > before + 12 && decoded < bridged + (bridged - before) / 2,
            qPrintable(
                QStringLiteral("decoded %1, bridged %2, before %3").arg(decoded).arg(bridged).arg(before)));
    }

    // With the loupe open on a zoomed view, a held white-balance drag shows
    // in the loupe and the full-quality detail before its decode lands, as
    // in the picture around them; once it lands, both are made again from
    // the new full-size picture and keep its colour.
    void loupeAndDetailFollowAWhiteBalanceDrag()
    {
        const QString picture = dir.filePath("loupe-card.dng");
        QVERIFY(writeGreyCard(picture));
        auto held = std::make_shared<bool>(false);
        Document::Platform platform;
        platform.primaryButtonDown = [held] { return *held; };
        Document doc(makeAppData(), makeRenderEngine, platform, Document::Timing{});
        doc.setFullQualityZoom(true);
        doc.open(picture);
        const auto settled = [&] {
            return doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy() &&
                   !doc.decodingNow() && !doc.loupePicture().isNull() && !doc.detailPicture().isNull() &&
                   !doc.detailRenderPending();
        };
        QVERIFY(QTest::qWaitFor([&] { return doc.shown() || !doc.error().isEmpty(); }, 60000));
        doc.setLoupeViewSize(QSize(60, 40));
        doc.setLoupeCenter(PointD{0.5, 0.5});
        doc.setLoupe(true);
        doc.setViewport(Document::Viewport{QRectF(0.25, 0.25, 0.5, 0.5), true}, QSize(80, 60));
        QVERIFY(QTest::qWaitFor([&] { return settled() || !doc.error().isEmpty(); }, 60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        const auto warmthOf = [](const QImage &image) {
            const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
            return qRed(p) - qBlue(p);
        };
        const int before = warmthOf(doc.image());
        const int decodedNumber = doc.shown()->loaded.number;
        QVERIFY2(std::abs(warmthOf(doc.loupePicture()) - before) <= 2 &&
                     std::abs(warmthOf(doc.detailPicture()) - before) <= 2,
                 "the loupe and the detail show the picture's colour");

        *held = true;
        const auto [temperature, tint] = doc.effectiveWhiteBalance();
        doc.setCustomWhiteBalance(temperature * 1.6, tint);
        const auto bridgedEverywhere = [&] {
            return !doc.renderBusy() && warmthOf(doc.image()) > before + 12 &&
                   warmthOf(doc.loupePicture()) > before + 12 && warmthOf(doc.detailPicture()) > before + 12;
        };
        const bool followed = QTest::qWaitFor(bridgedEverywhere, 60000);
        const QString seen = QStringLiteral("picture %1, loupe %2, detail %3 (before %4)")
                                 .arg(warmthOf(doc.image()))
                                 .arg(warmthOf(doc.loupePicture()))
                                 .arg(warmthOf(doc.detailPicture()))
                                 .arg(before);
        QVERIFY2(followed, qPrintable(seen));
        QVERIFY(doc.decodingNow());
        QCOMPARE(doc.shown()->loaded.number, decodedNumber);
        const qint64 bridgedDetail = doc.detailPicture().cacheKey();

        *held = false;
        QVERIFY(QTest::qWaitFor(
            [&] { return settled() && doc.shown()->loaded.number != decodedNumber && !doc.renderBusy(); },
            60000));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QVERIFY(doc.detailPicture().cacheKey() != bridgedDetail);
        const int decoded = warmthOf(doc.image());
        QVERIFY2(std::abs(warmthOf(doc.loupePicture()) - decoded) <= 3 &&
                     std::abs(warmthOf(doc.detailPicture()) - decoded) <= 3,
                 qPrintable(QStringLiteral("picture %1, loupe %2, detail %3")
                                .arg(decoded)
                                .arg(warmthOf(doc.loupePicture()))
                                .arg(warmthOf(doc.detailPicture()))));
    }

    // The GoPro sample, a DNG calibrated under tungsten and D50 and shot in
    // daylight, opened at its defaults: Film Edit balances for its film's
    // daylight and must keep the colour that RAW Edit's as-shot balance
    // gives the frame, and the as-shot white must read as the daylight it is.
    void goproFilmEditKeepsRawEditBalance()
    {
        REQUIRE_REAL_SAMPLES();
        const QString picture = dir.filePath("gopro.gpr");
        QVERIFY(QFile::copy(realsamples::path("gopro-hero6-vc5.gpr"), picture));
        Document doc(makeAppData());
        const auto settledIn = [&](bool noFilm) {
            return QTest::qWaitFor(
                [&] {
                    return (doc.shown() && doc.shown()->key.noFilm == noFilm &&
                            doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy() &&
                            !doc.decodingNow()) ||
                           !doc.error().isEmpty();
                },
                120000);
        };
        // A new picture opens in RAW Edit, balanced as shot.
        doc.open(picture);
        QVERIFY(settledIn(true));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QCOMPARE(doc.shown()->key.whiteBalance, std::string("as-shot"));
        const std::array<double, 3> raw = frameMean(doc.image());
        const auto [kelvin, tint] = doc.effectiveWhiteBalance();
        doc.setNoFilm(false);
        QVERIFY(settledIn(false));
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QCOMPARE(doc.shown()->key.whiteBalance, std::string("film"));
        const std::array<double, 3> film = frameMean(doc.image());
        const QString figures = QStringLiteral("as shot %1 K %2; Film Edit %3/%4/%5, RAW Edit %6/%7/%8")
                                    .arg(kelvin, 0, 'f', 0)
                                    .arg(tint, 0, 'f', 1)
                                    .arg(film[0], 0, 'f', 1)
                                    .arg(film[1], 0, 'f', 1)
                                    .arg(film[2], 0, 'f', 1)
                                    .arg(raw[0], 0, 'f', 1)
                                    .arg(raw[1], 0, 'f', 1)
                                    .arg(raw[2], 0, 'f', 1);
        qInfo("%s", qPrintable(figures));
        // Through the D50 matrix the camera's neutral is a daylight near
        // 5000 K; through the tungsten one alone it read past 12000 K.
        QVERIFY2(kelvin > 4300 && kelvin < 6000 && std::fabs(tint) < 15, qPrintable(figures));
        // The film's print has its own contrast and brightness, not its own cast:
        // each channel's share of the frame's mean stays RAW Edit's.
        const double filmSum = film[0] + film[1] + film[2], rawSum = raw[0] + raw[1] + raw[2];
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(film[size_t(c)] / filmSum - raw[size_t(c)] / rawSum) < 0.02,
                     qPrintable(figures));
    }

private:
    // The mean of each channel over the whole frame, 0 to 255.
    static std::array<double, 3> frameMean(const QImage &image)
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        std::array<double, 3> sum{};
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb p = rgb.pixel(x, y);
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
            }
        const double n = double(rgb.width()) * double(rgb.height());
        return {sum[0] / n, sum[1] / n, sum[2] / n};
    }

    // A grey card under the as-shot light, evenly lit.
    static bool writeGreyCard(const QString &path)
    {
        DngFixture f = DngFixture::bayer(320, 240, "RGGB");
        const std::array<double, 3> neutral{0.45, 1.0, 0.7};
        for (std::size_t i = 0; i < f.samples.size(); ++i) {
            const std::size_t x = i % 320, y = i / 320;
            const int colour = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            f.samples[i] = std::uint16_t(512 + 2600 * neutral[std::size_t(colour)]);
        }
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
        f.asShotNeutral = neutral;
        return f.write(path);
    }

    QTemporaryDir dir;
};

QTEST_MAIN(DocumentEngineTest)
#include "tst_document_engine.moc"
