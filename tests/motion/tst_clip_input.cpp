// Probing clips, the box scan and decoding frames.

#include "ClipFixtures.h"

#include "motion/ClipBoxes.h"
#include "motion/ClipInput.h"
#include "motion/FramePlanes.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>

using clipfixtures::clip;

namespace {

// One top-level box: a 32-bit size (or the given raw size field) and a type.
QByteArray box(const char *type, const QByteArray &payload)
{
    QByteArray out;
    // The size field counts its own four bytes and the four of the type, so a payload of 4 bytes
    // gives 12.
    const quint32 size = quint32(8 + payload.size());
    // Box sizes are stored with the most significant byte first, so the shifts run from 24 down to
    // 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((size >> shift) & 0xff));
    out.append(type, 4);
    return out + payload;
}

// Writes the size field as given, without checking it against what follows, so a test can state a
// false size. Two values are special: 1 announces a 64-bit size after the type, and 0 means the
// box runs to the end of the file.
QByteArray rawHeader(quint32 sizeField, const char *type)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((sizeField >> shift) & 0xff));
    out.append(type, 4);
    return out;
}

// The eight bytes that follow a header with size 1. The number counts the whole box, including
// this 16-byte header.
QByteArray largeSize(quint64 size)
{
    QByteArray out;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((size >> shift) & 0xff));
    return out;
}

// The scanner takes a path, so the bytes go through a temporary file, which is removed on return.
// A failure throws because the QVERIFY macros return without a value and cannot be used in a
// function that returns one.
ClipTags scanBytes(const QByteArray &bytes)
{
    QTemporaryFile file;
    if (!file.open())
        throw std::runtime_error("no temporary file");
    file.write(bytes);
    // The scanner opens the file by name and would miss bytes still held in this object's buffer.
    file.flush();
    ClipTags tags;
    scanClipBoxes(file.fileName().toStdString(), tags);
    return tags;
}

// Neither tag contains the other, so a search for one cannot hit the other by accident.
const QByteArray kWide = "com.apple.apple-wide-gamut.apple-log";
const QByteArray kRec = "com.apple.rec2020.apple-log";
const QByteArray kSonyXml =
    "<NonRealTimeMeta><Device manufacturer=\"Sony\" modelName=\"ILME-FX3\" serialNo=\"1\"/>"
    "<Item name=\"CaptureGammaEquation\" value=\"s-log3-cine\"/>"
    "<Item name=\"CaptureColorPrimaries\" value=\"S-Gamut3Cine-SLog3\"/></NonRealTimeMeta>";

// The first frame as ffmpeg's command line decodes it, as 16-bit planes.
QByteArray referencePlanes(const std::string &path, const char *pixelFormat, int frameNumber = 0)
{
    // The frame number counts from 0, so 3 picks the fourth frame. The comma inside eq() is
    // escaped because a bare comma would separate two filters. The final "-" sends the planes to
    // standard output, which run() returns.
    return clipfixtures::run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-vf",
                                        QString("select=eq(n\\,%1)").arg(frameNumber), "-frames:v", "1", "-f",
                                        "rawvideo", "-pix_fmt", pixelFormat, "-"});
}

// Every frame as ffmpeg's command line decodes it, one after another.
QByteArray allFramePlanes(const std::string &path, const char *pixelFormat)
{
    // All frames have the same byte count, so frame k starts at k times that count. A 64×36 frame
    // in 10-bit 4:2:0 takes 64 * 36 * 1.5 * 2 = 6912 bytes, and frame 3 starts at byte 20736.
    return clipfixtures::run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-f", "rawvideo",
                                        "-pix_fmt", pixelFormat, "-"});
}

// Lays the planes out as ffmpeg's planar raw formats do: all of Y, then Cb, then Cr, with one byte
// per code for 8-bit clips and two bytes, low byte first, for deeper ones. The flag has to match
// the pixel format asked of ffmpeg, or the lengths differ.
QByteArray planesOf(const VideoFrame &f, bool eightBit)
{
    QByteArray out;
    for (const auto *plane : {&f.y, &f.cb, &f.cr})
        for (std::uint16_t v : *plane) {
            if (eightBit) {
                out.append(char(v));
            } else {
                out.append(char(v & 0xff));
                out.append(char(v >> 8));
            }
        }
    return out;
}

} // namespace

class TestClipInput : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, so the clips are found or made here and not inside
    // the first test that needs one.
    void initTestCase() { QVERIFY(!clipfixtures::folder().isEmpty()); }

    void describesClips_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("hasSound");
        QTest::newRow("hevc 10-bit tagged")
            << "hevc10.mov"
            << "64×36 · 25 fps · HEVC 10-bit · 4:2:0 · video range · BT.2020" << true;
        // Range and colour matrix appear only when the clip states them; without tags the
        // description ends at the chroma layout.
        QTest::newRow("23.976 fps, no tags") << "h264_23976.mov"
                                             << "64×36 · 23.976 fps · H.264 8-bit · 4:2:0" << true;
        QTest::newRow("prores hq") << "prores_hq.mov"
                                   << "64×36 · 25 fps · ProRes 422 HQ 10-bit · 4:2:2 · video range" << false;
        // A codec without a display name of its own is shown by the decoder library's short name.
        QTest::newRow("other codec by descriptor")
            << "ffv1_12bit.mkv"
            << "64×36 · 25 fps · ffv1 12-bit · 4:2:0 · full range" << false;
        QTest::newRow("odd size") << "odd65x37.mkv"
                                  << "65×37 · 25 fps · ffv1 8-bit · 4:2:0 · video range" << false;
    }
    void describesClips()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, hasSound);
        const ClipInfo info = probeClip(clip(name.toUtf8().constData()));
        QCOMPARE(QString::fromStdString(info.description()), description);
        QCOMPARE(info.hasSound, hasSound);
        QCOMPARE(info.quarterTurns, 0);
    }

    // Fills the fields by hand, so only the wording and rounding are tested, without a file: 24000
    // / 1001 = 23.97602… is shown as 23.976.
    void describesRates()
    {
        ClipInfo info;
        info.width = 3840;
        info.height = 2160;
        info.frameRate = 24000.0 / 1001.0;
        info.codecName = "HEVC";
        info.bitDepth = 10;
        info.rangeKnown = true;
        info.matrix = "BT.2020";
        QCOMPARE(QString::fromStdString(info.description()),
                 QString("3840×2160 · 23.976 fps · HEVC 10-bit · 4:2:0 · video range · BT.2020"));
        // With everything at its default, the unknown bit depth, range and matrix are left out,
        // while size, rate and chroma layout are still written.
        info = {};
        info.codecName = "video";
        QCOMPARE(QString::fromStdString(info.description()), QString("0×0 · 0 fps · video · 4:2:0"));
    }

    // Quarter turns as ffprobe reads the display matrix that the mov muxer wrote.
    void rotationAsFfprobeReadsIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("90") << "rotate90.mov";
        QTest::newRow("180") << "rotate180.mov";
        QTest::newRow("270") << "rotate270.mov";
    }
    void rotationAsFfprobeReadsIt()
    {
        QFETCH(QString, name);
        const std::string path = clip(name.toUtf8().constData());
        bool ok = false;
        const double rotation = clipfixtures::probeEntry(path, "stream_side_data=rotation").toDouble(&ok);
        QVERIFY2(ok, "ffprobe shows no display matrix");
        // ffprobe gives degrees counterclockwise, while quarterTurns counts clockwise. A rotation
        // of -90 gives 1; 90 gives -1, which the mask wraps to 3; 180 and -180 both give 2.
        const int expected = int(std::lround(rotation / -90.0)) & 3;
        // A fixture without a turn would compare 0 with 0 and prove nothing.
        QVERIFY(expected != 0);
        QCOMPARE(probeClip(path).quarterTurns, expected);
    }

    void readsCameraTagsAndDuration()
    {
        const ClipInfo info = probeClip(clip("offset10.mov"));
        QCOMPARE(QString::fromStdString(info.tags.make), QString("FUJIFILM"));
        QCOMPARE(QString::fromStdString(info.tags.model), QString("X-H2S"));
        QVERIFY(std::abs(info.duration - 1.0) < 0.05);
        QVERIFY(info.bitRate > 0);
    }

    void refusesWhatIsNoClip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // FFmpeg opens a still picture as a video stream of one frame, so the probe has to tell it
        // from a clip itself and refuse it with the same words as a file with sound only.
        QTest::newRow("jpeg still") << "still.jpg"
                                    << "it has no video track";
        QTest::newRow("png still") << "still.png"
                                   << "it has no video track";
        QTest::newRow("sound only") << "sound_only.m4a"
                                    << "it has no video track";
    }
    void refusesWhatIsNoClip()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        try {
            probeClip(clip(name.toUtf8().constData()));
            // Reached only when the probe accepts the file; without it a missing exception would
            // pass unnoticed.
            QFAIL("no error");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), name + ": " + reason);
        }
    }

    void errorsNameTheFile()
    {
        // The second path mixes both kinds of separator. The message must show the bare file name
        // either way, on any platform.
        for (const std::string &path :
             {std::string("missing.mov"), std::string("/no/such/dir\\missing.mov")}) {
            try {
                probeClip(path);
                QFAIL("no error");
            } catch (const std::runtime_error &error) {
                QCOMPARE(QString::fromUtf8(error.what()), QString("missing.mov: No such file or directory"));
            }
            // The decoder must refuse such a path in its constructor, so a ClipDecoder that exists
            // has an open clip.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, ClipDecoder decoder(path));
        }
        try {
            ClipDecoder decoder(clip("sound_only.m4a"));
            QFAIL("no error");
        } catch (const std::runtime_error &error) {
            // The decoder words this differently from the probe, because for it a track without a
            // usable decoder is as bad as none.
            QCOMPARE(QString::fromUtf8(error.what()),
                     QString("sound_only.m4a: it has no video track this build can decode"));
        }
    }

    void xmlAttributes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The search for the attribute starts at the anchor, so the earlier value "x" is passed
        // over and "y" is returned.
        QTest::newRow("after anchor") << "<a value=\"x\"/><b name=\"g\" value=\"y\"/>"
                                      << "name=\"g\""
                                      << "value"
                                      << "y";
        QTest::newRow("name inside anchor") << "<Device manufacturer=\"Sony\">"
                                            << "<Device"
                                            << "manufacturer"
                                            << "Sony";
        // Without the anchor the answer is empty even though an attribute of that name exists;
        // there is no fallback to searching from the start.
        QTest::newRow("no anchor") << "<a value=\"x\"/>"
                                   << "<b"
                                   << "value"
                                   << "";
        QTest::newRow("no name") << "<b other=\"x\"/>"
                                 << "<b"
                                 << "value"
                                 << "";
        // An unfinished value gives an empty answer, not the "x" read so far, as can happen when
        // the text is cut off.
        QTest::newRow("no closing quote") << "<b value=\"x"
                                          << "<b"
                                          << "value"
                                          << "";
    }
    void xmlAttributes()
    {
        QFETCH(QString, text);
        QFETCH(QString, anchor);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(QString::fromStdString(
                     xmlAttribute(text.toStdString(), anchor.toStdString(), name.toStdString())),
                 value);
    }

    void scansBoxes()
    {
        // A later box's tag replaces an earlier one's, in both orders.
        QCOMPARE(QByteArray::fromStdString(scanBytes(box("uuid", kRec) + box("moov", kWide)).colourTag),
                 kWide);
        QCOMPARE(QByteArray::fromStdString(scanBytes(box("uuid", kWide) + box("moov", kRec)).colourTag),
                 kRec);
        // Within one box the wide-gamut tag wins.
        QCOMPARE(QByteArray::fromStdString(scanBytes(box("uuid", kRec + kWide)).colourTag), kWide);

        // The mark may stand anywhere inside the box's bytes, not only at the start. Either of the
        // two words is enough, and case matters.
        QVERIFY(scanBytes(box("uuid", "xxPANAxx")).panasonicMark);
        QVERIFY(scanBytes(box("uuid", "made by LUMIX")).panasonicMark);
        QVERIFY(!scanBytes(box("uuid", "pana")).panasonicMark);
        // Media data is never read.
        QVERIFY(!scanBytes(box("mdat", "PANA") + box("free", "PANA")).panasonicMark);

        // The values are taken from the Item with the matching name and keep the spelling of the
        // file, hence the lower-case "s-log3-cine". Make and model come from the Device element.
        const ClipTags sony = scanBytes(box("ftyp", "qt  ") + box("uuid", kSonyXml));
        QCOMPARE(QString::fromStdString(sony.gammaEquation), QString("s-log3-cine"));
        QCOMPARE(QString::fromStdString(sony.colourPrimaries), QString("S-Gamut3Cine-SLog3"));
        QCOMPARE(QString::fromStdString(sony.make), QString("Sony"));
        QCOMPARE(QString::fromStdString(sony.model), QString("ILME-FX3"));
    }

    void followsBoxSizes()
    {
        // 64-bit size: the box of 16 + 8 bytes is followed by a tag box.
        const QByteArray wide = rawHeader(1, "uuid") + largeSize(24) + QByteArray(8, 'x');
        // If the 1 were taken as the real size, the scan would stop there and miss the mark; if
        // the large size were counted without its header, the next box would be looked for in the
        // wrong place.
        QVERIFY(scanBytes(wide + box("uuid", "PANA")).panasonicMark);
        // Size 0 runs to the end of the file, so its contents are read.
        QVERIFY(scanBytes(box("ftyp", "qt  ") + rawHeader(0, "uuid") + "PANA").panasonicMark);
        // A size below 8 ends the scan.
        QVERIFY(!scanBytes(rawHeader(4, "uuid") + box("uuid", "PANA")).panasonicMark);
        // A truncated 64-bit header ends the scan.
        QVERIFY(!scanBytes(rawHeader(1, "uuid") + QByteArray(4, '\0')).panasonicMark);
    }

    // Hostile sizes: beyond the bytes left, or near 2^64 so that offset + size would wrap.
    void hostileSizesEndTheScan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray tag = box("uuid", "PANA");
        // The header claims 4096 bytes but only 20 are in the file. The contents must not be read
        // up to the end of the file as for size 0, or the mark would be found.
        QTest::newRow("32-bit beyond the file") << rawHeader(4096, "uuid") + tag;
        QTest::newRow("64-bit beyond the file") << rawHeader(1, "uuid") + largeSize(1ull << 40) + tag;
        // ~0ull - 7 is 2^64 - 8. Held in a signed 64-bit number it would be -8 and pass a plain
        // "not larger than the file" check.
        QTest::newRow("64-bit near 2^64") << rawHeader(1, "uuid") + largeSize(~0ull - 7) + tag;
        // The ftyp box takes 12 bytes, so the hostile header is not at offset 0 and any sum of
        // offset and size is put to the test. ~0ull - 15 is 2^64 - 16; added to 28, the offset
        // after the 16-byte header, it wraps round to 12.
        QTest::newRow("64-bit wrapping to the tag")
            << box("ftyp", "qt  ") + rawHeader(1, "uuid") + largeSize(~0ull - 15) + tag;
    }
    void hostileSizesEndTheScan()
    {
        QFETCH(QByteArray, bytes);
        // The mark is present in the bytes of every row, so finding it would mean the scan went on
        // past the bad size.
        QVERIFY(!scanBytes(bytes).panasonicMark);
    }

    void skipsBoxesOver64MiB()
    {
        // A sparse file: a box of 64 MiB + 8 whose contents are not read, then a readable one.
        QTemporaryFile file;
        QVERIFY(file.open());
        // The size includes the 8-byte header, so the contents are exactly 64 MiB and the whole
        // box is 8 bytes more. It still fits the 32-bit size field.
        const qint64 big = 67108864 + 8;
        QByteArray head = rawHeader(quint32(big), "uuid") + "PANA";
        file.write(head);
        QVERIFY(file.resize(big));
        // Resizing extends the file but leaves the write position behind the first 12 bytes. The
        // second box has to start exactly where the first one ends.
        QVERIFY(file.seek(big));
        file.write(box("uuid", kWide));
        file.flush();
        ClipTags tags;
        scanClipBoxes(file.fileName().toStdString(), tags);
        // The word at the start of the large box must not be seen, yet the scan has to step over
        // the box and read the tag behind it.
        QVERIFY(!tags.panasonicMark);
        QCOMPARE(QByteArray::fromStdString(tags.colourTag), kWide);

        ClipTags none;
        // A file that cannot be opened is no error for the scan: it returns normally and the tags
        // keep their defaults.
        scanClipBoxes("/no/such/file.mov", none);
        QCOMPARE(none, ClipTags());
    }

    // Planar frames come out as the clip's own codes, as ffmpeg decodes them.
    void decodesPlanarFrames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("chromaWidth");
        QTest::addColumn<int>("chromaHeight");
        QTest::newRow("8-bit 4:2:0") << "h264_23976.mov"
                                     << "yuv420p" << 8 << 0 << 32 << 18;
        // Chroma sizes round up for odd pictures: 65 / 2 gives 33 and 37 / 2 gives 19. Rounding
        // down would lose the last column and row.
        QTest::newRow("odd size") << "odd65x37.mkv"
                                  << "yuv420p" << 8 << 0 << 33 << 19;
        QTest::newRow("10-bit 4:2:0") << "hevc10.mov"
                                      << "yuv420p10le" << 10 << 0 << 32 << 18;
        // 4:2:2 halves the width only, so the chroma planes keep all 36 rows.
        QTest::newRow("10-bit 4:2:2") << "prores_hq.mov"
                                      << "yuv422p10le" << 10 << 1 << 32 << 36;
        QTest::newRow("12-bit") << "ffv1_12bit.mkv"
                                << "yuv420p12le" << 12 << 0 << 32 << 18;
    }
    void decodesPlanarFrames()
    {
        QFETCH(QString, name);
        QFETCH(QString, pixelFormat);
        QFETCH(int, bitDepth);
        QFETCH(int, layout);
        QFETCH(int, chromaWidth);
        QFETCH(int, chromaHeight);
        const std::string path = clip(name.toUtf8().constData());
        ClipDecoder decoder(path);
        const auto frame = decoder.next();
        QVERIFY(frame);
        QCOMPARE(frame->bitDepth, bitDepth);
        QCOMPARE(frame->chromaLayout, layout);
        QCOMPARE(frame->chromaWidth, chromaWidth);
        QCOMPARE(frame->chromaHeight, chromaHeight);
        // The planes are packed: their size is width times height, without the padding that FFmpeg
        // may keep at the end of each row.
        QCOMPARE(frame->cb.size(), std::size_t(chromaWidth * chromaHeight));
        QCOMPARE(frame->seconds, 0.0);
        QVERIFY(planesOf(*frame, bitDepth == 8) == referencePlanes(path, pixelFormat.toUtf8().constData()));
    }

    // Planes handed back are reused whatever size they had: the next frames are
    // still exactly the clip's, with planes of the clip's own size.
    void reusesRecycledPlanes()
    {
        const std::string path = clip("odd65x37.mkv");
        ClipDecoder other(clip("hevc10.mov"));
        ClipDecoder decoder(path);
        auto larger = other.next();
        QVERIFY(larger);
        // The planes handed over come from another clip and fit in neither direction. Y grows from
        // 64 * 36 = 2304 to 6912 codes where 65 * 37 = 2405 are needed, and chroma has 576 where
        // 627 are needed. 999 cannot occur in an 8-bit clip.
        larger->y.resize(larger->y.size() * 3, 999);
        decoder.recycle(std::move(*larger));
        auto first = decoder.next();
        QVERIFY(first);
        QCOMPARE(first->y.size(), std::size_t(65 * 37));
        QVERIFY(planesOf(*first, true) == referencePlanes(path, "yuv420p", 0));
        // This time the planes already have the right size, so the second frame shows that old
        // codes are overwritten and not kept.
        decoder.recycle(std::move(*first));
        const auto second = decoder.next();
        QVERIFY(second);
        QCOMPARE(second->cr.size(), std::size_t(33 * 19));
        QVERIFY(planesOf(*second, true) == referencePlanes(path, "yuv420p", 1));
    }

    // The clip is planar RGB, which has no chroma planes to copy, so it goes through a conversion
    // to full-size Cb and Cr at the same bit depth.
    void convertsOtherLayoutsTo444()
    {
        ClipDecoder decoder(clip("ffv1_gbrp10.mkv"));
        const auto frame = decoder.next();
        QVERIFY(frame);
        QCOMPARE(frame->bitDepth, 10);
        QCOMPARE(frame->chromaLayout, 2);
        QCOMPARE(frame->chromaWidth, 64);
        QCOMPARE(frame->cr.size(), std::size_t(64 * 36));
        QVERIFY(*std::max_element(frame->y.begin(), frame->y.end()) <= 1023);
        // Together with the limit of 1023 this shows codes on the 10-bit scale: a conversion to 8
        // bits would stay at 255 or below, and codes left in the high bits of 16 would go above
        // 1023.
        QVERIFY(*std::max_element(frame->y.begin(), frame->y.end()) > 255);
    }

    // A P010 frame as a graphics card hands it over: 10 bits in the high bits, Cb and Cr interleaved.
    void readsSemiPlanarFrames()
    {
        AVFrame *frame = av_frame_alloc();
        // Format and size have to be set before av_frame_get_buffer, which works out the planes
        // and row lengths from them.
        frame->format = AV_PIX_FMT_P010LE;
        frame->width = 5;
        frame->height = 3;
        frame->color_range = AVCOL_RANGE_MPEG;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->chroma_location = AVCHROMA_LOC_TOPLEFT;
        QVERIFY(av_frame_get_buffer(frame, 0) == 0);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 5; ++x) {
                // The codes run from 64 to 14 * 60 + 64 = 904, different for each pixel and within
                // 10 bits, so a shifted or swapped pixel shows.
                const std::uint16_t code = std::uint16_t((row * 5 + x) * 60 + 64);
                // P010 keeps the code in the upper ten of 16 bits: 64 is stored as 4096, and the
                // reader has to shift it back by 6.
                const std::uint16_t stored = std::uint16_t(code << 6);
                // Rows are addressed through linesize because FFmpeg may pad them beyond the 10
                // bytes that five pixels need.
                std::memcpy(frame->data[0] + row * frame->linesize[0] + 2 * x, &stored, 2);
            }
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 3; ++x) {
                // Cb counts up from 100 and Cr down from 1000, so planes taken in the wrong order
                // cannot pass. Each pair takes four bytes, Cb first.
                const std::uint16_t cb = std::uint16_t((100 + row * 3 + x) << 6);
                const std::uint16_t cr = std::uint16_t((1000 - row * 3 - x) << 6);
                std::memcpy(frame->data[1] + row * frame->linesize[1] + 4 * x, &cb, 2);
                std::memcpy(frame->data[1] + row * frame->linesize[1] + 4 * x + 2, &cr, 2);
            }
        VideoFrame out;
        SwsContext *scaler = nullptr;
        copyFramePlanes(*frame, out, scaler, "p010");
        // The frame is released before the checks, so the output has to hold its own copy of the
        // samples.
        av_frame_free(&frame);
        // The scaler is passed by reference and created only when a conversion is needed. Still
        // being null shows that this layout is unpacked directly.
        QVERIFY(!scaler);
        QCOMPARE(out.bitDepth, 10);
        QCOMPARE(out.chromaWidth, 3);
        QCOMPARE(out.chromaHeight, 2);
        QCOMPARE(QString::fromStdString(out.matrix), QString("BT.709"));
        QCOMPARE(out.chromaLocation, int(AVCHROMA_LOC_TOPLEFT));
        QVERIFY(!out.fullRange);
        for (int i = 0; i < 15; ++i)
            QCOMPARE(int(out.y[i]), i * 60 + 64);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(int(out.cb[i]), 100 + i);
            QCOMPARE(int(out.cr[i]), 1000 - i);
        }
    }

    void seeksAndSteps()
    {
        // Has to be set before the decoder is constructed. It stays set for the rest of the
        // process, so the slots that follow run with it too.
        qputenv("HALVEX_SOFTWARE_DECODE", "1");
        ClipDecoder decoder(clip("hevc10.mov"));
        QCOMPARE(QString::fromStdString(decoder.decoderName()), QString("software"));
        QCOMPARE(decoder.frameDuration(), 0.04);
        // -1 stands for "no frame delivered yet", since 0 is the time of a real first frame.
        QCOMPARE(decoder.lastSeconds(), -1.0);

        const auto first = decoder.frameAt(0.48);
        QVERIFY(first);
        QCOMPARE(first->seconds, 0.48);
        // Asking for the same time again must give the same frame, although the decoder has
        // already moved past it.
        const auto again = decoder.frameAt(0.48);
        QVERIFY(again);
        QCOMPARE(again->seconds, 0.48);
        QVERIFY(again->y == first->y);
        // Within half a frame of a frame's time, that frame.
        QCOMPARE(decoder.frameAt(0.55)->seconds, 0.56);
        // Frames are 0.04 apart, so 0.55 and 0.57 both lie 0.01 from the frame at 0.56, inside the
        // half-frame reach of 0.02.
        QCOMPARE(decoder.frameAt(0.57)->seconds, 0.56);
        // Backwards, then the same content as ffmpeg decodes for that frame.
        const auto early = decoder.frameAt(0.12);
        QVERIFY(early);
        QCOMPARE(early->seconds, 0.12);
        // 0.12 / 0.04 = 3, so the reference is the frame with number 3 counted from 0.
        QVERIFY(planesOf(*early, false) == referencePlanes(clip("hevc10.mov"), "yuv420p10le", 3));
        QCOMPARE(decoder.lastSeconds(), 0.12);
        // A time past the end gives no frame; the last one is not repeated.
        QVERIFY(!decoder.frameAt(5.0));
    }

    void stepsThroughTheWholeClip()
    {
        ClipDecoder decoder(clip("h264_23976.mov"));
        int frames = 0;
        // Starts below 0 so that a first frame at time 0 passes. The strict comparison catches
        // repeated frames and frames given in decoding order instead of display order.
        double last = -1;
        while (const auto frame = decoder.next()) {
            QVERIFY(frame->seconds > last);
            last = frame->seconds;
            ++frames;
        }
        QCOMPARE(frames, clipfixtures::probeEntry(clip("h264_23976.mov"), "stream=nb_frames").toInt());
        // Once the end is reached, further calls keep returning nothing and do not start over.
        QVERIFY(!decoder.next());
    }

    // A raw stream's frames carry no timestamps: they are timed by index and rate.
    void timesUntimedFramesByIndex()
    {
        const std::string path = clip("untimed.h264");
        ClipDecoder decoder(path);
        // 0.47 is 0.01 away from 0.48, which is frame 12 at 0.04 seconds a frame.
        const auto frame = decoder.frameAt(0.47);
        QVERIFY(frame);
        QCOMPARE(frame->seconds, 0.48);
        QVERIFY(planesOf(*frame, true) == referencePlanes(path, "yuv420p", 12));
        // Going back must also reset the count the times are made from: 0.2 / 0.04 is frame 5, and
        // its picture is compared as well as its time.
        const auto back = decoder.frameAt(0.2);
        QVERIFY(back);
        QCOMPARE(back->seconds, 0.2);
        QVERIFY(planesOf(*back, true) == referencePlanes(path, "yuv420p", 5));
        QVERIFY(!decoder.frameAt(2.0));
    }

    // Jumping forward skips the frames on the way that no other frame refers
    // to: each frame reached is still exactly the clip's, whether it is one of
    // those or not, after long jumps and after one-frame steps; also when the
    // decoder samples (threads split each frame instead of taking one each).
    void jumpsForwardToExactFrames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<bool>("sampling");
        QTest::newRow("HEVC, B-frame pyramid") << "hevc10.mov"
                                               << "yuv420p10le" << false;
        QTest::newRow("HEVC, sampling") << "hevc10.mov"
                                        << "yuv420p10le" << true;
        QTest::newRow("H.264, B-frames") << "h264_23976.mov"
                                         << "yuv420p" << false;
        QTest::newRow("ProRes, sampling") << "prores_hq.mov"
                                          << "yuv422p10le" << true;
    }

    void jumpsForwardToExactFrames()
    {
        QFETCH(QString, name);
        QFETCH(QString, pixelFormat);
        QFETCH(bool, sampling);
        const std::string path = clip(name.toUtf8().constData());
        const bool eightBit = pixelFormat == "yuv420p";
        const QByteArray all = allFramePlanes(path, pixelFormat.toUtf8().constData());
        ClipDecoder decoder(path, sampling ? ClipDecoder::Reading::Sampling : ClipDecoder::Reading::Playing);
        const double step = decoder.frameDuration();
        qsizetype frameBytes = 0;
        // The numbers rise, so the decoder never has to go back. They mix single steps (3 to 4, 9
        // to 11) with jumps (4 to 9, 11 to 17, 17 to 23), and so land on different kinds of frame.
        for (const int k : {3, 4, 9, 10, 11, 17, 23}) {
            const auto frame = decoder.frameAt(k * step);
            // Clips may be shorter than 24 frames. Once the size of a frame is known, a number
            // whose bytes would start at or after the end of the reference has to give no frame.
            // The first number, 3, has to exist in every clip.
            if (frameBytes > 0 && k * frameBytes >= all.size()) {
                QVERIFY(!frame);
                continue;
            }
            QVERIFY(frame);
            // k * step is a rounded product and the frame's time may be computed another way, so
            // they are compared with a small tolerance.
            QVERIFY(std::abs(frame->seconds - k * step) < 1e-6);
            const QByteArray planes = planesOf(*frame, eightBit);
            QVERIFY2(planes == all.mid(k * planes.size(), planes.size()), qPrintable(QString::number(k)));
            frameBytes = planes.size();
        }
    }
};

// The guiless main creates only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestClipInput)
#include "tst_clip_input.moc"
