// Pictures into the engine: plain images and bad files through decode, then
// load, the perspective reset, the analyses and the per-picture caches.
#include "EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "raw/RawFixtures.h"
#include "recipe/GeometryMap.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace enginetest;

namespace {

// sRGB 8-bit level to linear light.
double linearOf(int level)
{
    // Two-part sRGB curve: a straight line up to 0.04045, a power above it. Level 118 is 0.4627 of
    // full scale, so it takes the power branch and gives about 0.181.
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

} // namespace

// Each test builds its own RenderEngine, so no engine state passes from one test to the next. What
// they share is m_dir, so a test that writes a file there needs a name that no other test relies
// on. Several tests give load a path under m_dir where they have written nothing; there the path
// serves only as the picture's name.
class EnginePictureTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Fills in the path and the preview size and leaves the rest of the key at its defaults. A
    // preview size of 0 sets no limit: a 300-pixel file comes back 300 wide.
    DecodeKey keyFor(const QString &file, int previewSize = 0)
    {
        DecodeKey key;
        key.path = file;
        key.previewSize = previewSize;
        return key;
    }

private slots:
    // Qt Test runs this once before the first test, and runs no test if it fails. The folder is
    // checked first because isolate is given its path.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        compute::prepare();
    }

    // Qt Test pairs this table with the test of the same name without _data. The column names and
    // types must match the QFETCH lines there.
    void plainImagesDecodeToLinearWorkingRgb_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("preview");
        QTest::addColumn<int>("expectedWidth");
        QTest::newRow("png, no preview") << "png" << 300 << 0 << 300;
        // The two preview rows fix both sides of the limit: a width of 1000 against 500 comes down
        // to 500, while 300 against 500 stays 300 and is not enlarged.
        QTest::newRow("png, larger than the preview") << "png" << 1000 << 500 << 500;
        QTest::newRow("png, smaller than the preview") << "png" << 300 << 500 << 300;
        QTest::newRow("jpeg") << "jpg" << 300 << 0 << 300;
        QTest::newRow("tiff") << "tif" << 300 << 0 << 300;
    }

    void plainImagesDecodeToLinearWorkingRgb()
    {
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, preview);
        QFETCH(int, expectedWidth);
        // Width, preview size and format all go into the name, as in grey-1000-500.png, so no row
        // reads a file left by another.
        const QString file =
            m_dir.filePath(QStringLiteral("grey-%1-%2.%3").arg(width).arg(preview).arg(format));
        // Twice as wide as high, so the height check below also proves that scaling to the preview
        // keeps the proportions: 1000 x 500 becomes 500 x 250.
        QVERIFY(writeGreyImage(file, width, width / 2, 118));
        RenderEngine engine(shippedFolders());
        const DecodedPicture p = engine.decode(keyFor(file, preview));
        QCOMPARE(p.width, expectedWidth);
        QCOMPARE(p.height, expectedWidth / 2);
        QCOMPARE(p.channels, 4);
        // A neutral grey is the same linear level in sRGB and BT.2020 primaries.
        const float *mid = p.pixels.data() +
                           (std::size_t(p.height / 2) * std::size_t(p.width) + std::size_t(p.width / 2)) * 4;
        // About 0.181 here, which makes the tolerance below about 0.0038. One 8-bit level at this
        // grey is about 0.0033 in linear light, so a decoder may be off by one level but not by
        // two.
        const double expected = linearOf(118);
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(mid[c] - expected) < 0.01 * expected + 0.002,
                     qPrintable(QStringLiteral("%1 against %2").arg(mid[c]).arg(expected)));
        // The fourth value of each pixel is alpha, hence the start at 3 and the step of 4. It must
        // be exactly 1 for an opaque file.
        for (std::size_t i = 3; i < p.pixels.size(); i += 4)
            QCOMPARE(p.pixels[i], 1.0f);
        // An empty make is how a plain image shows that it has no raw data from a camera.
        QVERIFY(p.mosaic.make.empty());
    }

    void saturatedColourMovesIntoBt2020()
    {
        // One flat colour, so the first pixel can stand for the whole picture in the checks below.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 0));
        const QString file = m_dir.filePath("red.png");
        QVERIFY(image.save(file));
        RenderEngine engine(shippedFolders());
        const DecodedPicture p = engine.decode(keyFor(file));
        // sRGB red in BT.2020: about (0.6274, 0.0691, 0.0164).
        QVERIFY(std::fabs(p.pixels[0] - 0.6274) < 0.01);
        // Green and blue are what prove the change of primaries. Linearised but left in sRGB
        // primaries, the pixel would be (1, 0, 0), and all three checks would fail.
        QVERIFY(std::fabs(p.pixels[1] - 0.0691) < 0.01);
        QVERIFY(std::fabs(p.pixels[2] - 0.0164) < 0.01);
    }

    void orientedJpegComesUpright()
    {
        // A 40 x 20 JPEG that its EXIF orientation (6) turns to 20 x 40.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QByteArray jpeg;
        // The JPEG is written to memory first, because the orientation has to be spliced into its
        // bytes before the file exists.
        QBuffer buffer(&jpeg);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(image.save(&buffer, "JPEG"));
        // APP1 Exif with one IFD0 entry: Orientation = 6, big-endian TIFF.
        const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008000101120003000000010006000000000000");
        // The segment is put together by hand: the marker, a two-byte length, the Exif signature,
        // then the TIFF block.
        QByteArray app1 = QByteArray::fromHex("ffe1");
        // A JPEG segment length counts its own two bytes and the six of the signature but not the
        // marker: 2 + 6 + 26 = 34. It is stored high byte first.
        const int length = 2 + 6 + tiff.size();
        // The signature is appended with its length, since its two zero bytes belong to it and
        // would otherwise end the string early.
        app1.append(char(length >> 8)).append(char(length & 0xff)).append("Exif\0\0", 6).append(tiff);
        // Offset 2 is just past the start-of-image marker that opens every JPEG, so the Exif
        // segment comes before whatever the image writer put there.
        jpeg.insert(2, app1);
        const QString file = m_dir.filePath("oriented.jpg");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(jpeg);
        // Closing flushes the bytes to disk; decode opens the file by its path and must find all
        // of it.
        out.close();
        RenderEngine engine(shippedFolders());
        const DecodedPicture p = engine.decode(keyFor(file));
        // Width and height are swapped against the 40 x 20 that was drawn, so the decoder has
        // applied the orientation and not merely read it.
        QCOMPARE(p.width, 20);
        QCOMPARE(p.height, 40);
    }

    // Each row gives a file name, its content and the text the error has to begin with. For plain
    // images that text names the file without its folder.
    void badFilesFailWithTheirText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("start");
        // The literal is split because a hex escape takes every hex digit that follows: the f of
        // ftyp would be read into \x18. The length of 12 is given because the bytes begin with
        // zeros.
        QTest::newRow("heic without a reader") << "x.heic"
                                               << QByteArray("\0\0\0\x18"
                                                             "ftypheic",
                                                             12)
                                               << "cannot read x.heic: ";
        QTest::newRow("truncated png")
            << "cut.png" << QByteArray::fromHex("89504e470d0a1a0a0000000d4948") << "cannot read cut.png: ";
        QTest::newRow("empty jpeg") << "empty.jpg" << QByteArray() << "cannot read empty.jpg: ";
        QTest::newRow("text named dng") << "text.dng" << QByteArray("not a raw file at all") << "";
        QTest::newRow("truncated dng") << "cut.dng" << QByteArray::fromHex("49492a0008000000") << "";
    }

    void badFilesFailWithTheirText()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, start);
        const QString file = m_dir.filePath(name);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        RenderEngine engine(shippedFolders());
        // Only std::runtime_error is accepted as the answer to a bad file. If decode returns at
        // all, QFAIL ends the row as failed.
        try {
            engine.decode(keyFor(file));
            QFAIL("decoded a bad file");
        } catch (const std::runtime_error &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(!text.isEmpty(), "an empty error");
            QVERIFY2(text.startsWith(start), qPrintable(text));
        }
    }

    // One raw and one plain extension, so that a missing file is reported as an error for both
    // kinds of name.
    void missingFileFails()
    {
        RenderEngine engine(shippedFolders());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine.decode(keyFor(m_dir.filePath("gone.dng"))));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, engine.decode(keyFor(m_dir.filePath("gone.png"))));
    }

    void loadTakesThePictureOver()
    {
        RenderEngine engine(shippedFolders());
        // Not const, because load takes the pixels out of the picture it is given.
        DecodedPicture p = rampPicture(64, 32);
        p.mosaic.make = "Maker";
        // The spaces around the model must not show in the camera name, which joins make and model
        // with a single space.
        p.mosaic.model = " Model ";
        p.mosaic.focalLength = 50;
        // The 35 mm equivalent checked below is the product of the two: 50 x 1.5 = 75.
        p.mosaic.cropFactor = 1.5f;
        // With four values to a pixel, index 4 is the red of the second pixel and index 9 the
        // green of the third, so the bad values sit in different pixels and channels.
        p.pixels[4] = std::numeric_limits<float>::quiet_NaN();
        p.pixels[9] = std::numeric_limits<float>::infinity();
        const LoadedPicture first = engine.load(p, m_dir.filePath("a.dng"));
        QCOMPARE(first.number, 1);
        QCOMPARE(first.width, 64);
        QCOMPARE(first.camera, QStringLiteral("Maker Model"));
        QCOMPARE(RenderEngineProbe::picture(engine).focal35, 75.0);
        QVERIFY(p.pixels.empty()); // moved into the engine
        QCOMPARE(RenderEngineProbe::picture(engine).source.pixels.size(), std::size_t(64 * 32 * 4));
        // Non-finite values never reach the GPU or spread.
        for (float v : RenderEngineProbe::picture(engine).source.pixels)
            QVERIFY(std::isfinite(v));
        // After a load the working picture and the untouched copy are equal. The comparison
        // depends on the clean-up checked above, as a NaN never equals itself.
        QCOMPARE(RenderEngineProbe::picture(engine).pristine.pixels,
                 RenderEngineProbe::picture(engine).source.pixels);
        QCOMPARE(RenderEngineProbe::picture(engine).fileName, std::string("a.dng"));
        // The same path again still gets a new number: the engine counts loads, not files.
        DecodedPicture again = greyPicture(8, 8, 0.2f);
        QCOMPARE(engine.load(again, m_dir.filePath("a.dng")).number, 2);
    }

    void plainPictureReportsNoCamera()
    {
        const QString file = m_dir.filePath("plain.png");
        QVERIFY(writeGreyImage(file, 16, 16, 100));
        RenderEngine engine(shippedFolders());
        DecodedPicture p = engine.decode(keyFor(file));
        const LoadedPicture loaded = engine.load(p, file);
        QVERIFY(loaded.camera.isEmpty());
        QVERIFY(loaded.lensNames.isEmpty());
        QVERIFY(loaded.lensCorrectionSource.isEmpty());
    }

    // A 550D file that names no lens: the load offers the profiles of the
    // camera's own mount, and choosing one corrects what Automatic leaves.
    void lensProfilesOfTheCamera()
    {
        // The test depends on the lens database beside the program. Without it the test is
        // skipped, not failed.
        const QString lenses = shippedFolders().lensfun;
        if (!QFile::exists(lenses + "/slr-canon.xml"))
            QSKIP("Debian's lens files are not beside the program");
        // Red switches between 0.05 and 0.35 in squares of 8 pixels, and blue rises from left to
        // right. A flat picture would look the same after a distortion correction; these edges
        // make a shift show in the values.
        DngFixture f = fixtures::camera(DngFixture::bayer(96, 64, "RGGB"), [](int x, int y) {
            return std::array<double, 3>{0.05 + 0.3 * ((x / 8 + y / 8) % 2), 0.2, 0.1 + 0.002 * x};
        });
        f.make = "Canon";
        f.model = "Canon EOS 550D";
        // With no lens name in the file the automatic choice finds nothing to correct, hence the
        // distortion model of 0 below.
        f.lensModel.clear();
        f.focalLength = 10;
        const QString file = m_dir.filePath("550d-nolens.dng");
        QVERIFY(f.write(file));
        RenderEngine engine(shippedFolders());
        DecodedPicture automatic = engine.decode(keyFor(file));
        QCOMPARE(automatic.distortion.model, 0);
        // Copied before the load, which empties the decoded picture. The comparison at the end
        // needs these values.
        const std::vector<float> uncorrected(automatic.pixels.begin(), automatic.pixels.end());
        const LoadedPicture loaded = engine.load(automatic, file);
        const QString wide = QStringLiteral("Canon EF-S 10-22mm f/3.5-4.5 USM");
        QVERIFY2(loaded.lensNames.contains(wide), qPrintable(loaded.lensNames.join(", ")));
        // The camera's mount only: a lens of the compatible EF mount is not offered.
        QVERIFY(!loaded.lensNames.contains(QStringLiteral("Canon EF 50mm f/1.8 II")));
        // The order is that of the UTF-8 bytes, not of a locale, so it is the same on every
        // system.
        QVERIFY(std::is_sorted(loaded.lensNames.begin(), loaded.lensNames.end(),
                               [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); }));

        // The chosen profile travels in the decode key: the correction is made while decoding, so
        // a new choice means decoding the file again.
        DecodeKey chosen = keyFor(file);
        chosen.lensProfile = wide.toStdString();
        const DecodedPicture corrected = engine.decode(chosen);
        QCOMPARE(QString::fromStdString(corrected.distortion.source), QStringLiteral("Lensfun: ") + wide);
        QCOMPARE(corrected.pixels.size(), uncorrected.size());
        // The largest change of any single value. The sizes are compared first, so one index is
        // good for both pictures.
        double moved = 0;
        for (std::size_t i = 0; i < uncorrected.size(); ++i)
            moved = std::max(moved, double(std::fabs(corrected.pixels[i] - uncorrected[i])));
        QVERIFY2(moved > 0.05, qPrintable(QString::number(moved)));
    }

    void loadForgetsThePreviousPicture()
    {
        RenderEngine engine(shippedFolders());
        DecodedPicture a = rampPicture(32, 32);
        engine.load(a, m_dir.filePath("a.png"));
        // Matched curves are filed under the absolute path, with or without a suffix for the kind
        // of match. One entry of each form is planted here; the next load must drop the suffixed
        // one and keep the plain one.
        const std::string key3 = matchedColorKey(
            QFileInfo(m_dir.filePath("a.png")).absoluteFilePath().toStdString(), "rtmatched3");
        const std::string plain = QFileInfo(m_dir.filePath("a.png")).absoluteFilePath().toStdString();
        RenderEngineProbe::looks(engine).matchedCurves[key3] = MatchedCurve{};
        RenderEngineProbe::looks(engine).matchedCurves[plain] = MatchedCurve{};
        Recipe recipe;
        recipe.noFilm = true;
        // Asking for automatic raw exposure makes resolve take the meter reading that the next
        // load has to forget.
        recipe.rawAutoExposure = true;
        engine.resolve(recipe);
        QVERIFY(RenderEngineProbe::looks(engine).rawMeterReading.has_value());
        QVERIFY(engine.colourCellsFor(4, 4, &RenderEngineProbe::picture(engine).source, "k", 0));
        // Loaded under the same path as the first, so the caches are seen to be cleared by the
        // load itself and not by a change of name.
        DecodedPicture b = rampPicture(32, 32);
        engine.load(b, m_dir.filePath("a.png"));
        QVERIFY(!RenderEngineProbe::looks(engine).rawMeterReading.has_value());
        QVERIFY(RenderEngineProbe::maps(engine).colourCells.cells.empty());
        QVERIFY(!RenderEngineProbe::looks(engine).matchedCurves.count(key3));
        QVERIFY(RenderEngineProbe::looks(engine).matchedCurves.count(plain));
        // The suffix follows a bar, while "pure" gives the path alone. The plain entry planted
        // above therefore has the form of a pure key.
        QCOMPARE(matchedColorKey("/x/y.dng", "rtmatched2"), std::string("/x/y.dng|rtmatched2"));
        QCOMPARE(matchedColorKey("/x/y.dng", "pure"), std::string("/x/y.dng"));
    }

    void unchangedPerspectiveDoesNothing()
    {
        RenderEngine engine(shippedFolders());
        DecodedPicture a = rampPicture(32, 32);
        engine.load(a, m_dir.filePath("p.png"));
        Recipe recipe;
        // Resolving a default recipe leaves a film meter reading behind. The test uses it as a
        // marker: it survives as long as nothing is reset.
        engine.resolve(recipe);
        QVERIFY(RenderEngineProbe::looks(engine).filmMeterReading.has_value());
        // The default geometry is what a fresh load already has, so the call must leave the
        // readings alone.
        engine.applyPerspective(FrameGeometry{});
        QVERIFY(RenderEngineProbe::looks(engine).filmMeterReading.has_value()); // no reset
        FrameGeometry tilted;
        tilted.perspectiveVertical = 10;
        engine.applyPerspective(tilted);
        QVERIFY(!RenderEngineProbe::looks(engine).filmMeterReading.has_value()); // reset
        // The source is the warped pristine picture, of the same size.
        QCOMPARE(RenderEngineProbe::picture(engine).source.pixels.size(),
                 RenderEngineProbe::picture(engine).pristine.pixels.size());
        QVERIFY(RenderEngineProbe::picture(engine).source.pixels !=
                RenderEngineProbe::picture(engine).pristine.pixels);
        // Going back to no tilt gives the pristine pixels exactly. Warping the already warped
        // source back could not, since resampling loses detail.
        engine.applyPerspective(FrameGeometry{});
        QCOMPARE(RenderEngineProbe::picture(engine).source.pixels,
                 RenderEngineProbe::picture(engine).pristine.pixels);
    }

    void entryPointsAnswerNothingWithoutAPicture()
    {
        // Nothing is loaded in this test, so every call meets an engine in its first state and has
        // to answer with an empty result, not an error.
        RenderEngine engine(shippedFolders());
        QVERIFY(!engine.pickRangeColor({0.5, 0.5}));
        QVERIFY(!engine.pickWhiteBalance({0.5, 0.5}));
        QVERIFY(!engine.autoWhiteBalance());
        QVERIFY(!engine.colourCellsFor(4, 4, &RenderEngineProbe::picture(engine).source, "k", 0));
        QVERIFY(!engine.spotSource(0.5, 0.5, 0.01));
        QVERIFY(!engine.strokeSource({{0.2, 0.2}, {0.3, 0.3}}, 0.01));
        QVERIFY(engine.findDust(50, false).empty());
        // healDust changes the list in place, so the two default spots must come out as they went
        // in.
        std::vector<Spot> spots(2);
        engine.healDust(spots);
        QCOMPARE(spots, std::vector<Spot>(2));
        QVERIFY(!engine.pickSkinTone({0.5, 0.5}));
        QVERIFY(!engine.mixerWeightsAt({0.5, 0.5}));
        QVERIFY(!engine.upright(FrameGeometry{}, 0));
        QVERIFY(!engine.straightenAngle());
        QVERIFY(!engine.autoCrop());
    }

    void autoCropFindsABorderAsFractions()
    {
        // Noisy grey inside, with a black band of 40 rows on top or a bright
        // strip of 30 columns on the left: the crop's x or y is the fraction
        // it cuts away, and it reaches the far edges.
        for (const bool top : {true, false}) {
            RenderEngine engine(shippedFolders());
            // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps by
            // definition, and the upper 24 bits divided by 2^24 give 0 to 1, so the noise lies
            // between 0.1 and 0.6, clear of both border levels.
            std::uint32_t seed = 11;
            DecodedPicture p = pictureOf(800, 600, [&seed, top](int x, int y) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = 0.1f + 0.5f * float(seed >> 8) / 16777216.0f;
                const float v = top ? (y < 40 ? 0.0f : noise) : (x < 30 ? 0.9025f : noise);
                return std::array<float, 3>{v, v, v};
            });
            engine.load(p, m_dir.filePath("border.png"));
            const auto crop = engine.autoCrop();
            QVERIFY(crop.has_value());
            const double cut = top ? crop->y : crop->x;
            const double kept = top ? crop->x : crop->y;
            // The cut must lie inside the border but less than 0.02 of the side beyond it. On top
            // that is 40 / 600 = 0.067 up to 0.087, at most about 52 rows; on the left 0.0375 up
            // to 0.0575, at most 46 columns.
            const double border = top ? 40.0 / 600 : 30.0 / 800;
            QVERIFY2(cut > border && cut < border + 0.02, qPrintable(QString::number(cut)));
            QCOMPARE(kept, 0.0);
            QVERIFY(std::fabs(crop->x + crop->w - 1) < 1e-9);
            QVERIFY(std::fabs(crop->y + crop->h - 1) < 1e-9);
        }
    }

    void pickersAndWhiteBalance()
    {
        RenderEngine engine(shippedFolders());
        DecodedPicture p = greyPicture(64, 64, 0.18f);
        engine.load(p, m_dir.filePath("grey.png"));
        // Outside the picture: the white-balance picker is empty, the range picker clamps.
        QVERIFY(!engine.pickWhiteBalance({1.2, 0.5}));
        // Clamping gives the nearest edge, and as the picture is one flat grey, the expected
        // colour is the same wherever the point lands.
        const auto lab = engine.pickRangeColor({1.2, 0.5});
        QVERIFY(lab.has_value());
        QVERIFY(std::fabs((*lab)[0] - 50) < 1e-3); // 18 % grey at exposure 0: brightness 50
        QVERIFY(std::fabs((*lab)[1]) < 0.05 && std::fabs((*lab)[2]) < 0.05);
        // Almost all clipped: too few samples for an automatic white balance.
        DecodedPicture clipped = greyPicture(64, 64, 0.99f);
        // This load replaces the grey picture in the same engine, so the white balance is asked of
        // the clipped one.
        engine.load(clipped, m_dir.filePath("clipped.png"));
        QVERIFY(!engine.autoWhiteBalance());
    }

    void colourCellsFollowExposure()
    {
        RenderEngine engine(shippedFolders());
        // The dark half and the red half each fill one of the two cells asked for below, so no
        // cell mixes the two.
        DecodedPicture p = pictureOf(40, 40, [](int x, int) {
            return x < 20 ? std::array<float, 3>{0.0005f, 0.0002f, 0.0001f}
                          : std::array<float, 3>{0.3f, 0.1f, 0.05f};
        });
        engine.load(p, m_dir.filePath("cells.png"));
        const ColourCells *c =
            engine.colourCellsFor(2, 1, &RenderEngineProbe::picture(engine).source, "k", 0);
        QVERIFY(c);
        // Three values to a cell, brightness first and then the two colour values: 2 x 1 cells
        // make 6, and the second cell starts at index 3.
        QCOMPARE(c->cells.size(), std::size_t(6));
        // A cell in deep shadow (brightness 5 or less) has no colour.
        QVERIFY(c->cells[0] <= 5);
        QCOMPARE(c->cells[1], 0.0f);
        QCOMPARE(c->cells[2], 0.0f);
        QVERIFY(c->cells[4] > 10); // the red cell
        // Kept as a number, because the cells are made again further down and the new value is
        // compared with this one.
        const float before = c->cells[3];
        // The key is the same in all three calls, so only the exposure decides. A change of 0.005
        // stops is small enough to reuse the cells, which keep their exposure of 0; 0.02 is not.
        QVERIFY(engine.colourCellsFor(2, 1, &RenderEngineProbe::picture(engine).source, "k", 0.005));
        QCOMPARE(RenderEngineProbe::maps(engine).colourCells.exposureEV, 0.0); // reused
        QVERIFY(engine.colourCellsFor(2, 1, &RenderEngineProbe::picture(engine).source, "k", 0.02));
        QCOMPARE(RenderEngineProbe::maps(engine).colourCells.exposureEV, 0.02); // made again
        QVERIFY(RenderEngineProbe::maps(engine).colourCells.cells[3] > before);
    }

    void brightnessRangeOfEverythingKeepsTheMask()
    {
        RenderEngine engine(shippedFolders());
        DecodedPicture p = rampPicture(64, 64);
        engine.load(p, m_dir.filePath("mask.png"));
        LocalMask layer;
        layer.id = "m";
        layer.shape = LocalMask::Polygon;
        layer.points = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
        const std::vector<float> plain =
            engine.maskFor(layer, 64, 64, &RenderEngineProbe::picture(engine).source, "k", 0);
        // A range from 0 to 100 takes in the whole brightness scale, so switching it on must not
        // change the weights the polygon gave.
        layer.range.kind = "brightness";
        layer.range.low = 0;
        layer.range.high = 100;
        const std::vector<float> ranged =
            engine.maskFor(layer, 64, 64, &RenderEngineProbe::picture(engine).source, "k", 0);
        QCOMPARE(ranged.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            QVERIFY(std::fabs(ranged[i] - plain[i]) < 1e-6f);
    }

    void vignetteOfTheDodgeBurnMap()
    {
        RenderEngine engine(shippedFolders());
        Recipe r;
        r.noFilm = true;
        r.vignette = 100;
        std::vector<float> map;
        const int w = 200, h = 200;
        // No picture is loaded: the vignette depends only on the size and the recipe. The empty
        // map is given its size, four values to a pixel, by the call.
        engine.addToneLayers(map, w, h, r, {});
        QCOMPARE(map.size(), std::size_t(w * h * 4));
        // e = 0.48, f = 0.64: nothing inside 0.48 of the half-diagonal, about
        // -1.45 stops at the corners.
        QCOMPARE(map[(std::size_t(100) * w + 100) * 4], 0.0f);
        // 40 pixels right of the centre, out of a half-diagonal of about 141, is 0.29 of the way
        // and so still inside the untouched 0.48.
        QCOMPARE(map[(std::size_t(100) * w + 140) * 4], 0.0f);
        const float corner = map[0];
        QVERIFY2(std::fabs(corner + 1.45f) < 0.02f, qPrintable(QString::number(corner)));
        // The vignette writes to the first value of each pixel; the second must stay 0 everywhere.
        for (std::size_t i = 0; i < map.size(); i += 4)
            QCOMPARE(map[i + 1], 0.0f);
        // Film Edit darkens half as much.
        r.noFilm = false;
        // A fresh vector, so the film map starts from nothing and does not add to the first one.
        // Its corner comes to about -0.72 stops.
        std::vector<float> film;
        engine.addToneLayers(film, w, h, r, {});
        QVERIFY(std::fabs(film[0] - corner / 2) < 1e-4f);
        // Nothing asked for: no map.
        std::vector<float> none;
        engine.addToneLayers(none, w, h, Recipe{}, {});
        QVERIFY(none.empty());
    }

    void maskPlanesFollowTheEffectiveMasks()
    {
        RenderEngine engine(shippedFolders());
        DecodedPicture p = rampPicture(64, 48);
        engine.load(p, m_dir.filePath("masks.png"));
        Recipe r;
        LocalMask on;
        on.id = "on";
        on.points = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
        on.stops = 1;
        // A copy of the first mask with 0 stops changes nothing in the picture, so it gets no
        // plane, and one plane is expected for two masks.
        LocalMask idle = on;
        idle.id = "idle";
        idle.stops = 0;
        r.masks = {on, idle};
        engine.maskLayers(r);
        QCOMPARE(RenderEngineProbe::maps(engine).maskPlanes.size(), std::size_t(1));
        QVERIFY(RenderEngineProbe::maps(engine).maskPlanes.count("on"));
        QCOMPARE(RenderEngineProbe::maps(engine).maskPlanes["on"].plane.size(), std::size_t(64 * 48));
        // The coverage of a window over the whole unframed picture is the plane's.
        std::vector<float> window;
        engine.maskWindow(window, on, GeometryMap(FrameGeometry{}, 64, 48, false), QSize(64, 48), {0, 0},
                          {1, 1}, &RenderEngineProbe::picture(engine).source,
                          RenderEngineProbe::picture(engine).path, 0);
        QCOMPARE(window.size(), std::size_t(64 * 48));
        for (std::size_t i = 0; i < window.size(); ++i)
            QVERIFY(std::fabs(window[i] - RenderEngineProbe::maps(engine).maskPlanes["on"].plane[i]) < 1e-5f);
        // A window reaching past the picture's left edge: the unframed
        // picture's table road gives what each pixel mapped through the
        // framing gives, nothing outside the picture.
        GeometryMap through(FrameGeometry{}, 64, 48, false);
        // The geometry is unchanged; clearing the flag only sends the same mapping down the
        // general per-pixel way, so the two results can be compared.
        through.identity = false;
        LocalMask all = on;
        all.id = "all";
        all.points = {{-0.1, -0.1}, {1.1, -0.1}, {1.1, 1.1}, {-0.1, 1.1}}; // weighs 1 up to every edge
        std::vector<float> tabled, mapped;
        // The window starts at -0.25 and is 0.5 wide, so each of its 40 columns covers 0.0125. The
        // first 20 lie left of the picture: column 19 is centred at -0.00625, column 20 at
        // 0.00625. From top to bottom the window stays inside, from 0.05 to 0.95.
        for (auto [map, out] :
             {std::pair{GeometryMap(FrameGeometry{}, 64, 48, false), &tabled}, std::pair{through, &mapped}})
            engine.maskWindow(*out, all, map, QSize(40, 30), {-0.25, 0.05}, {0.5, 0.9},
                              &RenderEngineProbe::picture(engine).source,
                              RenderEngineProbe::picture(engine).path, 0);
        QCOMPARE(tabled.size(), std::size_t(40 * 30));
        QCOMPARE(mapped.size(), tabled.size());
        // The largest weight found inside the picture. Without it, two windows of nothing but
        // zeros would pass the comparison.
        float inside = 0;
        for (std::size_t i = 0; i < tabled.size(); ++i) {
            QVERIFY2(std::fabs(tabled[i] - mapped[i]) < 1e-5f, qPrintable(QString::number(i)));
            if (i % 40 < 20)
                QCOMPARE(tabled[i], 0.0f);
            else
                inside = std::max(inside, tabled[i]);
        }
        QVERIFY(inside > 0.5f);
        // A load starts the masks afresh.
        DecodedPicture q = rampPicture(64, 48);
        // The same file name again, so the planes must go because of the load and not because the
        // path differs.
        engine.load(q, m_dir.filePath("masks.png"));
        QVERIFY(RenderEngineProbe::maps(engine).maskPlanes.empty());
        QVERIFY(!RenderEngineProbe::maps(engine).lastMasks);
    }

    void framedPictureIsCached()
    {
        RenderEngine engine(shippedFolders());
        DecodedPicture p = rampPicture(64, 48);
        engine.load(p, m_dir.filePath("framed.png"));
        // Addresses are compared: with nothing to frame the engine hands out the source itself and
        // makes no copy.
        QCOMPARE(&engine.framedPicture(FrameGeometry{}), &RenderEngineProbe::picture(engine).source);
        FrameGeometry crop;
        crop.crop = NormalizedRect{0.25, 0.25, 0.5, 0.5};
        // Held by reference, not copied, because the last check asks whether a second call with
        // the same crop returns the very same object.
        const FloatImage &first = engine.framedPicture(crop);
        QVERIFY(&first != &RenderEngineProbe::picture(engine).source);
        QVERIFY(first.width > 0 && first.width < 64);
        QCOMPARE(&engine.framedPicture(crop), &first);
    }
};

// Supplies main, which runs the private slots as tests. The moc file is included after the class
// because a Q_OBJECT class declared in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(EnginePictureTest)
#include "tst_enginepicture.moc"
