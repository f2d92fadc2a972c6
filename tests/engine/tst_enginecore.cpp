// The engine's core and its decode choices: free GPU memory, colour spaces,
// decode options, plain-image names, the CPU/GPU byte rule, the device
// coming up once, planning ahead on another thread, and quick previews.
#include "EngineFixtures.h"
#include "engine/DecodeSetup.h"
#include "engine/RenderEngineProbe.h"
#include "film/FilmPack.h"
#include "io/CacheFiles.h"
#include "io/QuickPreview.h"
#include "io/QuickPreviewLimit.h"
#include "platform/GpuMemory.h"
#include "raw/RawFixtures.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <thread>

using namespace enginetest;

namespace {

// Both units are qint64, so a product such as 8 * GiB (8589934592) is computed in 64 bits instead
// of overflowing a 32-bit int.
constexpr qint64 MiB = 1048576;
constexpr qint64 GiB = 1073741824;

// The mean green of a decoded picture.
double meanGreen(const DecodedPicture &p)
{
    // Pixels are four interleaved floats, so green sits at indices 1, 5, 9 and so on, and size / 4
    // is the pixel count. An empty picture would give 0 / 0, a NaN that fails the comparisons made
    // with it.
    double sum = 0;
    for (std::size_t i = 1; i < p.pixels.size(); i += 4)
        sum += p.pixels[i];
    return sum / double(p.pixels.size() / 4);
}

} // namespace

// Tests that need an engine build their own, so no engine state passes between them. The temporary
// folder, the quick-preview folder and limit, the environment and the global thread pool are
// shared, and Qt Test runs the slots in declaration order, so moving a test can change what it
// finds.
class EngineCoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by initTestCase; folders() hands it to each engine built here.
    QString m_cameras;

    // A grey-card DNG of the fixture camera at the given level.
    QString writeCard(const QString &name, double level)
    {
        using namespace fixtures;
        DngFixture f = camera(DngFixture::bayer(64, 48, "RGGB"), grey(level));
        const QString file = m_dir.filePath(name);
        // An empty name reports a failed write, which callers can test with isEmpty().
        return f.write(file) ? file : QString();
    }

    // Everything but the path keeps its default, which means a full-size decode. A test that wants
    // a quick preview must set previewSize itself.
    DecodeKey keyFor(const QString &file)
    {
        DecodeKey key;
        key.path = file;
        return key;
    }

    AppData folders()
    {
        AppData a = shippedFolders();
        // The fixture database replaces the shipped one; decodeOptions checks that this very path
        // arrives as rawCameraDatabase.
        a.camerasXml = m_cameras;
        return a;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so none runs without its
        // folder.
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        m_cameras = fixtures::writeCameraDatabase(m_dir.path());
        compute::prepare();
    }

    // The rows follow one rule: the smaller of budget and cap, less the usage, and never below 0.
    // The cap is text in MiB and counts only if it is a positive number.
    void freeMemory_data()
    {
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<QByteArray>("cap");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("512 MiB cap on 8 GiB, 256 MiB used")
            << 8 * GiB << 256 * MiB << QByteArray("512") << 268435456LL;
        // 512 MiB less 1 GiB would be negative, and a negative result already means unknown, so it
        // has to stop at 0.
        QTest::newRow("512 MiB cap on 8 GiB, 1 GiB used") << 8 * GiB << GiB << QByteArray("512") << 0LL;
        QTest::newRow("cap 0 ignored") << 8 * GiB << GiB << QByteArray("0") << 7 * GiB;
        QTest::newRow("negative cap ignored") << 8 * GiB << GiB << QByteArray("-5") << 7 * GiB;
        QTest::newRow("text cap ignored") << 8 * GiB << GiB << QByteArray("lots") << 7 * GiB;
        // The LL suffix matters: QTestLib checks each streamed value against its column's type,
        // and a plain -1 would be an int in a qint64 column.
        QTest::newRow("unknown budget") << -1LL << 0LL << QByteArray() << -1LL;
        // With no budget known, the cap stands in for it: 512 MiB less 0 used.
        QTest::newRow("unknown budget, capped") << -1LL << 0LL << QByteArray("512") << 512 * MiB;
        // 4096 MiB is 4 GiB, more than the 2 GiB there is, so the cap must not raise the result.
        QTest::newRow("cap above the budget") << 2 * GiB << 0LL << QByteArray("4096") << 2 * GiB;
    }

    void freeMemory()
    {
        QFETCH(qint64, budget);
        QFETCH(qint64, usage);
        QFETCH(QByteArray, cap);
        QFETCH(qint64, expected);
        QCOMPARE(qint64(gpumemory::freeMemoryOf(budget, usage, cap)), expected);
    }

    void colourSpaces()
    {
        QCOMPARE(colorSpaceNamed("sRGB"), QColorSpace(QColorSpace::SRgb));
        QCOMPARE(colorSpaceNamed(""), QColorSpace(QColorSpace::SRgb));
        // Case-sensitive: the lower-case name is sRGB.
        QCOMPARE(colorSpaceNamed("prophoto rgb"), QColorSpace(QColorSpace::SRgb));
        const QColorSpace pro = colorSpaceNamed("ProPhoto RGB");
        QCOMPARE(pro.primaries(), QColorSpace::Primaries::ProPhotoRgb);
        QCOMPARE(pro.transferFunction(), QColorSpace::TransferFunction::Gamma);
        // This is 461/256, which a float holds exactly. A plain 1.8 would differ by about 0.0008
        // and fail even QCOMPARE's fuzzy float comparison.
        QCOMPARE(pro.gamma(), 1.80078125f);
        QCOMPARE(colorSpaceNamed("Display P3").primaries(), QColorSpace::Primaries::DciP3D65);
        const QColorSpace wide = colorSpaceNamed("ITU-R BT.2020");
        QVERIFY(wide.isValid());
        QCOMPARE(wide.transferFunction(), QColorSpace::TransferFunction::SRgb);
        // The decisive check: the sRGB fallback for an unknown name is also valid and has the same
        // transfer function, so the two checks above would pass for it too.
        QVERIFY(wide != QColorSpace(QColorSpace::SRgb));
    }

    // The test creates none of these files, so the answer has to come from the name's extension,
    // whatever its case and whatever folders precede it.
    void plainImageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("Photo.JPG") << "Photo.JPG" << true;
        QTest::newRow("scan.TIFF") << "scan.TIFF" << true;
        QTest::newRow("x.heif") << "x.heif" << true;
        QTest::newRow("a.png") << "/some/dir/a.png" << true;
        QTest::newRow("shot.dng") << "shot.dng" << false;
        QTest::newRow("shot.cr3") << "shot.cr3" << false;
        QTest::newRow("no dot") << "README" << false;
    }

    void plainImageNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        DecodeKey key;
        key.path = name;
        QCOMPARE(isPlainImageFile(key), plain);
    }

    void decodeOptions()
    {
        RenderEngine engine(folders());
        DecodeKey key;
        key.path = "x.dng";
        key.whiteBalance = "custom";
        // 4321.5 is exact in both double and float, so narrowing it for DecodeOptions loses
        // nothing.
        key.temperature = 4321.5;
        key.colorNoise = 50;
        key.noiseReduction = true;
        // Lens correction is off while chromatic aberration removal is on, to show that the two
        // switches reach the options independently.
        key.lensCorrection = false;
        key.removeChromaticAberration = true;
        key.lensProfile = "Some Lens";
        DecodeOptions o = engine.decodeOptionsFor(key);
        QCOMPARE(o.whiteBalance, std::string("custom"));
        QCOMPARE(o.temperature, 4321.5f);
        QVERIFY(o.reduceColourNoise);
        // The slider's 50 becomes a strength of 2.0 in the decoder's own scale.
        QCOMPARE(o.colourNoise, 2.0f);
        QCOMPARE(o.cameraColourTable, RenderEngineProbe::device(engine).appData.appleColour.toStdString());
        QCOMPARE(o.lensDatabase, RenderEngineProbe::device(engine).appData.lensfun.toStdString());
        QCOMPARE(o.rawCameraDatabase, m_cameras.toStdString());
        QVERIFY(!o.correctLens);
        QVERIFY(o.correctLateralCa);
        QCOMPARE(o.lensProfile, std::string("Some Lens"));
        // noiseReduction is still true here, so it is the zero amount alone that turns colour
        // noise reduction off.
        key.colorNoise = 0;
        // Naming this profile must leave the camera colour table out, where the key's default
        // profile above brought it in.
        key.cameraProfile = "Adobe Standard";
        o = engine.decodeOptionsFor(key);
        QVERIFY(!o.reduceColourNoise);
        QVERIFY(o.cameraColourTable.empty());
    }

    void decodeRoadByBytes_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        // Whether the raw still has its colour filter pattern; without one the CPU decodes,
        // however much memory is free.
        QTest::addColumn<bool>("pattern");
        QTest::addColumn<bool>("cpu");
        // 6000 x 4000 needs 3.84 GB.
        QTest::newRow("24 MP, 3 GiB free") << 3 * GiB << true << true;
        // 3.84 GB for 24 million pixels is 160 bytes a pixel. 6 GiB is about 6.44 GB and holds
        // that, while the 3 GiB of the row above is about 3.22 GB and does not.
        QTest::newRow("24 MP, 6 GiB free") << 6 * GiB << true << false;
        // -1 means unknown, not too little: comparing it with the need as a plain number would
        // wrongly send the decode to the CPU.
        QTest::newRow("24 MP, unknown free") << -1LL << true << false;
        QTest::newRow("linear RGB, 6 GiB free") << 6 * GiB << false << true;
    }

    void decodeRoadByBytes()
    {
        QFETCH(qint64, freeBytes);
        QFETCH(bool, pattern);
        QFETCH(bool, cpu);
        QCOMPARE(decodesetup::decodesOnCpu(6000, 4000, freeBytes, pattern), cpu);
    }

    // Without its model the AI noise removal says why, the plain decode is
    // shown at the asked size and never cached as if denoised, and the
    // denoised DNG is not written.
    void aiNoiseRemovalWithoutItsModel()
    {
        RenderEngine engine(folders());
        DecodeKey key = keyFor(writeCard("ai.dng", 0.2));
        key.aiDenoise = 50;
        key.previewSize = 32;
        const DecodedPicture p = engine.decode(key);
        // The card is 64 pixels wide, so 32 shows that the plain decode still honoured previewSize
        // after the AI step failed.
        QCOMPARE(p.width, 32);
        QVERIFY2(RenderEngineProbe::picture(engine).notice.startsWith("AI noise removal could not run: "),
                 qPrintable(RenderEngineProbe::picture(engine).notice));
        QCOMPARE(engine.jobProgress(), 1.0);
        // Quick previews are written on the global pool. Without this wait, the check below could
        // pass merely because a write was still pending.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!hasQuickPreview(key.path));

        const QString target = m_dir.filePath("ai-NR.dng");
        QString error;
        try {
            // Where decode() puts the failure in the picture's notice and carries on, the writers
            // throw. If nothing is thrown, error stays empty and the check after the catch fails.
            engine.writeDenoisedDng(key, 50, target);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith("AI noise removal could not run: "), qPrintable(error));
        QVERIFY(!QFile::exists(target));

        // Super Scale the same: the service's text, progress at 1, no file.
        for (const QString &name : {QStringLiteral("ai-SR.dng"), QStringLiteral("ai-SR.TIF")}) {
            const QString scaled = m_dir.filePath(name);
            // Both passes expect the same prefix, so text left from the first would hide a second
            // call that did not throw.
            error.clear();
            try {
                engine.writeSuperScaledDng(key, 0, scaled);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            QVERIFY2(error.startsWith("Super Scale could not run: "), qPrintable(error));
            QCOMPARE(engine.jobProgress(), 1.0);
            QVERIFY(!QFile::exists(scaled));
        }
    }

    void deviceComesUpOnce()
    {
        RenderEngine engine(folders());
        // Constructing an engine must not bring the device up; that waits for ensureGpu().
        QVERIFY(!RenderEngineProbe::device(engine).filmRenderer);
        engine.ensureGpu();
        QVERIFY(RenderEngineProbe::device(engine).filmRenderer);
        // The address serves as an identity: a second ensureGpu() that rebuilt the device would
        // replace the pack. The engine keeps ownership.
        FilmPack *pack = RenderEngineProbe::device(engine).filmPack.get();
        engine.ensureGpu();
        QCOMPARE(RenderEngineProbe::device(engine).filmPack.get(), pack);
        // The software adapter renders on the CPU executor and decodes on the CPU.
        if (!RenderEngineProbe::device(engine).rhi)
            QVERIFY(!RenderEngineProbe::device(engine).gpuDecoder);
    }

    void planAheadKeepsOnePlan()
    {
        const QString file = writeCard("ahead.dng", 0.2);
        QVERIFY(!file.isEmpty());
        RenderEngine engine(folders());
        const DecodeKey key = keyFor(file);
        engine.planAhead(key);
        QVERIFY(RenderEngineProbe::decoder(engine).ahead.has_value());
        // The first get() waits for the planning to finish and the second takes the raw pointer.
        // The result is read again below, so the future has to allow more than one get().
        const DecodePlan *first = RenderEngineProbe::decoder(engine).ahead->plan.get().get();
        QVERIFY(first != nullptr);
        engine.planAhead(key); // same key, same file: nothing planned
        QCOMPARE(RenderEngineProbe::decoder(engine).ahead->plan.get().get(), first);
        const DecodedPicture picture = engine.decode(key);
        QVERIFY(!RenderEngineProbe::decoder(engine).ahead.has_value()); // taken by the decode
        QCOMPARE(picture.width, 64);
    }

    void planAheadIgnoresWhatItCannotPlan()
    {
        RenderEngine engine(folders());
        DecodeKey missing = keyFor(m_dir.filePath("missing.dng"));
        engine.planAhead(missing);
        QVERIFY(!RenderEngineProbe::decoder(engine).ahead.has_value());
        DecodeKey plain = keyFor(m_dir.filePath("a.png"));
        // The image really exists, so it is refused for its kind and not, like the file above, for
        // being missing.
        QVERIFY(writeGreyImage(plain.path, 8, 8, 128));
        engine.planAhead(plain);
        QVERIFY(!RenderEngineProbe::decoder(engine).ahead.has_value());
        DecodeKey negative = keyFor(writeCard("negative.dng", 0.2));
        // The same kind of card is planned in planAheadKeepsOnePlan, so this flag alone makes the
        // difference.
        negative.convertNegative = true;
        engine.planAhead(negative);
        QVERIFY(!RenderEngineProbe::decoder(engine).ahead.has_value());
    }

    void rewrittenFileIsPlannedAgain()
    {
        const QString file = writeCard("rewritten.dng", 0.05);
        RenderEngine engine(folders());
        const DecodeKey key = keyFor(file);
        engine.planAhead(key);
        QVERIFY(RenderEngineProbe::decoder(engine).ahead.has_value());
        const double before = meanGreen(engine.decode(key));
        // The decode above used up the first plan; this one describes the old file and must not
        // serve the decode after the rewrite.
        engine.planAhead(key);
        // A different picture under the same name and a later time.
        QTest::qWait(20);
        QVERIFY(!writeCard("rewritten.dng", 0.4).isEmpty());
        const double after = meanGreen(engine.decode(key));
        // The level rises from 0.05 to 0.4, about eightfold, while a stale plan would leave the
        // mean near its old value. A factor of 4 separates the two cases.
        QVERIFY2(after > before * 4, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(after)));
    }

    void planAheadOnAnotherThreadWhileDecoding()
    {
        const QString a = writeCard("threadA.dng", 0.1);
        const QString b = writeCard("threadB.dng", 0.3);
        RenderEngine engine(folders());
        // The device is up before the second thread starts, so the threads contend over plans and
        // not over its creation.
        engine.ensureGpu();
        std::atomic<int> planned{0};
        std::thread planner([&] {
            for (int i = 0; i < 20; ++i) {
                // Odd rounds plan a and even ones b, ten each, so the plan waiting when a decode
                // of a begins is often for the wrong file.
                engine.planAhead(keyFor(i % 2 ? a : b));
                ++planned;
            }
        });
        // The engine's own thread decodes meanwhile; a plan it takes must be for its key.
        for (int i = 0; i < 10; ++i) {
            const DecodedPicture pa = engine.decode(keyFor(a));
            QVERIFY(std::fabs(meanGreen(pa) - meanGreen(engine.decode(keyFor(a)))) < 1e-6);
        }
        // Joined before the last decodes, so no plan is being made while they run; the lambda also
        // holds references to engine, a and b.
        planner.join();
        QCOMPARE(planned.load(), 20);
        const double ga = meanGreen(engine.decode(keyFor(a)));
        const double gb = meanGreen(engine.decode(keyFor(b)));
        // The levels 0.1 and 0.3 are a factor of 3 apart, so a mix-up of the two files would fail
        // this.
        QVERIFY(gb > ga * 2);
    }

    // This relies on no earlier test having written a quick preview successfully, so a test that
    // does so belongs after it.
    void firstQuickPreviewWritePrunesTheFolder()
    {
        // The first successful write of the process prunes (then every 20th).
        const QString folder = quickPreviewFolder();
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 4; ++i) {
            QFile f(QStringLiteral("%1/old%2.hvxq").arg(folder).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Four files of 300000 bytes make 1200000, above the 1 MB limit of 1048576, so the
            // first write has something to prune.
            f.write(QByteArray(300000, 'x'));
            // The ages run from 10 days for old0 to 7 for old3, which fixes the order of removal.
            f.setFileTime(QDateTime::currentDateTime().addDays(-10 + i), QFileDevice::FileModificationTime);
        }
        setQuickPreviewLimitMB(1);
        RenderEngine engine(folders());
        DecodeKey key = keyFor(writeCard("prune.dng", 0.2));
        key.previewSize = 32;
        engine.decode(key);
        QThreadPool::globalInstance()->waitForDone();
        // Raised only after the pool is idle, so the pruning saw the 1 MB limit and later tests
        // keep their previews.
        setQuickPreviewLimitMB(5000);
        QVERIFY(!QFile::exists(folder + "/old0.hvxq")); // the oldest went
        QVERIFY(QFile::exists(folder + "/old3.hvxq"));
        QVERIFY(hasQuickPreview(key.path));
        // Pruning goes below the limit, to nine tenths of it: 943718 bytes. Without old0 the
        // others take 900000, which leaves 43718 for the new preview.
        QVERIFY(quickPreviewBytes() <= 1048576 * 9 / 10);
    }

    void quickPreviewsWrittenAndRead()
    {
        const QString file = writeCard("quick.dng", 0.2);
        // Clears what earlier tests left, so a preview found below comes from this decode; the
        // writer has to create the folder again.
        QDir(quickPreviewFolder()).removeRecursively();
        RenderEngine engine(folders());
        DecodeKey key = keyFor(file);
        key.previewSize = 32;
        const DecodedPicture fresh = engine.decode(key);
        QThreadPool::globalInstance()->waitForDone();
        const std::string absolute = QFileInfo(file).absoluteFilePath().toStdString();
        // The map is keyed by the absolute path as a std::string, so a lookup by a relative name
        // would miss.
        QVERIFY(RenderEngineProbe::decoder(engine).quickPreviewKeys.count(absolute));
        QVERIFY(hasQuickPreview(file));
        // The second decode reads the cache: a plan made ahead is dropped unused.
        engine.planAhead(key);
        const DecodedPicture cached = engine.decode(key);
        QVERIFY(!RenderEngineProbe::decoder(engine).ahead.has_value());
        QCOMPARE(cached.width, fresh.width);
        QCOMPARE(cached.height, fresh.height);
        // Looser than the 1e-6 used for two fresh decodes, as the cached copy need not match to
        // the last bit.
        QVERIFY(std::fabs(meanGreen(cached) - meanGreen(fresh)) < 1e-3);
    }

    void noQuickPreviewWithoutPreviewSizeOrWhenSwitchedOff()
    {
        const QString file = writeCard("noquick.dng", 0.2);
        RenderEngine engine(folders());
        DecodeKey key = keyFor(file);
        engine.decode(key); // full size: never cached
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!hasQuickPreview(file));
        qputenv("HALVEX_NO_QUICK", "1");
        key.previewSize = 32;
        engine.decode(key);
        // The variable stays set until the pool is idle, so a write still queued could not slip
        // through after it is removed.
        QThreadPool::globalInstance()->waitForDone();
        qunsetenv("HALVEX_NO_QUICK");
        QVERIFY(!hasQuickPreview(file));
        QVERIFY(RenderEngineProbe::decoder(engine).quickPreviewKeys.empty());
    }

    // A negative scan is inverted on decode: the picture changes and no step
    // is reported as not run.
    void negativeScanIsConverted()
    {
        qputenv("HALVEX_NO_QUICK", "1"); // leaves the quick-preview write count alone
        RenderEngine engine(folders());
        // Replaces the card of the same name that planAheadIgnoresWhatItCannotPlan wrote, now at
        // level 0.6.
        DecodeKey key = keyFor(writeCard("negative.dng", 0.6));
        key.previewSize = 32;
        const DecodedPicture positive = engine.decode(key);
        key.convertNegative = true;
        const DecodedPicture converted = engine.decode(key);
        // Equal sizes keep the index into positive.pixels within bounds in the loop below.
        QCOMPARE(converted.pixels.size(), positive.pixels.size());
        double change = 0;
        for (std::size_t i = 0; i < converted.pixels.size(); ++i) {
            // Needed before the maximum: std::max(change, NaN) returns change, so a NaN would
            // otherwise go unnoticed.
            QVERIFY(std::isfinite(converted.pixels[i]));
            change = std::max(change, double(std::fabs(converted.pixels[i] - positive.pixels[i])));
        }
        QVERIFY2(change > 1e-3, qPrintable(QString::number(change)));
        QThreadPool::globalInstance()->waitForDone();
        qunsetenv("HALVEX_NO_QUICK");
    }
};

// Generates main(), which creates the application object and runs the private slots. As the class
// is defined in a .cpp file, its moc output has to be included below.
QTEST_MAIN(EngineCoreTest)
#include "tst_enginecore.moc"
