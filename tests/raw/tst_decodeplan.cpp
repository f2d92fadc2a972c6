// Decode planning on DNG fixtures: the plan's fields, the balanced sensor data
// and the refusals.

#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "raw/Decode.h"
#include "raw/RawFixtures.h"
#include "raw/RawRoads.h"
#include "raw/WhiteBalance.h"
#include "raw/ColourTemperature.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace fixtures;

// Checks what planDecode makes of small DNG files built by the fixtures: the sizes and crop, the
// gains and matrix, the balanced samples, and the message thrown when a file or an option is
// refused. A test builds a fixture, saves it through write() into the shared temporary folder,
// plans it with a copy of options(), and compares the plan with known numbers; a few go on through
// decodePlan to finished pixels. Methods ending in _data supply the rows that the method of the
// same name fetches. initTestCase has to come first, which Qt Test ensures, because options()
// relies on the camera database path it stores.
class TestDecodePlan : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the camera database, empty until initTestCase has written that file into m_dir.
    QString m_cameras;

    // Saves a fixture under the given name in the temporary folder and returns its path. A failed
    // write ends the whole run through qFatal: the check macros leave with a bare return, which a
    // method that returns a string cannot use.
    std::string write(const DngFixture &f, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!f.write(path))
            qFatal("cannot write %s", qPrintable(path));
        return path.toStdString();
    }

    // Default options except for the database path. They come back by value, so a test can change
    // its copy without touching another test.
    DecodeOptions options() const
    {
        DecodeOptions o;
        o.rawCameraDatabase = m_cameras.toStdString();
        return o;
    }

    // Runs a call and turns its exception into text. An empty result means nothing was thrown, so
    // a refusal test fails when the call unexpectedly succeeds. Exceptions not derived from
    // std::exception pass through.
    static QString errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // The colour table is looked for beside the test executable, not in the temporary folder, so
    // it has to be there before the tests that use an entry can pass.
    static QString table() { return QCoreApplication::applicationDirPath() + "/apple-colour.json"; }

private slots:
    // Qt Test calls this once before the other tests. If the folder is invalid the check fails
    // here and the remaining tests do not run, so none of them sees an empty m_cameras.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cameras = writeCameraDatabase(m_dir.path());
    }

    void planFields_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("previewSize");
        QTest::addColumn<bool>("useTable");
        QTest::addColumn<bool>("cameraRgb");
        QTest::addColumn<QList<int>>("expected"); // width, height, turned w, h, output w, h, crop left, top
        QTest::addColumn<double>("scale");
        QTest::newRow("full size") << 1 << 0 << false << false << QList<int>{126, 94, 126, 94, 126, 94, 1, 1}
                                   << 1.0;
        // A preview size of 500 exceeds the long side of 126, and the picture is not enlarged: the
        // scale stays 1.
        QTest::newRow("preview above the long side")
            << 1 << 500 << false << false << QList<int>{126, 94, 126, 94, 126, 94, 1, 1} << 1.0;
        // Orientation 6 swaps the sides, 126 x 94 becoming 94 x 126. The preview size limits the
        // long side, so the scale is 63 / 126 = 0.5 and the output is 47 x 63.
        QTest::newRow("turned and reduced")
            << 6 << 63 << false << false << QList<int>{126, 94, 94, 126, 47, 63, 1, 1} << 0.5;
        // A half turn leaves width and height in place, unlike orientations 6 and 8.
        QTest::newRow("upside down") << 3 << 0 << false << false
                                     << QList<int>{126, 94, 126, 94, 126, 94, 1, 1} << 1.0;
        // The table's entry brings its own crop, 124 x 92 from (2, 2), which replaces the 126 x 94
        // from (1, 1) written into the file. Orientation 8 then swaps the sides to 92 x 124.
        QTest::newRow("camera colour table crop")
            << 8 << 0 << true << false << QList<int>{124, 92, 92, 124, 92, 124, 2, 2} << 1.0;
        // The table is given here too, but cameraRgb wins: the crop is the file's own again.
        QTest::newRow("camera RGB skips the table")
            << 1 << 0 << true << true << QList<int>{126, 94, 126, 94, 126, 94, 1, 1} << 1.0;
    }

    void planFields()
    {
        QFETCH(int, orientation);
        QFETCH(int, previewSize);
        QFETCH(bool, useTable);
        QFETCH(bool, cameraRgb);
        QFETCH(QList<int>, expected);
        QFETCH(double, scale);
        DngFixture f =
            camera(DngFixture::bayer(fixturecamera::kWidth, fixturecamera::kHeight, "RGGB"), grey(0.3));
        // Left, top, width and height. The odd origin is deliberate input for the pattern check
        // below.
        f.defaultCrop = std::array<int, 4>{1, 1, 126, 94};
        f.orientation = orientation;
        const std::string path = write(f, QString("fields-%1.dng").arg(QTest::currentDataTag()));
        DecodeOptions o = options();
        o.previewSize = previewSize;
        o.cameraRgb = cameraRgb;
        // One stop of bias, which shows up as a gain of 2 in the rows where the plan carries it.
        o.exposureBias = 1;
        if (useTable)
            o.cameraColourTable = table().toStdString();
        const DecodePlan plan = planDecode(path, o);
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE((QList<int>{plan.width, plan.height, plan.turnedWidth, plan.turnedHeight, plan.outputWidth,
                             plan.outputHeight, plan.picture.cropLeft, plan.picture.cropTop}),
                 expected);
        QCOMPARE(plan.scale, scale);
        QCOMPARE(plan.orientation, orientation);
        QCOMPARE(plan.patternSize, 2);
        QCOMPARE(plan.mosaic.size(), size_t(plan.width) * size_t(plan.height));
        // A mosaic file without a named demosaic fills only the mosaic array of the three.
        QVERIFY(plan.linear.empty() && plan.demosaiced.empty());
        // The pattern is taken relative to the crop: an odd crop turns RGGB into BGGR.
        const int shifted = plan.picture.cropLeft % 2 ? 2 : 0;
        // The colours are numbered 0 red, 1 green, 2 blue. With the crop at (1, 1) the first
        // photosite kept is the blue one of RGGB, hence 2; with the crop at (2, 2) it is red
        // again, hence 0.
        QCOMPARE(plan.pattern[0][0], shifted);
        QCOMPARE(plan.picture.hasCameraColour, useTable && !cameraRgb);
        // The picture inside the plan keeps the description of the raw mosaic, with its uncropped
        // width, but not its samples; the balanced, cropped values are in plan.mosaic.
        QCOMPARE(plan.picture.mosaic.samples.size(), size_t(0));
        QCOMPARE(plan.picture.mosaic.width, fixturecamera::kWidth);
        // Without an entry and without camera RGB, the exposure bias is carried.
        QCOMPARE(plan.gain, !useTable && !cameraRgb ? 2.0f : 1.0f);
        // Camera RGB output must not be converted, so its matrix is the identity; otherwise the
        // plan uses the picture's camera-to-working matrix unchanged.
        if (cameraRgb)
            QCOMPARE(plan.matrix, identityMatrix());
        else
            QCOMPARE(plan.matrix, plan.picture.cameraToWorking);
    }

    void whiteBalanceModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("useTable");
        QTest::newRow("as-shot, from the file's matrix") << "as-shot" << false;
        QTest::newRow("as-shot, with the camera's entry") << "as-shot" << true;
        QTest::newRow("daylight, from the file's matrix") << "daylight" << false;
        QTest::newRow("daylight, the entry's fixed light") << "daylight" << true;
    }

    // A D65 grey balanced for D65 comes out with equal balanced values on every
    // photosite, and the decode matrix takes it to a working-space grey.
    void whiteBalanceModes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, useTable);
        const std::string path = write(camera(DngFixture::bayer(64, 48, "GRBG"), grey(0.4)), "balance.dng");
        DecodeOptions o = options();
        o.whiteBalance = mode.toStdString();
        if (useTable)
            o.cameraColourTable = table().toStdString();
        const DecodePlan plan = planDecode(path, o);
        // Row 20, column 20 is the start of a 2 x 2 pattern cell. The offsets 0, 1, width and
        // width + 1 visit its four photosites, so both greens, the red and the blue are compared
        // with the first value.
        const float first = plan.mosaic[size_t(20 * plan.width + 20)];
        for (int i : {0, 1, plan.width, plan.width + 1})
            QVERIFY2(std::fabs(plan.mosaic[size_t(20 * plan.width + 20 + i)] / first - 1) < 0.003,
                     qPrintable(QString::number(plan.mosaic[size_t(20 * plan.width + 20 + i)] / first)));
        // Green is the reference of the balance: its gain is exactly 1, and red and blue are
        // scaled to meet it.
        QCOMPARE(plan.picture.gains[1], 1.0f);
        const float3 out = plan.matrix * float3{first, first, first};
        QVERIFY2(std::fabs(out.r / out.g - 1) < 0.003 && std::fabs(out.b / out.g - 1) < 0.003,
                 qPrintable(QString("%1 %2 %3").arg(out.r).arg(out.g).arg(out.b)));
        // The entry's coarse grid interpolates transforms linearly in mired.
        QVERIFY2(std::fabs(plan.picture.asShotTemperature - 6504) < (useTable ? 150 : 10),
                 qPrintable(QString::number(plan.picture.asShotTemperature)));
        // With an entry the plan reports the temperature it balanced for; without one the field
        // stays exactly 0, which is why this branch compares without a tolerance.
        if (useTable)
            QVERIFY(std::fabs(plan.picture.balanceTemperature - 6503) < 150);
        else
            QCOMPARE(plan.picture.balanceTemperature, 0.0f);
    }

    // An entry measured with another road's levels on a mosaic of this size has
    // its transform scaled by the ratio of the level ranges.
    void levelMatch()
    {
        // The last two arguments are the black and white levels, here 0 and 60000, in place of the
        // fixture's usual kBlack and kWhite.
        const std::string path =
            write(camera(DngFixture::bayer(fixturecamera::kWidth, fixturecamera::kHeight, "RGGB"), grey(0.3),
                         0, 60000),
                  "levels.dng");
        DecodeOptions o = options();
        o.cameraColourTable = table().toStdString();
        o.whiteBalance = "daylight";
        o.decoder = "rawspeed"; // the entry's own road: no scaling
        // The same file is planned on both roads with nothing but the decoder changed, so a
        // difference between the matrices comes from the level match alone.
        const DecodePlan same = planDecode(path, o);
        o.decoder = "libraw";
        const DecodePlan other = planDecode(path, o);
        QVERIFY(same.picture.hasCameraColour && other.picture.hasCameraColour);
        const float ratio = 60000.0f / float(fixturecamera::kWhite - fixturecamera::kBlack);
        // All nine coefficients carry the same factor. The tolerance is relative, with a small
        // absolute part so that a coefficient near 0 does not demand an impossible match.
        for (int i = 0; i < 9; ++i)
            QVERIFY(std::fabs(other.matrix[size_t(i)] - same.matrix[size_t(i)] * ratio) <
                    1e-4f * std::fabs(same.matrix[size_t(i)] * ratio) + 1e-6f);
    }

    // A tungsten balance on a daylight grey turns it blue in working space.
    void tungstenOnDaylight()
    {
        const std::string path = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.4)), "tungsten.dng");
        DecodeOptions o = options();
        o.whiteBalance = "tungsten";
        const DecodePlan plan = planDecode(path, o);
        // In RGGB the first row starts red, green, and the blue sits one row down and one column
        // right, at width + 1. These three photosites make up one camera colour for the matrix.
        const float3 out =
            plan.matrix * float3{plan.mosaic[0], plan.mosaic[1], plan.mosaic[size_t(plan.width) + 1]};
        QVERIFY(out.b > 1.5f * out.r);
    }

    // An as-shot white with a channel near 0 would give a near-infinite gain:
    // it counts as none, and "As shot" takes the camera's daylight white, on
    // either road.
    void degenerateNeutral()
    {
        DngFixture f = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.4));
        // Taken at face value, a blue neutral of 0.000001 would ask for a blue gain around a
        // million times the green one.
        f.asShotNeutral = std::array<double, 3>{1.0, 1.0, 0.000001};
        const std::string path = write(f, "degenerate.dng");
        for (const char *decoder : {"rawspeed", "libraw"}) {
            DecodeOptions o = options();
            o.decoder = decoder;
            o.whiteBalance = "daylight";
            // The daylight plan of the same file on the same road serves as the reference, so the
            // as-shot gains can be compared exactly.
            const DecodePlan daylight = planDecode(path, o);
            o.whiteBalance = "as-shot";
            const DecodePlan plan = planDecode(path, o);
            QCOMPARE(plan.picture.gains[0], daylight.picture.gains[0]);
            QCOMPARE(plan.picture.gains[2], daylight.picture.gains[2]);
            QVERIFY(std::isfinite(plan.matrix[0]));
        }
    }

    // The kind picks the branch in refusals() that spoils the file or the options; the reason is
    // the message expected after the path.
    void refusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("crop one photosite past the edge") << 0 << "the crop lies outside the mosaic";
        QTest::newRow("negative crop") << 1 << "the crop lies outside the mosaic";
        QTest::newRow("four greens") << 2 << "the color filter pattern lacks a color (rawspeed misreads it)";
        QTest::newRow("white below black") << 3 << "the white level is not above the black level";
        QTest::newRow("singular color matrix") << 4
                                               << "the file's color matrix is damaged: it holds values that "
                                                  "are not numbers, or cannot be inverted";
        QTest::newRow("a crop of 2 x 2") << 5 << "the picture area is too small to decode";
    }

    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        DngFixture f = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.4));
        DecodeOptions o = options();
        // Kinds 0, 1 and 5 ask for a bad crop of a sound file, the others damage the file. In kind
        // 0 the crop ends at 1 + 64 = 65, one past the width of 64. Kind 2 sets all four
        // photosites to 1, green. Kind 3 puts black at 600 and white at 500. In kind 4 the second
        // matrix row is twice the first, so the determinant is 0 and no inverse exists.
        if (kind == 0)
            o.cropLeft = 1, o.cropWidth = 64;
        else if (kind == 1)
            o.cropTop = -1, o.cropHeight = 10;
        else if (kind == 2)
            f.cfa[0] = {1, 1}, f.cfa[1] = {1, 1};
        else if (kind == 3)
            f = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.4), 600, 500);
        else if (kind == 4)
            f.colorMatrix = MatrixRows<double>{1, 2, 3, 2, 4, 6, 0, 0, 1};
        else if (kind == 5)
            o.cropWidth = 2, o.cropHeight = 2;
        const std::string path = write(f, QString("refused-%1.dng").arg(kind));
        // The whole message is compared, path included, so a refusal for a different reason fails
        // as well.
        QCOMPARE(errorOf([&] { planDecode(path, o); }), QString::fromStdString(path) + ": " + reason);
    }

    // The balanced mosaic is left unset until its rows are written. Handed a
    // block full of NaN, the plan must come back with every photosite written:
    // the odd last column of a Bayer row and the six-wide X-Trans rows.
    void mosaicWritesEveryPhotosite_data()
    {
        QTest::addColumn<bool>("xtrans");
        QTest::addColumn<int>("cropWidth");
        QTest::newRow("bayer, odd width") << false << 601;
        QTest::newRow("x-trans") << true << 600;
    }
    void mosaicWritesEveryPhotosite()
    {
        QFETCH(bool, xtrans);
        QFETCH(int, cropWidth);
        // The cropped planes count: 601 x 450 floats take 1,081,800 bytes and 600 x 450 take
        // 1,080,000, both above 1,048,576. Shrinking these numbers could take the block out of
        // recycling and make the pointer check below fail.
        const int w = 612, h = 450; // a mosaic of over a megabyte, so that it can be recycled
        const DngFixture f = xtrans ? DngFixture::xtrans(w, h) : DngFixture::bayer(w, h, "RGGB");
        const std::string path = write(camera(f, grey(0.4)), xtrans ? "unset-x.dng" : "unset-b.dng");
        DecodeOptions o = options();
        // Six is a multiple of both the Bayer period of 2 and the X-Trans period of 6, so the crop
        // begins at the start of a pattern cell in either case.
        o.cropLeft = 6;
        o.cropWidth = cropWidth;
        o.cropTop = 0;
        o.cropHeight = h;
        // Planned before the recycling starts, so these values do not come from the NaN block.
        const DecodePlan reference = planDecode(path, o);
        QCOMPARE(reference.width, cropWidth);

        // Lives to the end of the method, so it covers both the release of the poisoned block and
        // the plan made afterwards.
        const unset::Recycling recycling;
        const float *poisoned = nullptr;
        {
            // The block has exactly the size the plan will ask for. It is released at the closing
            // brace, and only its address is kept, for comparison and never for reading.
            unset::Buffer<float> block(reference.mosaic.size());
            std::fill(block.begin(), block.end(), std::nanf(""));
            poisoned = block.data();
        }
        const DecodePlan plan = planDecode(path, o);
        // Shows that the plan really received the poisoned block; with fresh memory the test would
        // prove nothing.
        QCOMPARE(static_cast<const float *>(plan.mosaic.data()), poisoned);
        // NaN equals nothing, itself included, so a single photosite left unwritten makes this
        // comparison fail.
        QVERIFY(std::equal(plan.mosaic.begin(), plan.mosaic.end(), reference.mosaic.begin(),
                           reference.mosaic.end()));
    }

    // The exact edge is accepted.
    void cropToTheEdge()
    {
        const std::string path = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.4)), "edge.dng");
        DecodeOptions o = options();
        // 2 + 62 = 64 and 0 + 48 = 48 both touch the edge exactly, where the first refusal case
        // goes one photosite over.
        o.cropLeft = 2;
        o.cropWidth = 62;
        o.cropTop = 0;
        o.cropHeight = 48;
        const DecodePlan plan = planDecode(path, o);
        QCOMPARE(plan.width, 62);
    }

    void highlightModes()
    {
        const std::string path = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.95)), "bright.dng");
        DecodeOptions o = options();
        o.whiteBalance = "as-shot";
        o.highlights = "filmic";
        const DecodePlan plan = planDecode(path, o);
        // In this mode one ceiling holds for all colours: the smallest of the three gains. No
        // balanced value may exceed it, whichever photosite it belongs to.
        const float lowest = std::min({plan.picture.gains[0], plan.picture.gains[1], plan.picture.gains[2]});
        for (float v : plan.mosaic)
            QVERIFY(v <= lowest);
    }

    void namedDemosaic_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("ran");
        QTest::newRow("rcd") << "rcd" << 96 << true;
        QTest::newRow("amaze") << "amaze" << 96 << true;
        // Names are matched by case, so "RCD" is refused although "rcd" runs.
        QTest::newRow("wrong case") << "RCD" << 96 << false;
        QTest::newRow("narrower than 64") << "amaze" << 62 << false;
    }

    // A refused demosaic falls back to the decode's own, and says so on stderr.
    void namedDemosaic()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(bool, ran);
        const std::string path = write(camera(DngFixture::bayer(width, 80, "BGGR"), grey(0.4)), "named.dng");
        DecodeOptions o = options();
        o.demosaic = name.toStdString();
        o.highlights = "opposed";
        o.plainToneMapper = true;
        QTemporaryFile log;
        QVERIFY(log.open());
        // Text still buffered belongs to the real stderr, so it is flushed before descriptor 2 is
        // pointed at the log file. The duplicate in saved is the way back.
        std::fflush(stderr);
        const int saved = dup(2);
        dup2(log.handle(), 2);
        size_t demosaiced = 0;
        int cropWidth = 0;
        // errorOf catches a thrown error, so the lines that restore stderr are reached even then.
        // The plan dies with the lambda, hence the sizes are copied out.
        const QString error = errorOf([&] {
            const DecodePlan plan = planDecode(path, o);
            demosaiced = plan.demosaiced.size();
            cropWidth = plan.width;
        });
        // Flush first, so the message lands in the log, then restore descriptor 2. This comes
        // before the checks, because a failing check returns at once and would leave stderr
        // redirected.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(cropWidth, width);
        // A demosaic that ran leaves four floats a pixel, 96 x 80 x 4 = 30720 for the rows that
        // run; a refused one leaves the array empty.
        QCOMPARE(demosaiced, ran ? size_t(cropWidth * 80 * 4) : size_t(0));
        // The redirected descriptor shares its file position with the log's handle, so after the
        // write reading has to start again from 0.
        log.seek(0);
        const QString line = QString("demosaic \"%1\" refused for this %2x80 picture: demosaicing with MHC\n")
                                 .arg(name)
                                 .arg(cropWidth);
        QCOMPARE(QString::fromUtf8(log.readAll()).contains(line), !ran);
    }

    void namedDemosaicLayout_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("previewSize");
        QTest::addColumn<int>("stride");
        QTest::newRow("full size") << 1 << 0 << 4;
        // The preview size is above the long side, so nothing is reduced and the layout stays at
        // four floats.
        QTest::newRow("preview above the long side") << 1 << 500 << 4;
        QTest::newRow("upside down") << 3 << 0 << 4;
        QTest::newRow("reduced") << 1 << 63 << 3;
        QTest::newRow("quarter turn") << 8 << 0 << 3;
        QTest::newRow("turned and reduced") << 6 << 63 << 3;
    }

    // A demosaic by name writes the layout the CPU decode works in: RGBA
    // when the picture keeps its size and sides, else RGB. The decode gives
    // the same pixels as from the same demosaic in the other layout.
    void namedDemosaicLayout()
    {
        QFETCH(int, orientation);
        QFETCH(int, previewSize);
        QFETCH(int, stride);
        // A ramp past the white, so that the highlight repairs have work.
        DngFixture f = camera(DngFixture::bayer(fixturecamera::kWidth, fixturecamera::kHeight, "RGGB"),
                              greyRamp(0.2, 1.6, fixturecamera::kWidth));
        f.orientation = orientation;
        const std::string path = write(f, QString("layout-%1.dng").arg(QTest::currentDataTag()));
        DecodeOptions o = options();
        o.previewSize = previewSize;
        o.demosaic = "rcd";
        o.highlights = "opposed";
        o.plainToneMapper = true;
        // Two plans of the same file are needed, because decodePlan takes its plan by move and
        // each layout needs one.
        DecodePlan plan = planDecode(path, o);
        QCOMPARE(plan.demosaicedStride, stride);
        const size_t pixels = size_t(plan.width) * size_t(plan.height);
        QCOMPARE(plan.demosaiced.size(), pixels * size_t(stride));

        DecodePlan other = planDecode(path, o);
        // 7 - stride turns 4 into 3 and 3 into 4, giving the layout the plan did not choose. Three
        // colour values are copied per pixel, and when the new layout has a fourth it is set to 1,
        // since the buffer starts out unset.
        unset::Buffer<float> relaid(pixels * size_t(7 - stride));
        for (size_t i = 0; i < pixels; ++i) {
            std::copy_n(other.demosaiced.data() + i * size_t(stride), 3, relaid.data() + i * size_t(7 - stride));
            if (stride == 3)
                relaid[i * 4 + 3] = 1.0f;
        }
        // Data and stride have to change together, or the decode would step through the array at
        // the wrong width. The pixels are then compared exactly, without a tolerance.
        other.demosaiced.swap(relaid);
        other.demosaicedStride = 7 - stride;
        const DecodedPicture a = decodePlan(std::move(plan));
        const DecodedPicture b = decodePlan(std::move(other));
        QCOMPARE(a.width, b.width);
        QCOMPARE(a.height, b.height);
        QVERIFY(a.pixels == b.pixels);
    }

    // A linear file: no pattern, no mosaic, averaged down for a preview when
    // no lens correction needs the full size.
    void linearFile()
    {
        const std::string path = write(linear(64, 40, grey(0.5), true), "linear.dng");
        DecodeOptions o = options();
        o.previewSize = 10;
        o.correctLens = false;
        const DecodePlan plan = planDecode(path, o);
        QCOMPARE(plan.patternSize, 0);
        QVERIFY(plan.mosaic.empty());
        // The file is averaged by 4 a side, 64 x 40 becoming 16 x 10. That is still larger than
        // the preview of 10, so the output width is reached by a further reduction.
        QCOMPARE(plan.width, 64 / 4);
        QCOMPARE(plan.height, 40 / 4);
        // The size counts pixels, not channels: 16 x 10 = 160 elements.
        QCOMPARE(plan.linear.size(), size_t(16 * 10));
        QCOMPARE(plan.outputWidth, 10);
        o.correctLens = true;
        // With lens correction on, the same preview keeps all 64 x 40 = 2560 pixels.
        QCOMPARE(planDecode(path, o).linear.size(), size_t(64 * 40));
    }

    // A DNG's own matrix and as-shot white rule its colour, also when
    // its Make and Model name a camera a RAW library knows: a grey and a red
    // lit at 3000 K in a linear DNG decode as their colours through the
    // file's matrix, and as the same file under a name nobody knows.
    void dngKeepsItsOwnColour()
    {
        const Chromaticity xy = xyFromTemperature(3000, 0);
        const float3 white = xyzOfChromaticity(xy[0], xy[1]);
        const float3 red{0.25f, 0.18f, 0.08f};
        const Matrix3 c = matrixFromRows(fixturecamera::kColorMatrix);
        // White and red are taken from XYZ to camera values by the file's own matrix, so the
        // decode has to undo exactly this step. Red must stay positive in all three channels to be
        // usable as sample values.
        const float3 n = c * white, r = c * red;
        QVERIFY(std::min({r.r, r.g, r.b}) > 0.0f);
        const auto file = [&](const std::string &make, const std::string &model) {
            DngFixture f = linear(
                32, 24,
                [&](int x, int) {
                    // Columns 0 to 15 hold the grey at 0.3 of the white, columns 16 to 31 the red.
                    const float3 v = x < 16 ? n * 0.3f : r;
                    return std::array<double, 3>{v.r, v.g, v.b};
                },
                false);
            // The neutral is the camera's response to the white, divided by its green so that
            // green is 1.
            f.asShotNeutral = std::array<double, 3>{n.r / n.g, 1.0, n.b / n.g};
            f.make = make;
            f.model = model;
            return write(f, QString::fromStdString("own-colour-" + model + ".dng"));
        };
        const std::string named = file("Canon", "Canon EOS 550D"), generic = file("Nobody", "Linear 1");
        // A mosaic named so keeps its own matrix and white on the LibRaw road too.
        DngFixture mosaic = camera(DngFixture::bayer(32, 24, "RGGB"), grey(0.3));
        mosaic.make = "Canon";
        mosaic.model = "Canon EOS 550D";
        mosaic.asShotNeutral = std::array<double, 3>{n.r / n.g, 1.0, n.b / n.g};
        const RawMosaic read = readWithLibRaw(write(mosaic, "own-colour-mosaic.dng"));
        QCOMPARE(read.cameraMatrix, c);
        QVERIFY(std::fabs(read.asShotNeutral[0] - n.r / n.g) < 1e-4 && std::fabs(read.asShotNeutral[2] - n.b / n.g) < 1e-4);
        const auto at = [](const DecodedPicture &p, int x) {
            // Reads from the middle row, four floats a pixel. The columns used below, 4 and 28,
            // each lie 12 columns from the border between the patches at 16.
            const float *v = p.pixels.data() + (size_t(p.height / 2) * size_t(p.width) + size_t(x)) * 4;
            return float3{v[0], v[1], v[2]};
        };
        for (const char *mode : {"as-shot", "daylight"}) {
            DecodeOptions o = options();
            o.whiteBalance = mode;
            // These steps are switched off so that the result can be compared with colours
            // computed from matrices alone.
            o.removeFalseColour = o.reduceColourNoise = o.sharpenCapture = false;
            const DecodedPicture p = decodePlan(planDecode(named, o));
            const DecodedPicture q = decodePlan(planDecode(generic, o));
            for (int x : {4, 28})
                for (int k = 0; k < 3; ++k)
                    QVERIFY2(std::fabs(at(p, x)[k] - at(q, x)[k]) < 1e-4,
                             qPrintable(QString("%1, x %2: %3 against %4").arg(mode).arg(x).arg(at(p, x)[k]).arg(at(q, x)[k])));
            // The absolute colours are checked only for the as-shot balance, which is the one
            // aimed at the 3000 K white. For daylight it is enough that both names give the same
            // pixels.
            if (std::string(mode) != "as-shot")
                continue;
            QVERIFY2(std::fabs(p.asShotTemperature - 3000) < 5, qPrintable(QString::number(p.asShotTemperature)));
            // Working colours of both patches, the white adapted to D65, over the grey's green.
            const Matrix3 toWorking = workingFromXyz() * bradfordAdaptation(white, d65White());
            const float3 grey = toWorking * (white * 0.3f), colour = toWorking * red;
            // Both sides are divided by the green of the grey patch, so overall brightness cancels
            // out and only the colour, and the red's level relative to the grey, is compared.
            for (int k = 0; k < 3; ++k) {
                QVERIFY2(std::fabs(at(p, 4)[k] / at(p, 4).g - grey[k] / grey.g) < 0.002, "grey");
                QVERIFY2(std::fabs(at(p, 28)[k] / at(p, 4).g - colour[k] / grey.g) < 0.005,
                         qPrintable(QString("red %1: %2 against %3").arg(k).arg(at(p, 28)[k] / at(p, 4).g).arg(colour[k] / grey.g)));
            }
        }
    }

    // A moved-from plan holds empty arrays.
    void movedFrom()
    {
        const std::string path = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.4)), "moved.dng");
        DecodePlan plan = planDecode(path, options());
        DecodePlan other = std::move(plan);
        // The source is read after the move on purpose: its three arrays must report empty, while
        // the new plan holds all 64 x 48 = 3072 values.
        QVERIFY(plan.mosaic.empty() && plan.linear.empty() && plan.demosaiced.empty());
        QCOMPARE(other.mosaic.size(), size_t(64 * 48));
    }
};

// Starts the tests with a QCoreApplication and no GUI; table() needs that object to find the
// executable's folder.
QTEST_GUILESS_MAIN(TestDecodePlan)
#include "tst_decodeplan.moc"
