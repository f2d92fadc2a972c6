// The batch's single decode: a picture decoded for the export that follows
// gives the same preview as a decode at preview size, and its export, made
// from the full-size picture the decode kept, writes the same file as an
// export that decodes afresh. The view's: a picture opened keeps the full
// size its decode made for the zoom, the same as the zoom's own decode.
#include "../EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "io/QuickPreview.h"
#include "platform/Jobs.h"
#include "raw/RawFixtures.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

using namespace enginetest;

namespace {

// Detail for the noise and colour stages, and a clipped lamp for the
// highlight rebuild.
fixtures::Scene detailedScene()
{
    const auto n = fixtures::d65Neutral();
    return [n](int x, int y) {
        const bool lamp = (x - 200) * (x - 200) + (y - 120) * (y - 120) < 400;
        const double level = lamp ? 1.4 : 0.04 + 0.5 * double(x % 97) / 97.0 + ((x / 5 + y / 5) % 2) * 0.05;
        return std::array<double, 3>{n[0] * level, level * (0.7 + 0.3 * double(y) / 424.0), n[2] * level};
    };
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool samePixels(const DecodedPicture &a, const DecodedPicture &b)
{
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

} // namespace

class TestExportHandover : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    AppData m_folders;

    // A copy of the picture, of the same name, that may be removed once it is decoded.
    QString copyOf(const QString &source)
    {
        QDir(m_dir.path()).mkpath("copies");
        const QString copy = m_dir.filePath("copies/" + QFileInfo(source).fileName());
        QFile::remove(copy);
        return QFile::copy(source, copy) ? copy : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        // Every decode at preview size decodes: none comes from the cache.
        qputenv("HALVEX_NO_QUICK", "1");
        compute::prepare();
        m_folders = shippedFolders();
        m_folders.camerasXml = fixtures::writeCameraDatabase(m_dir.path());

        const auto bayer = [](int orientation) {
            DngFixture f = fixtures::camera(DngFixture::bayer(640, 424, "RGGB"), detailedScene());
            f.orientation = orientation;
            return f;
        };
        QVERIFY(bayer(1).write(m_dir.filePath("bayer.dng")));
        QVERIFY(bayer(6).write(m_dir.filePath("bayer-quarter.dng")));
        QVERIFY(bayer(3).write(m_dir.filePath("bayer-half.dng")));
        QVERIFY(fixtures::camera(DngFixture::xtrans(636, 420), detailedScene())
                    .write(m_dir.filePath("xtrans.dng")));
        QVERIFY(fixtures::linear(640, 424, detailedScene(), false).write(m_dir.filePath("linear.dng")));
    }

    void handedOverExportEqualsFreshOne_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("previewSize");
        QTest::addColumn<QString>("highlights");
        QTest::addColumn<int>("luminanceNoise");

        QTest::newRow("bayer") << m_dir.filePath("bayer.dng") << 256 << QString() << 0;
        QTest::newRow("bayer, a quarter turn")
            << m_dir.filePath("bayer-quarter.dng") << 300 << QString() << 0;
        QTest::newRow("bayer, a half turn") << m_dir.filePath("bayer-half.dng") << 256 << QString() << 0;
        QTest::newRow("x-trans") << m_dir.filePath("xtrans.dng") << 256 << QString() << 0;
        // The steps after the pixels run on each picture at its own size.
        QTest::newRow("filmic highlights, luminance noise")
            << m_dir.filePath("bayer.dng") << 256 << QStringLiteral("filmic") << 40;
        QTest::newRow("opposed highlights")
            << m_dir.filePath("bayer.dng") << 256 << QStringLiteral("opposed") << 0;
        // No reduction: the preview is the full-size picture.
        QTest::newRow("preview larger than the picture")
            << m_dir.filePath("bayer.dng") << 2560 << QString() << 0;
        // A linear file's preview is averaged while planning: it is decoded on its own.
        QTest::newRow("linear") << m_dir.filePath("linear.dng") << 256 << QString() << 0;

#if defined(__SANITIZE_ADDRESS__)
        // Under the address sanitizer the camera-sized samples take about a
        // minute each; the small ones still take every reader's road.
        constexpr qint64 largestSample = 2600 * 1024;
#else
        constexpr qint64 largestSample = std::numeric_limits<qint64>::max();
#endif
        const QString samples = fixtures::samplesFolder();
        if (samples.isEmpty() && realsamples::required())
            QFAIL(qPrintable(realsamples::missing()));
        if (!samples.isEmpty())
            for (const QFileInfo &f : QDir(samples).entryInfoList(QDir::Files))
                if (f.suffix() != "txt" && f.suffix() != "md" && f.size() <= largestSample)
                    QTest::newRow(qPrintable(f.fileName())) << f.absoluteFilePath() << 512 << QString() << 0;
    }

    void handedOverExportEqualsFreshOne()
    {
        QFETCH(QString, file);
        QFETCH(int, previewSize);
        QFETCH(QString, highlights);
        QFETCH(int, luminanceNoise);

        ExportOptions options;
        options.format = 0; // 16-bit TIFF: every difference shows
        options.longEdge = 0;

        DecodeKey key;
        key.previewSize = previewSize;
        key.highlights = highlights.toStdString();
        key.luminanceNoise = luminanceNoise;
        const Recipe recipe; // auto exposure: the export meters the loaded preview

        // The old road: a decode at preview size, then the export's own.
        key.path = file;
        const QString fresh = m_dir.filePath("fresh.tif");
        DecodedPicture freshPreview;
        {
            RenderEngine engine(m_folders);
            DecodedPicture preview = engine.decode(key);
            freshPreview.width = preview.width;
            freshPreview.height = preview.height;
            freshPreview.channels = preview.channels;
            freshPreview.pixels = preview.pixels;
            engine.load(preview, file);
            engine.exportTo(recipe, key, fresh, options);
        }

        // The handed-over road, on a copy removed before the export: the
        // export cannot read the file again.
        key.path = copyOf(file);
        QVERIFY(!key.path.isEmpty());
        const QString handed = m_dir.filePath("handed.tif");
        {
            RenderEngine engine(m_folders);
            DecodedPicture preview = engine.decodeForExport(key);
            QVERIFY(samePixels(preview, freshPreview));
            QVERIFY(RenderEngineProbe::decoder(engine).handedPicture);
            QCOMPARE(RenderEngineProbe::decoder(engine).handedPicture->key.previewSize, 0);
            QVERIFY(RenderEngineProbe::decoder(engine).handedPicture->picture.width >= preview.width);
            engine.load(preview, key.path);
            QVERIFY(QFile::remove(key.path));
            engine.exportTo(recipe, key, handed, options);
            QVERIFY(!RenderEngineProbe::decoder(engine).handedPicture);
        }
        const QByteArray a = contents(fresh), b = contents(handed);
        QVERIFY(!a.isEmpty());
        QVERIFY(a == b);
    }

    void openKeepsTheFullSizeForTheZoom_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("previewSize");
        QTest::addColumn<QString>("highlights");
        QTest::addColumn<bool>("kept");

        QTest::newRow("bayer") << m_dir.filePath("bayer.dng") << 256 << QString() << true;
        QTest::newRow("bayer, a quarter turn")
            << m_dir.filePath("bayer-quarter.dng") << 300 << QString() << true;
        QTest::newRow("bayer, a half turn") << m_dir.filePath("bayer-half.dng") << 256 << QString() << true;
        QTest::newRow("x-trans") << m_dir.filePath("xtrans.dng") << 256 << QString() << true;
        QTest::newRow("opposed highlights") << m_dir.filePath("bayer.dng") << 256 << "opposed" << true;
        // The filmic rebuild runs on each picture at its own size after the
        // pixels: what the decode made is not the zoom's picture.
        QTest::newRow("filmic highlights") << m_dir.filePath("bayer.dng") << 256 << "filmic" << false;
        // Nothing reduced, or a linear file averaged while planning: no full
        // size passes by.
        QTest::newRow("preview larger than the picture")
            << m_dir.filePath("bayer.dng") << 2560 << QString() << false;
        QTest::newRow("linear") << m_dir.filePath("linear.dng") << 256 << QString() << false;
    }

    void openKeepsTheFullSizeForTheZoom()
    {
        QFETCH(QString, file);
        QFETCH(int, previewSize);
        QFETCH(QString, highlights);
        QFETCH(bool, kept);

        DecodeKey key;
        key.path = file;
        key.previewSize = previewSize;
        key.highlights = highlights.toStdString();
        DecodeKey full = key;
        full.previewSize = 0;

        RenderEngine fresh(m_folders);
        const DecodedPicture freshPreview = fresh.decode(key);
        fresh.keepFullSize(fresh.decode(full), file);

        RenderEngine engine(m_folders);
        QVERIFY(samePixels(engine.decodeKeepingFullSize(key), freshPreview));
        // Another white balance is another picture.
        DecodeKey other = full;
        other.temperature += 500;
        QVERIFY(!engine.takeOpenedFullSize(other, file));
        QCOMPARE(engine.takeOpenedFullSize(full, file), kept);
        if (!kept)
            return;
        QCOMPARE(RenderEngineProbe::printer(engine).fullWidth, RenderEngineProbe::printer(fresh).fullWidth);
        QCOMPARE(RenderEngineProbe::printer(engine).fullHeight, RenderEngineProbe::printer(fresh).fullHeight);
        QCOMPARE(RenderEngineProbe::printer(engine).fullChannels,
                 RenderEngineProbe::printer(fresh).fullChannels);
        QVERIFY(RenderEngineProbe::printer(engine).fullPixels.size() ==
                RenderEngineProbe::printer(fresh).fullPixels.size());
        QVERIFY(std::memcmp(RenderEngineProbe::printer(engine).fullPixels.data(),
                            RenderEngineProbe::printer(fresh).fullPixels.data(),
                            RenderEngineProbe::printer(fresh).fullPixels.size() * sizeof(qfloat16)) == 0);
        // Taken once; and a later decode of any key drops what it kept.
        QVERIFY(!engine.takeOpenedFullSize(full, file));
        engine.decodeKeepingFullSize(key);
        engine.decode(other);
        QVERIFY(!engine.takeOpenedFullSize(full, file));
    }

    // The open's full size turns into half floats after the open returns: a
    // zoom straight after it, one after a second open that reuses its rows,
    // and one once everything has settled all get the same picture.
    void zoomRightAfterTheOpenGetsTheSameFullSize()
    {
        const QString file = m_dir.filePath("bayer.dng");
        DecodeKey key;
        key.path = file;
        key.previewSize = 256;
        DecodeKey full = key;
        full.previewSize = 0;

        RenderEngine fresh(m_folders);
        fresh.keepFullSize(fresh.decode(full), file);
        const std::vector<qfloat16> &expected = RenderEngineProbe::printer(fresh).fullPixels;

        enum class Before { nothing, secondOpen, settled };
        for (const Before before : {Before::nothing, Before::secondOpen, Before::settled}) {
            RenderEngine engine(m_folders);
            engine.decodeKeepingFullSize(key);
            if (before == Before::secondOpen)
                engine.decodeKeepingFullSize(key);
            if (before == Before::settled)
                QVERIFY(jobs::waitForAll(30000));
            QVERIFY(engine.takeOpenedFullSize(full, file));
            const std::vector<qfloat16> &got = RenderEngineProbe::printer(engine).fullPixels;
            QCOMPARE(got.size(), expected.size());
            QVERIFY(std::memcmp(got.data(), expected.data(), expected.size() * sizeof(qfloat16)) == 0);
        }
    }

    // The jobs an open leaves for later, its full size in half floats and
    // its quick preview, start once its first picture is rendered: beside
    // that render they would take its cores. An engine that goes before
    // rendering still writes the quick preview.
    void anOpensJobsWaitForItsFirstPicture()
    {
        qunsetenv("HALVEX_NO_QUICK");
        const auto restore = qScopeGuard([] { qputenv("HALVEX_NO_QUICK", "1"); });
        for (const bool render : {true, false}) {
            // A file of its own: no quick preview of an earlier run exists.
            QDir(m_dir.path()).mkpath(render ? "rendered" : "unrendered");
            const QString file = m_dir.filePath(render ? "rendered/bayer.dng" : "unrendered/bayer.dng");
            QVERIFY(QFile::copy(m_dir.filePath("bayer.dng"), file));
            DecodeKey key;
            key.path = file;
            key.previewSize = 256;
            const auto quickPreviewWritten = [&] {
                return jobs::waitForAll(30000) &&
                       readQuickPreview(file, quickPreviewKey(key), m_folders.appleColour.toStdString());
            };
            {
                RenderEngine engine(m_folders);
                DecodedPicture picture = engine.decodeKeepingFullSize(key);
                const auto &kept = RenderEngineProbe::decoder(engine).openedFullSize;
                QVERIFY(kept);
                QVERIFY(!quickPreviewWritten());
                QVERIFY(kept->converted.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
                if (render) {
                    const LoadedPicture loaded = engine.load(picture, file);
                    QVERIFY(
                        engine.render(Recipe(), loaded.number, false, std::nullopt, 0, QByteArray(), false));
                    QVERIFY(quickPreviewWritten());
                    QVERIFY(kept->converted.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
                }
            }
            QVERIFY(quickPreviewWritten());
        }
    }

    // A quick preview kept for the picture is what the window opens, but an
    // export meters the exact preview of its own decode: the same file
    // whatever the cache holds.
    void exportIgnoresTheQuickPreview_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("mosaic") << m_dir.filePath("bayer.dng");
        // Its preview is decoded on its own, after the full-size picture.
        QTest::newRow("linear") << m_dir.filePath("linear.dng");
    }

    void exportIgnoresTheQuickPreview()
    {
        QFETCH(QString, file);
        DecodeKey key;
        key.path = file;
        key.previewSize = 256;
        DecodedPicture exact;
        {
            RenderEngine engine(m_folders);
            exact = engine.decode(key);
        }
        DecodedPicture planted;
        planted.width = exact.width;
        planted.height = exact.height;
        planted.channels = 4;
        planted.pixels.assign(exact.pixels.size(), 1.0f);
        for (size_t i = 0; i < planted.pixels.size(); i += 4)
            planted.pixels[i] = planted.pixels[i + 1] = planted.pixels[i + 2] = 0.25f;
        qunsetenv("HALVEX_NO_QUICK");
        const auto noQuick = qScopeGuard([] { qputenv("HALVEX_NO_QUICK", "1"); });
        QVERIFY(writeQuickPreview(key.path, quickPreviewKey(key), planted));

        RenderEngine engine(m_folders);
        const DecodedPicture opened = engine.decode(key);
        QVERIFY(!opened.pixels.empty() && std::abs(opened.pixels[0] - 0.25f) < 0.01f); // the planted one
        QVERIFY(samePixels(engine.decodeForExport(key), exact));
    }

    // An export of another picture drops the kept one and decodes its own:
    // the same file as from an engine that kept nothing.
    void anotherExportDropsTheKeptPicture()
    {
        DecodeKey key;
        key.path = m_dir.filePath("bayer.dng");
        key.previewSize = 256;
        DecodeKey other = key;
        other.path = m_dir.filePath("bayer-half.dng");
        ExportOptions options;
        options.format = 0;

        const QString plain = m_dir.filePath("other-plain.tif");
        {
            RenderEngine engine(m_folders);
            DecodedPicture preview = engine.decode(key);
            engine.load(preview, key.path);
            engine.exportTo(Recipe(), other, plain, options);
        }
        const QString target = m_dir.filePath("other.tif");
        {
            RenderEngine engine(m_folders);
            DecodedPicture preview = engine.decodeForExport(key);
            engine.load(preview, key.path);
            QVERIFY(RenderEngineProbe::decoder(engine).handedPicture);
            engine.exportTo(Recipe(), other, target, options);
            QVERIFY(!RenderEngineProbe::decoder(engine).handedPicture);
        }
        const QByteArray a = contents(plain);
        QVERIFY(!a.isEmpty());
        QVERIFY(a == contents(target));
    }
};

QTEST_MAIN(TestExportHandover)
#include "tst_exporthandover.moc"
