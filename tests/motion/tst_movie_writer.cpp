// Writing graded movies: containers, codecs, tags, sound, timing and failures.

#include "ClipFixtures.h"

#include "motion/ClipInput.h"
#include "motion/MovieWriter.h"
#include "shaders/graph/DeviceChoice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <QFile>
#include <QtTest>

using clipfixtures::clip;
using clipfixtures::probeEntry;

namespace {

// Checks exported movies by writing them to temporary folders and then reading their tags, packets
// and decoded codes back. Most tests pass rampPlanes as the grader, so the expected picture is
// known from rampCode without running the real pipeline; one test goes through FramePipeline
// instead. Others make the export fail or cancel it, or look directly at the encoder settings and
// the metadata copy. At the clips' 64×36 the ramp runs from 100 to 100 + 630 + 175 = 905, inside
// the 10-bit range.
int rampCode(int x, int row)
{
    return 100 + 10 * x + 5 * row;
}

// Stands in for the frame pipeline: a luma ramp and flat chroma at the frame's size.
YCbCrPlanes rampPlanes(const VideoFrame &frame, int layout)
{
    YCbCrPlanes planes;
    // Rows follow each other without padding, so the sample at (x, row) sits at row * width + x.
    for (int row = 0; row < frame.height; ++row)
        for (int x = 0; x < frame.width; ++x)
            planes.y.push_back(std::uint16_t(rampCode(x, row)));
    // Chroma is half as wide, rounded up for odd sizes, and half as high for layout 0 alone. A
    // 64×36 frame gives 32 * 18 = 576 samples there and 32 * 36 = 1152 otherwise.
    const std::size_t chroma =
        std::size_t((frame.width + 1) / 2) * std::size_t(layout == 0 ? (frame.height + 1) / 2 : frame.height);
    // Cb and Cr get different values so that swapped planes would be noticed.
    planes.cb.assign(chroma, 300);
    planes.cr.assign(chroma, 700);
    return planes;
}

QString streamEntry(const std::string &path, const QString &stream, const QString &entry)
{
    return probeEntry(path, "stream=" + entry, stream);
}

QString formatTag(const std::string &path, const QString &tag)
{
    return probeEntry(path, "format_tags=" + tag);
}

// A hash of the sound packets as stored, to tell a copy from a re-encode.
QByteArray soundPackets(const std::string &path)
{
    // Copying the packets into the md5 output hashes them without decoding, and mapping 0:a takes
    // in all sound tracks.
    return clipfixtures::run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-map", "0:a",
                                        "-c", "copy", "-f", "md5", "-"});
}

QString temporaryTarget(const QTemporaryDir &dir, const char *name)
{
    // The path is usable only while the QTemporaryDir lives, since its destructor deletes the
    // folder.
    return dir.path() + "/" + name;
}

} // namespace

class TestMovieWriter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests if it fails, so a missing clip folder
    // gives one clear failure.
    void initTestCase() { QVERIFY(!clipfixtures::folder().isEmpty()); }

    void writesProResHQ()
    {
        QTemporaryDir dir;
        const std::string target = temporaryTarget(dir, "prores.mov").toStdString();
        std::vector<double> fractions;
        MovieOptions options;
        options.codec = 0;
        // The progress callback returns true to go on. The result is the name of the encoder used,
        // which differs from the codec name: prores_ks writes prores.
        const std::string used = encodeMovie(clip("hevc10.mov"), target, rampPlanes, options, [&](double f) {
            fractions.push_back(f);
            return true;
        });
        QCOMPARE(QString::fromStdString(used), QString("prores_ks"));
        QCOMPARE(streamEntry(target, "v:0", "codec_name"), QString("prores"));
        QCOMPARE(streamEntry(target, "v:0", "profile"), QString("HQ"));
        QCOMPARE(streamEntry(target, "v:0", "pix_fmt"), QString("yuv422p10le"));
        QCOMPARE(streamEntry(target, "v:0", "color_range"), QString("tv"));
        QCOMPARE(streamEntry(target, "v:0", "color_space"), QString("bt709"));
        QCOMPARE(streamEntry(target, "v:0", "color_primaries"), QString("bt709"));
        QCOMPARE(streamEntry(target, "v:0", "color_transfer"), QString("bt709"));
        QCOMPARE(formatTag(target, "major_brand"), QString("qt"));
        QCOMPARE(streamEntry(target, "v:0", "nb_frames"), QString("25"));
        // Equal hashes mean that the sound was copied, not encoded again.
        QCOMPARE(soundPackets(target), soundPackets(clip("hevc10.mov")));
        // Writing goes to a ".partial" neighbour of the target, which must be gone after success.
        QVERIFY(!QFile::exists(QString::fromStdString(target + ".partial")));
        QCOMPARE(fractions.front(), 0.0);
        QCOMPARE(fractions.back(), 1.0);
        // Progress may repeat a value but must not step back.
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));

        // The planes land where they belong (ProRes HQ is near lossless).
        const QByteArray decoded =
            clipfixtures::run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(target), "-frames:v",
                                         "1", "-f", "rawvideo", "-pix_fmt", "yuv422p10le", "-"});
        // Two bytes per code, 64 * 36 luma codes and two chroma planes of 32 * 36: 9216 bytes.
        // This check has to come before the reads below, which index into the buffer without
        // bounds checks.
        QCOMPARE(decoded.size(), 2 * (64 * 36 + 2 * 32 * 36));
        const auto *codes = reinterpret_cast<const std::uint16_t *>(decoded.constData());
        // The codec is lossy, so each luma code may be off by up to 4.
        for (int row = 0; row < 36; ++row)
            for (int x = 0; x < 64; ++x)
                QVERIFY2(std::abs(codes[row * 64 + x] - rampCode(x, row)) <= 4,
                         qPrintable(QString("%1,%2").arg(x).arg(row)));
        // The planes follow one another: Cb starts after 2304 luma codes and Cr after another
        // 1152.
        QVERIFY(std::abs(codes[64 * 36 + 5] - 300) <= 4);
        QVERIFY(std::abs(codes[64 * 36 + 32 * 36 + 5] - 700) <= 4);
    }

    // HEVC into a target named .mp4: still QuickTime; the file's start offset, the
    // source's encoder and handler names are gone, the camera's tags stay.
    void writesHevcMain10()
    {
        QTemporaryDir dir;
        const QString targetName = temporaryTarget(dir, "graded.mp4");
        const std::string target = targetName.toStdString();
        {
            // The inner block closes the file, so the older content is on disk before the export
            // starts.
            QFile old(targetName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older movie");
        }
        MovieOptions options;
        // Codec 1 selects 10-bit HEVC, where codec 0 gave ProRes above.
        options.codec = 1;
        options.software = "Halvex 0.11.8";
        options.description = "Film: test";
        const std::string source = clip("offset10.mov");
        // An empty callback is allowed; the export then runs without reporting progress.
        QCOMPARE(QString::fromStdString(encodeMovie(source, target, rampPlanes, options, {})),
                 QString("libx265"));
        // The container stays QuickTime whatever suffix the target has.
        QCOMPARE(formatTag(target, "major_brand"), QString("qt"));
        QCOMPARE(streamEntry(target, "v:0", "codec_name"), QString("hevc"));
        QCOMPARE(streamEntry(target, "v:0", "profile"), QString("Main 10"));
        QCOMPARE(streamEntry(target, "v:0", "pix_fmt"), QString("yuv420p10le"));
        // Apple's players expect HEVC in QuickTime files under the hvc1 tag.
        QCOMPARE(streamEntry(target, "v:0", "codec_tag_string"), QString("hvc1"));
        QCOMPARE(streamEntry(target, "v:0", "color_range"), QString("tv"));
        QCOMPARE(streamEntry(target, "v:0", "color_space"), QString("bt709"));
        QCOMPARE(streamEntry(target, "a:0", "codec_name"), QString("aac"));
        QCOMPARE(soundPackets(target), soundPackets(source));

        // The source is checked first: if it did not start near 10 s, a target starting at 0 would
        // prove nothing.
        QVERIFY(probeEntry(source, "format=start_time").toDouble() > 9.9);
        QVERIFY(std::abs(probeEntry(target, "format=start_time").toDouble()) < 0.05);
        QCOMPARE(formatTag(target, "make"), QString("FUJIFILM"));
        QCOMPARE(formatTag(target, "model"), QString("X-H2S"));
        // The software and description options end up under QuickTime's own keys.
        QCOMPARE(formatTag(target, "com.apple.quicktime.software"), QString("Halvex 0.11.8"));
        QCOMPARE(formatTag(target, "com.apple.quicktime.description"), QString("Film: test"));
        // The muxer writes its own "encoder"; the source stream's must not be carried.
        const QString sourceEncoder = probeEntry(source, "stream_tags=encoder");
        // Confirms that the source really carries an encoder tag, so that the difference checked
        // next means something.
        QVERIFY(sourceEncoder.contains("libx265"));
        QVERIFY(probeEntry(target, "stream_tags=encoder") != sourceEncoder);
        QCOMPARE(probeEntry(source, "stream_tags=handler_name"), QString("CamHandler"));
        QVERIFY(probeEntry(target, "stream_tags=handler_name") != "CamHandler");
        // Success must also clean up when an older file was replaced.
        QVERIFY(!QFile::exists(targetName + ".partial"));
    }

    void carriesTheRotation()
    {
        QTemporaryDir dir;
        const std::string target = temporaryTarget(dir, "turned.mov").toStdString();
        encodeMovie(clip("rotate90.mov"), target, rampPlanes, MovieOptions{}, {});
        const QString rotation = probeEntry(clip("rotate90.mov"), "stream_side_data=rotation");
        // Without this check, two empty answers would compare equal and the test would pass with
        // no rotation at all.
        QVERIFY(!rotation.isEmpty());
        QCOMPARE(probeEntry(target, "stream_side_data=rotation"), rotation);
        // The project's own probe must agree as well, not just the side data in the file.
        QCOMPARE(probeClip(target).quarterTurns, probeClip(clip("rotate90.mov")).quarterTurns);
    }

    void stopsAtTheEndTime()
    {
        QTemporaryDir dir;
        const std::string target = temporaryTarget(dir, "short.mov").toStdString();
        MovieOptions options;
        options.endTime = 0.5;
        encodeMovie(clip("h264_23976.mov"), target, rampPlanes, options, {});
        // At 24000/1001 frames per second, frame 11 starts at 0.459 s and frame 12 at 0.5005 s,
        // just past the end. Frames 0 to 11 make 12.
        QCOMPARE(streamEntry(target, "v:0", "nb_frames"), QString("12")); // 0 .. 0.459 s
        // Sound packets starting before the end are kept whole (1024 samples).
        const double sound = streamEntry(target, "a:0", "duration").toDouble();
        // A packet that starts just before 0.5 s can run 1024 / 48000 = 0.0213 s past it, so up to
        // about 0.5213 s is accepted. The extra 1e-6 allows for rounding in the printed duration.
        QVERIFY2(sound > 0.45 && sound <= 0.5 + 1024 / 48000.0 + 1e-6, qPrintable(QString::number(sound)));
    }

    // Failures and a cancel leave no partial file and the older target as it was.
    void failuresKeepTheOlderTarget_data()
    {
        QTest::addColumn<QString>("source");
        // A negative cancelAfter means that the callback does not cancel.
        QTest::addColumn<int>("cancelAfter");
        QTest::addColumn<bool>("wrongPlanes");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancel") << "hevc10.mov" << 3 << false << "Export cancelled.";
        QTest::newRow("frame of another size")
            << "size_change.h264" << -1 << false
            << "Could not write the export: a frame is 96×54, not the clip's 64×36";
        // The grader drops one Cb sample here, which is enough to make the planes the wrong size.
        QTest::newRow("graded planes of another size")
            << "hevc10.mov" << -1 << true
            << "Could not write the export: a graded frame does not match the clip's size";
        QTest::newRow("no clip") << "still.png" << -1 << false << "still.png: it has no video track";
    }
    void failuresKeepTheOlderTarget()
    {
        QFETCH(QString, source);
        QFETCH(int, cancelAfter);
        QFETCH(bool, wrongPlanes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString targetName = temporaryTarget(dir, "graded.mov");
        {
            // The older file must be closed before the export, which is why it lives in its own
            // block.
            QFile old(targetName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older movie");
        }
        int calls = 0;
        // Wraps rampPlanes so that one row can hand back damaged planes while the others get good
        // ones.
        const FrameGrader grade = [&](const VideoFrame &frame, int layout) {
            YCbCrPlanes planes = rampPlanes(frame, layout);
            if (wrongPlanes)
                planes.cb.pop_back();
            return planes;
        };
        bool cancelled = false;
        try {
            // With cancelAfter at 3, the first three calls return true and the fourth returns
            // false, which cancels the export.
            encodeMovie(clip(source.toUtf8().constData()), targetName.toStdString(), grade, MovieOptions{},
                        [&](double) { return cancelAfter < 0 || ++calls <= cancelAfter; });
            QFAIL("no error");
        } catch (const ExportCancelled &error) {
            // Set for ExportCancelled alone, so a cancel reported as a plain runtime_error would
            // fail the check after the handlers.
            cancelled = true;
            QCOMPARE(QString::fromUtf8(error.what()), message);
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QCOMPARE(cancelled, cancelAfter >= 0);
        QFile old(targetName);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an older movie"));
        // The target must be the one file listed in the folder, so a leftover under another
        // visible name would also be caught.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"graded.mov"});
    }

    void hevcRateAndGroupOfPictures_data()
    {
        // The rate is a fraction so that 29.97 can be given exactly as 30000/1001.
        QTest::addColumn<int>("rateNum");
        QTest::addColumn<int>("rateDen");
        QTest::addColumn<double>("clipRate");
        QTest::addColumn<int>("gop");
        QTest::addColumn<qint64>("bitRate");
        QTest::addColumn<qint64>("maxRate");
        QTest::addColumn<int>("bufferSize");
        // A clip rate of 0 stands for unknown and gives 30 Mbit/s. In these rows the maximum is
        // twice the bit rate and the buffer holds one second at that maximum.
        QTest::newRow("25 fps, unknown rate")
            << 25 << 1 << 0.0 << 25 << qint64(30000000) << qint64(60000000) << 60000000;
        // The group of pictures lasts about one second, rounded to whole frames: 29.97 gives 30.
        QTest::newRow("29.97 fps, 200 Mbit/s")
            << 30000 << 1001 << 200e6 << 30 << qint64(250000000) << qint64(500000000) << 500000000;
        // The bit rate stops at 300 Mbit/s, so 400 Mbit/s of source does not raise it further.
        QTest::newRow("30 fps, 400 Mbit/s capped")
            << 30 << 1 << 400e6 << 30 << qint64(300000000) << qint64(600000000) << 600000000;
        // The cap applies here too, so the buffer comes to 600000000, well within an int.
        QTest::newRow("2 Gbit/s: buffer at most 2^31 - 1")
            << 24 << 1 << 2e9 << 24 << qint64(300000000) << qint64(600000000) << 600000000;
    }
    void hevcRateAndGroupOfPictures()
    {
        QFETCH(int, rateNum);
        QFETCH(int, rateDen);
        QFETCH(double, clipRate);
        QFETCH(int, gop);
        QFETCH(qint64, bitRate);
        QFETCH(qint64, maxRate);
        QFETCH(int, bufferSize);
        Picture picture;
        picture.width = 64;
        picture.height = 36;
        // The time base is the inverse of the frame rate, so one tick is one frame: 1001/30000 s
        // at 29.97 frames per second.
        picture.timeBaseDen = rateNum;
        picture.timeBaseNum = rateDen;
        picture.frameRateNum = rateNum;
        picture.frameRateDen = rateDen;
        const OpenEncoder encoder = openHEVC(picture, clipRate);
        // The encoder must have opened before its fields are read below.
        QVERIFY(encoder);
        QCOMPARE(QString(encoder->codec->name), QString("libx265"));
        QCOMPARE(int(encoder->pix_fmt), int(AV_PIX_FMT_YUV420P10LE));
        QCOMPARE(encoder->gop_size, gop);
        QCOMPARE(qint64(encoder->bit_rate), bitRate);
        QCOMPARE(qint64(encoder->rc_max_rate), maxRate);
        QCOMPARE(encoder->rc_buffer_size, bufferSize);
        QCOMPARE(int(encoder->colorspace), int(AVCOL_SPC_BT709));
        QCOMPARE(int(encoder->color_range), int(AVCOL_RANGE_MPEG));
        // Left-sited chroma is the usual placement for 4:2:0 video, and the stream must say so.
        QCOMPARE(int(encoder->chroma_sample_location), int(AVCHROMA_LOC_LEFT));

        // An unknown encoder gives an empty result and not an exception, so a caller can test for
        // it.
        QVERIFY(!openEncoder("no_such_encoder", AV_PIX_FMT_YUV420P10LE, picture, {}));
        QVERIFY(openProRes(picture));
    }

    // The whole road through the frame pipeline (CPU executor) with an identity
    // look: a grey clip keeps its grey, re-coded as BT.709 video range.
    void gradesThroughThePipeline()
    {
        // Each lattice point holds its own coordinates divided by 4, with red running fastest, so
        // looking a colour up returns the same colour. Five steps per axis give 125 points and 375
        // floats.
        LutLattice identity;
        identity.size = 5;
        for (int b = 0; b < 5; ++b)
            for (int g = 0; g < 5; ++g)
                for (int r = 0; r < 5; ++r)
                    for (int v : {r, g, b})
                        identity.colours.push_back(float(v) / 4.0f);
        QTemporaryDir dir;
        const std::string target = temporaryTarget(dir, "graded.mov").toStdString();
        // The CPU road keeps the test independent of a graphics device.
        FramePipeline pipeline(compute::makeExecutor(compute::Road::Cpu));
        MovieOptions options;
        options.display = 0; // x^(1/2.4) undoes the lattice's 2.4: codes pass through
        const std::string used =
            writeMovie(pipeline, clip("grey.mov"), target, identity, GlowLook{}, 0, 0, 0, options, {});
        QCOMPARE(QString::fromStdString(used), QString("prores_ks"));
        QCOMPARE(streamEntry(target, "v:0", "nb_frames"), QString("5"));
        const QByteArray decoded =
            clipfixtures::run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(target), "-frames:v",
                                         "1", "-f", "rawvideo", "-pix_fmt", "yuv422p10le", "-"});
        const auto *codes = reinterpret_cast<const std::uint16_t *>(decoded.constData());
        // Source Y' code 502 (grey 0.5) reads as R'G'B' code 502 and lands at 64 + 876 * 502 / 1023.
        const double expectedY = 64 + 876 * 502.0 / 1023.0;
        // Reads the middle of the frame, column 32 of row 18. The expected value is about 493.9,
        // so codes 491 to 496 pass.
        QVERIFY2(std::abs(codes[64 * 18 + 32] - expectedY) <= 3,
                 qPrintable(QString::number(codes[64 * 18 + 32])));
        // Chroma column 16 of row 18 lies at the same spot. 512 is neutral in 10 bits, so the grey
        // has picked up no tint.
        QVERIFY(std::abs(codes[64 * 36 + 32 * 18 + 16] - 512) <= 3);
        QVERIFY(std::abs(codes[64 * 36 + 32 * 36 + 32 * 18 + 16] - 512) <= 3);
    }

    void copiesMetadataButBookkeeping()
    {
        AVDictionary *source = nullptr;
        // The first six keys describe the old container or its encoder, and the last two describe
        // the camera.
        for (const char *key : {"major_brand", "minor_version", "compatible_brands", "encoder",
                                "handler_name", "vendor_id", "make", "com.sony.camera"})
            av_dict_set(&source, key, "v", 0);
        // The dictionary starts as null, and libavutil allocates it when the first entry is set.
        AVDictionary *copy = nullptr;
        copySourceMetadata(&copy, source);
        QStringList keys;
        const AVDictionaryEntry *entry = nullptr;
        // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry. Passing the previous entry
        // back moves on to the next, and null ends the loop.
        while ((entry = av_dict_get(copy, "", entry, AV_DICT_IGNORE_SUFFIX)))
            keys << entry->key;
        // The list comparison also checks that the kept tags stay in order.
        QCOMPARE(keys, (QStringList{"make", "com.sony.camera"}));
        // Both dictionaries belong to the test and must be freed here.
        av_dict_free(&copy);
        av_dict_free(&source);
    }
};

QTEST_GUILESS_MAIN(TestMovieWriter)
#include "tst_movie_writer.moc"
