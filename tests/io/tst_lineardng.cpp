// The linear DNG writer and its preview: byte facts of the directories, half
// samples, preview sizes, checks of the inputs, and read-back by exiftool and
// LibRaw.
#include "FileSizeLimit.h"
#include "IoTestSupport.h"
#include "io/DngPreview.h"
#include "io/LinearDng.h"
#include "io/TiffDirectory.h"
#include "platform/Matrix3.h"
#include "raw/libraw/LibRawOpen.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include "TestFiles.h"
#include <cmath>
#include <memory>

using namespace iotest;

using testfiles::readAll;
namespace {
// XYZ (D65) to linear sRGB: its rows answer D65 white with 1 each.
const MatrixRows<float> kSrgbFromXyz{3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f,
                                     0.041556f,  0.0556434f,  -0.2040259f, 1.0572252f};

std::vector<float> scene(int w, int h)
{
    // Three floats per pixel and no alpha, unlike the RGBA input of the export writer.
    std::vector<float> px(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *p = px.data() + (size_t(y) * w + x) * 3;
            // Red depends on the column alone, running from 0.18 to 0.334 in a cycle of seven, and
            // blue on the row alone. A sample read from the wrong place is therefore likely to
            // differ, while green stays a known 0.18.
            p[0] = 0.18f * (1 + float(x % 7) / 7);
            p[1] = 0.18f;
            p[2] = float(y) / float(h);
        }
    return px;
}

DngInfo dngInfo()
{
    DngInfo d;
    d.colorMatrix = kSrgbFromXyz;
    // The camera's response to white, one number per channel. Tests that need a dark or invalid
    // white replace it.
    d.asShotNeutral = {0.5f, 1.0f, 0.8f};
    d.cameraModel = "Fixture Model One";
    d.sourceFileName = "IMG_0001.NEF";
    d.xmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta><?xpacket end=\"w\"?>";
    return d;
}

ExifInfo exifInfo(bool gps)
{
    ExifInfo e;
    e.make = "Fixture";
    e.model = "Model One";
    e.software = "Halvex 0.11.8 (AI noise removal)";
    e.exposureTime = 0.01;
    e.iso = 800;
    // The position below is filled in either way; this flag decides whether a GPS directory is
    // expected in the file.
    e.hasGps = gps ? 1 : 0;
    e.latitude[0] = 48;
    e.longitude[0] = 2;
    return e;
}

// Gives the message of a std::runtime_error, or an empty string if the call went through.
// Exceptions of other types pass on and end the test.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

// Tests from small to large: strip layout and half samples on their own, then whole files read
// back by byte offset, by exiftool and by LibRaw, then the preview and the refused inputs. A file
// is mostly checked by following offsets from IFD0 to the directories below it and from there to
// the data. The temporary folder is shared, with separate file names for each test.
class TestLinearDng : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void stripLayouts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<quint32>("rows");
        QTest::addColumn<quint32>("count");
        QTest::addColumn<quint32>("lastRows");
        // A row is 36000 bytes, so 29 rows fit into 1 MiB. 4000 rows need 138 strips, and 137 * 29
        // = 3973 leaves 27 for the last.
        QTest::newRow("6000 x 4000") << 6000 << 4000 << 29u << 138u << 27u;
        QTest::newRow("row above 1 MiB") << 174763 << 5 << 1u << 5u << 1u;
        // The rows per strip are not cut down to the height of the picture: 1048576 / 60 gives
        // 17476 although there are only 10 rows. The byte count covers only the rows that exist.
        QTest::newRow("one small strip") << 10 << 10 << 17476u << 1u << 10u;
    }
    void stripLayouts()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // Six bytes per pixel, three samples of 16 bits.
        const StripLayout layout = stripLayout(quint64(width) * 6, quint32(height));
        QTEST(layout.rowsPerStrip, "rows");
        QTEST(layout.count, "count");
        QFETCH(quint32, lastRows);
        QCOMPARE(layout.byteCounts.last(), lastRows * quint32(width) * 6);
    }

    void halfSamples_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<quint16>("half");
        QTest::newRow("one") << 1.0f << quint16(0x3C00);
        // 0.18 is 1.44 * 2^-3. The exponent gives 0x3000, and 0.44 * 1024 = 450.56 rounds to 451,
        // or 0x1C3.
        QTest::newRow("mid grey") << 0.18f << quint16(0x31C3);
        QTest::newRow("third") << 0.333f << quint16(0x3554);
        // Below the normal range a half counts in steps of 2^-24, and 1e-5 is 167.8 of them,
        // rounded to 168 or 0xA8.
        QTest::newRow("small") << 1e-5f << quint16(0x00A8);
        // 2^-25 is exactly half of the smallest step and goes to the even neighbour 0. The next
        // row is three quarters of a step and goes to 1.
        QTest::newRow("tie to even, down") << float(std::ldexp(1.0, -25)) << quint16(0);
        QTest::newRow("tie to even, up") << float(3 * std::ldexp(1.0, -26)) << quint16(1);
        QTest::newRow("60000") << 60000.0f << quint16(0x7B53);
        // Finite values above 60000 are held at 60000, but infinity below becomes 0 like NaN.
        QTest::newRow("above 60000") << 70000.0f << quint16(0x7B53);
        QTest::newRow("negative") << -3.0f << quint16(0);
        QTest::newRow("not a number") << float(NAN) << quint16(0);
        QTest::newRow("infinite") << float(INFINITY) << quint16(0);
    }
    void halfSamples()
    {
        QFETCH(float, value);
        QTEST(dngHalfSample(value), "half");
    }

    void directoriesAndTags_data()
    {
        QTest::addColumn<bool>("gps");
        QTest::newRow("without GPS") << false;
        QTest::newRow("with GPS") << true;
    }
    void directoriesAndTags()
    {
        QFETCH(bool, gps);
        const int w = 120, h = 90;
        const QString path = dir_.filePath(gps ? "gps.dng" : "plain.dng");
        auto px = scene(w, h);
        // The first pixel gets one value above the limit, one negative and one NaN; their stored
        // halves are checked at the start of the strip below.
        px[0] = 70000;
        px[1] = -3;
        px[2] = NAN;
        DngInfo dng = dngInfo();
        // One channel of the white is 0. That is accepted as long as another is positive, and it
        // is stored as 100/1000000 so that no zero gets into the file.
        dng.asShotNeutral = {0.5f, 1.0f, 0.0f};
        writeLinearDng(px, w, h, dng, exifInfo(gps), path);
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.left(8), QByteArray("II\x2A\x00\x08\x00\x00\x00", 8));

        // Starts at 1 so that the 0 expected below must come from the file. IFD0 ends the chain,
        // and the other images are reached through its tag 330.
        quint32 next = 1;
        const Directory ifd0 = readDirectory(bytes, 8, &next);
        QCOMPARE(next, 0u);
        QCOMPARE(ifd0[50706].value, QByteArray("\x01\x04\x00\x00", 4));
        QCOMPARE(ifd0[50707].value, QByteArray("\x01\x01\x00\x00", 4));
        // 21 is the code for D65, the white that the colour matrix refers to.
        QCOMPARE(u16(ifd0[50778].value), 21);
        // The text is 17 characters long; its closing zero byte is part of the stored value and of
        // the count.
        QCOMPARE(ifd0[50708].value, QByteArray("Fixture Model One\0", 18));
        QCOMPARE(ifd0[50827].value, QByteArray("IMG_0001.NEF\0", 13));
        QCOMPARE(ifd0[700].value, dng.xmp);
        QCOMPARE(ifd0[50728].value, rationalBytes(500000, 1000000) + rationalBytes(1000000, 1000000) +
                                        rationalBytes(100, 1000000));
        // The sRGB matrix answers D65 with 1 on every row: written as it is.
        QCOMPARE(s32(ifd0[50721].value, 0), 32405);
        QCOMPARE(s32(ifd0[50721].value, 2), -15371);
        QCOMPARE(s32(ifd0[50721].value, 1), 10000);
        QCOMPARE(ifd0.contains(34853), gps);

        // Thumbnail in IFD0, right behind the directories.
        const quint32 thumbAt = u32(ifd0[273].value);
        QCOMPARE(thumbAt % 2, 0u);
        // The thumbnail is brought to 256 on its long side even for this 120 x 90 picture: 90 *
        // 256 / 120 = 192. The JPEG preview further down is not enlarged and stays 120 x 90.
        QCOMPARE(u32(ifd0[256].value), 256u);
        QCOMPARE(u32(ifd0[257].value), 192u);
        QCOMPARE(u32(ifd0[279].value), 256u * 192 * 3);

        // Tag 330 lists the main image first and the preview second; the checks below rely on that
        // order.
        const quint32 mainAt = u32(ifd0[330].value, 0), previewAt = u32(ifd0[330].value, 1);
        const Directory main = readDirectory(bytes, mainAt);
        const Directory preview = readDirectory(bytes, previewAt);
        QCOMPARE(u16(main[262].value), 34892);
        // Sample format 3 is floating point, given once for each channel.
        QCOMPARE(main[339].value, shortBytes({3, 3, 3}));
        // 0 marks the full-resolution image and 1 a reduced copy, which is how readers tell the
        // two apart.
        QCOMPARE(u32(main[254].value), 0u);
        QCOMPARE(u32(preview[254].value), 1u);
        // Compression 7 is JPEG and photometric 6 is YCbCr, so the subsampling and the reference
        // black and white below have to describe the JPEG stream.
        QCOMPARE(u16(preview[259].value), 7);
        QCOMPARE(u16(preview[262].value), 6);
        QCOMPARE(preview[530].value, shortBytes({2, 2}));
        QCOMPARE(preview[532].value, rawBytes({0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1}));

        // Directory order: IFD0, Exif, [GPS], main image, preview.
        const quint32 exifAt = ifd0[34665].valueField;
        QVERIFY(exifAt < mainAt && mainAt < previewAt);
        if (gps)
            QVERIFY(ifd0[34853].valueField > exifAt && ifd0[34853].valueField < mainAt);
        // The pixels are in camera space, so the Exif directory carries no colour-space entry.
        QVERIFY(!readDirectory(bytes, exifAt).contains(40961));

        const quint32 jpegAt = u32(preview[273].value);
        const quint32 stripAt = u32(main[273].value);
        QCOMPARE(jpegAt % 2, 0u);
        QCOMPARE(stripAt % 2, 0u);
        QVERIFY(jpegAt >= thumbAt + 256 * 192 * 3);
        QCOMPARE(bytes.mid(jpegAt, 2), QByteArray("\xFF\xD8", 2));
        QImage jpeg;
        QVERIFY(jpeg.loadFromData(bytes.mid(jpegAt, u32(preview[279].value)), "jpeg"));
        QCOMPARE(jpeg.size(), QSize(w, h));
        // The main image is one strip here and closes the file, behind the thumbnail and the
        // preview.
        QCOMPARE(qint64(stripAt) + w * h * 6, bytes.size());
        QCOMPARE(u16(bytes.mid(stripAt, 6), 0), 0x7B53); // 70000 held at 60000
        QCOMPARE(u16(bytes.mid(stripAt, 6), 1), 0);      // -3
        QCOMPARE(u16(bytes.mid(stripAt, 6), 2), 0);      // NaN written as 0
        // The second pixel was not altered, so its green is still 0.18.
        QCOMPARE(u16(bytes.mid(stripAt + 6, 6), 1), 0x31C3);

        const QStringList problems = exifValidation(path);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        const QJsonObject tags = exifJson(path);
        QCOMPARE(tags["UniqueCameraModel"].toString(), QString("Fixture Model One"));
        QCOMPARE(tags["DNGVersion"].toString(), QString("1 4 0 0"));
        QCOMPARE(tags["Software"].toString(), QString("Halvex 0.11.8 (AI noise removal)"));
        QCOMPARE(tags["ISO"].toInt(), 800);
        // White level 1 and black level 0 state the range of the float samples.
        QCOMPARE(u32(main[50717].value), 1u);
        QCOMPARE(u32(main[50714].value), 0u);
    }

    void stripsOfTheMainImage()
    {
        const int w = 6000, h = 60;
        const QString path = dir_.filePath("strips.dng");
        const auto px = scene(w, h);
        writeLinearDng(px, w, h, dngInfo(), ExifInfo(), path);
        const QByteArray bytes = readAll(path);
        // IFD0 is read only to find the main image through the first offset in tag 330.
        const Directory main = readDirectory(bytes, u32(readDirectory(bytes, 8)[330].value, 0));
        QCOMPARE(u32(main[278].value), 29u);
        QCOMPARE(main[273].count, 3u);
        // 36000 bytes per row, and 60 rows split into 29, 29 and 2.
        QCOMPARE(main[279].value, rawBytes({29 * 36000, 29 * 36000, 2 * 36000}));
        QCOMPARE(u32(main[273].value, 1), u32(main[273].value, 0) + 29 * 36000);
        QCOMPARE(u32(main[273].value, 2), u32(main[273].value, 1) + 29 * 36000);
        QCOMPARE(qint64(u32(main[273].value, 2)) + 2 * 36000, bytes.size());
        // The third strip starts at row 58, so row 59 is its second row: one full row of 6000
        // pixels, then 4321 more, at 6 bytes each.
        const qint64 last = qint64(u32(main[273].value, 2)) + (size_t(1) * w + 4321) * 6; // row 59 of strip 3
        QCOMPARE(u16(bytes.mid(last, 6), 2), dngHalfSample(px[(size_t(59) * w + 4321) * 3 + 2]));
    }

    // Cut short by a filling disk: the reason is said and no file is left.
    void diskFillingPartWayIsSaid()
    {
        const QString path = dir_.filePath("part-way.dng");
        try {
            // Ends with the try block, so the file check after it runs without the limit.
            FileSizeLimit limit(4096);
            writeLinearDng(scene(600, 60), 600, 60, dngInfo(), ExifInfo(), path);
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()),
                     "cannot write " + path + ": the file is larger than the disk or the system allows");
        }
        QVERIFY(!QFile::exists(path));
    }

    void emptyTextsAndNoXmp()
    {
        const QString path = dir_.filePath("bare.dng");
        DngInfo dng = dngInfo();
        dng.cameraModel.clear();
        dng.xmp.clear();
        // No D65 response above 0: the matrix is written unscaled.
        dng.colorMatrix = {-1, 0, 0, 0, -1, 0, 0, 0, -0.5f};
        writeLinearDng(scene(8, 4), 8, 4, dng, ExifInfo(), path);
        const QByteArray bytes = readAll(path);
        const Directory ifd0 = readDirectory(bytes, 8);
        QVERIFY(!ifd0.contains(700));
        // An empty text is stored as its closing zero byte alone, which fits into the entry, so
        // the count is 1 and the field 0.
        QCOMPARE(ifd0[50708].count, 1u);
        QCOMPARE(ifd0[50708].valueField, 0u);
        QCOMPARE(s32(ifd0[50721].value, 0), -10000);
        // Index 16 is the numerator of the ninth entry, as each entry takes two numbers: -0.5
        // becomes -5000/10000.
        QCOMPARE(s32(ifd0[50721].value, 16), -5000);
    }

    void libRawReadsTheFile()
    {
        const int w = 96, h = 64;
        const QString path = dir_.filePath("libraw.dng");
        const auto px = scene(w, h);
        writeLinearDng(px, w, h, dngInfo(), exifInfo(false), path);
        const LibRawFile raw = openLibRaw(path.toStdString(), true);
        QVERIFY(raw);
        QCOMPARE(int(raw->imgdata.sizes.raw_width), w);
        QCOMPARE(int(raw->imgdata.sizes.raw_height), h);
        QCOMPARE(raw->imgdata.idata.colors, 3);
        // LibRaw reports the model from the ordinary Model tag, not the unique camera model
        // "Fixture Model One".
        QCOMPARE(QString(raw->imgdata.idata.model), QString("Model One"));
        // The DNG levels of float samples are written out (readers that
        // take the integer default for a missing WhiteLevel show black).
        QCOMPARE(raw->imgdata.color.dng_levels.dng_whitelevel[0], 1u);
        QCOMPARE(raw->imgdata.color.dng_levels.dng_black, 0u);
        // The pixel pointers read below are filled in by unpack, so it has to come first.
        QCOMPARE(raw->unpack(), int(LIBRAW_SUCCESS));
        // LibRaw 0.20.2 does not decode half floats: it hands back each sample's
        // 16 bits, which shows that it finds every strip where it should.
        const ushort(*rgb)[4] = raw->imgdata.rawdata.color4_image;
        const ushort(*rgb3)[3] = raw->imgdata.rawdata.color3_image;
        // LibRaw hands the samples back with three or four values per pixel; whichever pointer is
        // set is used below.
        QVERIFY(rgb || rgb3);
        for (const QPoint p : {QPoint(0, 0), QPoint(3, 10), QPoint(w - 1, h - 1), QPoint(50, 31)})
            for (int c = 0; c < 3; ++c) {
                // One index serves the LibRaw rows and the source picture, which assumes that the
                // rows follow each other without padding.
                const size_t i = size_t(p.y()) * w + p.x();
                QCOMPARE(rgb ? rgb[i][c] : rgb3[i][c], dngHalfSample(px[i * 3 + c]));
            }
    }

    void previewSizes_data()
    {
        // The preview is at most 1280 on its long side and keeps a smaller picture's size. The
        // thumbnail's long side is 256 in every row.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("preview");
        QTest::addColumn<QSize>("thumb");
        // The thumbnail is averaged in linear light, its sides rounded.
        QTest::newRow("6000 x 4000") << 6000 << 4000 << QSize(1280, 853) << QSize(256, 171);
        // The exact half of 1707 is 853.5 and the preview has 853 rows, while the thumbnail's
        // 170.7 is rounded to 171.
        QTest::newRow("2560 x 1707") << 2560 << 1707 << QSize(1280, 853) << QSize(256, 171);
        QTest::newRow("2000 x 1500") << 2000 << 1500 << QSize(1280, 960) << QSize(256, 192);
        QTest::newRow("1000 x 800") << 1000 << 800 << QSize(1000, 800) << QSize(256, 205);
        // The short side would be 1280 / 2600 = 0.49 of a pixel. It is held at 1, since an image
        // without rows could not be encoded.
        QTest::newRow("beyond 1280:1") << 2600 << 1 << QSize(1280, 1) << QSize(256, 1);
        QTest::newRow("tall and thin") << 3 << 5000 << QSize(1, 1280) << QSize(1, 256);
    }
    void previewSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, preview);
        QFETCH(QSize, thumb);
        const DngPreview p =
            dngPreview(scene(width, height), width, height, kSrgbFromXyz, {1, 1, 1}, "x.dng");
        QCOMPARE(p.image.size(), preview);
        QCOMPARE(QSize(p.thumbWidth, p.thumbHeight), thumb);
        // Three bytes per pixel with no padding between rows, as the thumbnail strip needs.
        QCOMPARE(p.thumbnail.size(), qsizetype(thumb.width()) * thumb.height() * 3);
        QImage jpeg;
        QVERIFY(jpeg.loadFromData(p.jpeg, "jpeg"));
        QCOMPARE(jpeg.size(), preview);
    }

    void previewColour()
    {
        // A pixel equal to the as-shot white comes out grey.
        const std::array<float, 3> neutral{0.42f, 0.9f, 0.6f};
        // Sixteen equal pixels, so scaling and JPEG encoding add no variation and only the colour
        // conversion is tested.
        std::vector<float> px;
        for (int i = 0; i < 16; ++i)
            px.insert(px.end(), neutral.begin(), neutral.end());
        const DngPreview p = dngPreview(px, 4, 4, kSrgbFromXyz, neutral, "x.dng");
        const QRgb c = p.image.pixel(1, 1);
        QVERIFY(std::abs(qRed(c) - qGreen(c)) <= 1 && std::abs(qBlue(c) - qGreen(c)) <= 1);

        // Same level as the sRGB curve of the export, 118 for 0.18. Infinity gives 0 like NaN,
        // whereas a huge finite value gives 255.
        QCOMPARE(int(previewByte(0.18f)), 118);
        QCOMPARE(int(previewByte(NAN)), 0);
        QCOMPARE(int(previewByte(INFINITY)), 0);
        QCOMPARE(int(previewByte(-1.0f)), 0);
        QCOMPARE(int(previewByte(1e9f)), 255);
    }

    void samplingFactors()
    {
        int h = 0, v = 0;
        // Start of image, a short APP0, then a baseline frame with 1 x 1 sampling.
        const QByteArray jpeg(
            "\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x11\x00"
            "\x02\x11\x01\x03\x11\x01",
            27);
        // The APP0 length of 4 includes its own two bytes, so the parser has to skip by that
        // length to reach the frame header. There the first component's factor byte 0x11 means 1 x
        // 1.
        jpegSampling(jpeg, h, v);
        QCOMPARE(QPoint(h, v), QPoint(1, 1));
        // No marker follows the start of image, so the answer falls back to 2 x 2. It also has to
        // replace the 1 x 1 left in h and v by the call before.
        jpegSampling(QByteArray("\xFF\xD8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16), h,
                     v);
        QCOMPARE(QPoint(h, v), QPoint(2, 2));
        // The first 14 bytes end inside the frame header, ahead of the sampling factors, so the
        // fallback applies again.
        jpegSampling(jpeg.left(14), h, v);
        QCOMPARE(QPoint(h, v), QPoint(2, 2));
    }

    void refusedInputs_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // How many floats to take off the end of the picture; the next column picks which field of
        // the DNG description is spoiled, 0 meaning none.
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("short pixel list")
            << 8 << 4 << 1 << 0 << "the picture does not hold three samples per pixel";
        QTest::newRow("no pixels") << 0 << 4 << 0 << 0 << "the picture has no pixels";
        // 40000 * 17900 * 6 bytes is just above 4 GiB. The pixel list stays empty for this row, so
        // the size must be refused before the samples are counted.
        QTest::newRow("4 GiB") << 40000 << 17900 << 0 << 0 << "a DNG must stay below 4 GiB";
        QTest::newRow("black neutral") << 8 << 4 << 0 << 1 << "its as-shot white has no positive channel";
        QTest::newRow("NaN neutral") << 8 << 4 << 0 << 2 << "its as-shot white is not finite";
        QTest::newRow("infinite matrix") << 8 << 4 << 0 << 3 << "its colour matrix is not finite";
        QTest::newRow("singular matrix") << 8 << 4 << 0 << 4 << "its colour matrix cannot be inverted";
    }
    void refusedInputs()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, missing);
        QFETCH(int, fault);
        QFETCH(QString, why);
        const QString path = dir_.filePath("refused.dng");
        // An existing file at the target shows that a refusal comes before anything is replaced.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older file");
        old.close();
        DngInfo dng = dngInfo();
        if (fault == 1)
            dng.asShotNeutral = {0, 0, 0};
        if (fault == 2)
            dng.asShotNeutral = {1, NAN, 1};
        if (fault == 3)
            dng.colorMatrix[4] = INFINITY;
        if (fault == 4)
            dng.colorMatrix = {1, 1, 1, 1, 1, 1, 0, 0, 1}; // two equal rows
        std::vector<float> px;
        // Only small pictures are built. The row with width 0 still gets a list for width 1, so it
        // is refused for its size and not for an empty list.
        if (width * height < 100)
            px = scene(std::max(width, 1), height);
        if (!px.empty())
            px.resize(px.size() - missing);
        QCOMPARE(errorOf([&] { writeLinearDng(px, width, height, dng, ExifInfo(), path); }),
                 "cannot write " + path + ": " + why);
        QCOMPARE(readAll(path), QByteArray("older file"));
    }

    void unwritableFolder()
    {
        // A plain file stands where the folder should be, so the folder can be neither used nor
        // made.
        const QString blocked = dir_.filePath("a-file");
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString path = blocked + "/out.dng";
        const QString error =
            errorOf([&] { writeLinearDng(scene(8, 4), 8, 4, dngInfo(), ExifInfo(), path); });
        QVERIFY2(error.startsWith("cannot write " + path + ": "), qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }
};

// A QCoreApplication is enough, as QImage needs no display. The moc output follows for the class
// declared in this source file.
QTEST_GUILESS_MAIN(TestLinearDng)
#include "tst_lineardng.moc"
