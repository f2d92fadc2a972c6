// The export writer: sample encoding, dither, JPEG, PNG and 16-bit TIFF files
// read back by Qt's readers and exiftool, and the failures that leave no file.
#include "IoTestSupport.h"
#include "io/CommitSaveFile.h"
#include "io/ExifSplice.h"
#include "io/ExportFormat.h"
#include "io/ImageFileWriter.h"
#include "io/JpegRows.h"
#include "io/SampleEncoding.h"
#include "io/TiffDirectory.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

#include <zlib.h>

#include "FileSizeLimit.h"
#include "TestFiles.h"
#include <cmath>
#include <cstring>
#include <limits>

using namespace iotest;

using testfiles::readAll;
namespace {
// A picture whose first row holds known values, the rest a ramp and a hard edge.
std::vector<float> fixture(int width, int height)
{
    // Four floats per pixel, preset to 1. The loops below write only the first three, so the
    // fourth stays 1 throughout.
    std::vector<float> px(size_t(width) * height * 4, 1.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float *p = px.data() + (size_t(y) * width + x) * 4;
            // Dividing by width - 1 makes the last column exactly 1.0, which jpegFile reads back
            // as red 255. The width must therefore be at least 2, since a width of 1 would give
            // 0/0.
            const float ramp = float(x) / float(width - 1);
            p[0] = ramp;
            p[1] = x < width / 2 ? 0.05f : 0.8f;
            p[2] = float(y) / float(height);
        }
    // Black, mid grey, white, above white, negative, not a number and half. pngFile and tiffFile
    // hold the encoded levels of these seven pixels in the same order, so a change here has to be
    // made there too.
    const float known[] = {0.0f, 0.18f, 1.0f, 2.0f, -1.0f, NAN, 0.5f};
    for (int i = 0; i < 7 && i < width; ++i)
        for (int c = 0; c < 3; ++c)
            px[size_t(i) * 4 + c] = known[i];
    return px;
}

ExifInfo info()
{
    // Fields not set here keep the defaults of ExifInfo. Several tests compare these values
    // literally after reading them back with exiftool.
    ExifInfo e;
    e.make = "Fixture";
    e.model = "Model One";
    e.exposureTime = 1.0 / 125;
    e.fNumber = 8;
    e.iso = 200;
    // This is 2023-11-14 22:13:20 UTC. jpegFile expects 23:13:20, the local time in Berlin, which
    // is why initTestCase sets the time zone.
    e.captureTime = 1700000000;
    e.dpi = 300;
    e.hasGps = 1;
    // Degrees come first and minutes second: 52 and 31 make 52 + 31/60, about 52.516667 degrees.
    e.latitude[0] = 52;
    e.latitude[1] = 31;
    e.longitude[0] = 13;
    e.longitude[1] = 24;
    return e;
}

// The chunk types of a PNG in file order, checking each CRC with zlib.
QStringList pngChunks(const QByteArray &png, bool *crcOk)
{
    QStringList types;
    *crcOk = true;
    // The chunks begin after the 8-byte PNG signature.
    qint64 pos = 8;
    // The smallest chunk takes 12 bytes: 4 of length, 4 of type, no data and 4 of CRC. IEND is
    // such a chunk, so the walk still takes it in when exactly 12 bytes are left.
    while (pos + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        // The CRC of a PNG chunk covers its type and data but not its length field, so these 4 +
        // length bytes are cut out together. The stored CRC follows them at pos + 8 + length.
        const QByteArray typeAndData = png.mid(pos + 4, 4 + length);
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + pos + 8 + length);
        if (crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size())) !=
            crc)
            *crcOk = false;
        types << QString::fromLatin1(typeAndData.left(4));
        pos += 12 + length;
    }
    return types;
}
// The profile each output colour-space name stands for, as the engine names them.
QColorSpace spaceNamed(const std::string &name)
{
    // D65 white with the BT.2020 primaries, but with the sRGB transfer curve instead of BT.2020's
    // own. Display P3 below takes the sRGB curve as well.
    if (name == "ITU-R BT.2020")
        return QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.708, 0.292), QPointF(0.170, 0.797),
                           QPointF(0.131, 0.046), QColorSpace::TransferFunction::SRgb);
    // The gamma 1.80078125 is 461/256, which the fixed-point numbers of an ICC profile hold
    // exactly. A plain 1.8 would be rounded on writing, and the comparison with the space read
    // back could suffer.
    if (name == "ProPhoto RGB")
        return QColorSpace(QColorSpace::Primaries::ProPhotoRgb, 1.80078125f);
    if (name == "Display P3")
        return QColorSpace(QColorSpace::Primaries::DciP3D65, QColorSpace::TransferFunction::SRgb);
    // Any other name gives sRGB, so a misspelt name raises no error here.
    return QColorSpace(QColorSpace::SRgb);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. The tests share one temporary folder but use
// file names of their own in it, so none depends on what another leaves behind. Most of them
// export a small synthetic picture with writeImageFile and then check the bytes, the decoded
// picture and the tags.
class TestImageFileWriter : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps the other tests from running, so they can rely on the
        // folder being there.
        QVERIFY(dir_.isValid());

        // Capture times are written as local time, so the zone is fixed for the whole process
        // before the first export. Without it the expected DateTimeOriginal would depend on the
        // machine.
        qputenv("TZ", "Europe/Berlin");
    }

    void formatNames()
    {
        QCOMPARE(exportFormatName(0), QString("TIFF (16-bit)"));
        QCOMPARE(exportFormatName(1), QString("JPEG"));
        QCOMPARE(exportFormatName(2), QString("PNG"));
        // Indexes outside the named formats, here 3 and -1 below, give an empty string and not an
        // error.
        QCOMPARE(exportFormatName(3), QString());
        QCOMPARE(exportSuffix(0) + exportSuffix(1) + exportSuffix(2), QString("tifjpgpng"));
        QCOMPARE(exportSuffix(-1), QString());
    }

    void sampleEncoding_data()
    {
        QTest::addColumn<float>("linear");
        QTest::addColumn<int>("srgb8");
        QTest::addColumn<int>("srgb16");
        QTest::addColumn<int>("prophoto8");
        QTest::addColumn<int>("prophoto16");
        QTest::newRow("white") << 1.0f << 255 << 65535 << 255 << 65535;
        QTest::newRow("above white") << 4.0f << 255 << 65535 << 255 << 65535;
        QTest::newRow("black") << 0.0f << 0 << 0 << 0 << 0;
        QTest::newRow("negative") << -0.5f << 0 << 0 << 0 << 0;
        QTest::newRow("not a number") << float(NAN) << 0 << 0 << 0 << 0;
        // With sRGB, 1.055 * 0.18^(1/2.4) - 0.055 is 0.4614, which gives 118 of 255 and 30235 of
        // 65535. With ProPhoto, 0.18^(1/1.80078125) is 0.3859, which gives 98 and 25288. A gamma
        // of 1.8 would miss the 16-bit value by about ten.
        QTest::newRow("mid grey") << 0.18f << 118 << 30235 << 98 << 25288;
        QTest::newRow("half") << 0.5f << 188 << 48192 << 174 << 44597;
        // The sRGB value here is 12.92 * 0.0031308 = 0.04045, so 10.3 rounds to 10 and 2650.9 to
        // 2651.
        QTest::newRow("linear toe end") << 0.0031308f << 10 << 2651 << 10 << 2665;
    }
    void sampleEncoding()
    {
        QFETCH(float, linear);
        using samples::Curve;
        // QTEST compares with the named column of the current row. Dither is off, so the result is
        // the plain rounded level.
        QTEST(int(samples::to8(linear, Curve::Srgb, false, 0, 0, 0)), "srgb8");
        QTEST(int(samples::to16(linear, Curve::Srgb)), "srgb16");
        QTEST(int(samples::to8(linear, Curve::ProPhoto, false, 0, 0, 0)), "prophoto8");
        QTEST(int(samples::to16(linear, Curve::ProPhoto)), "prophoto16");
        // level8 gets the same expected columns as to8, so both ways to an 8-bit level must agree
        // on the special values too.
        QTEST(int(samples::level8(linear, Curve::Srgb)), "srgb8");
        QTEST(int(samples::level8(linear, Curve::ProPhoto)), "prophoto8");
    }

    // The table road equals the curve for every float where the level steps
    // (each step bracketed by a coarse sweep, then every float inside it) and
    // on the sweep itself, the special values included.
    void levelTablesEqualTheCurve()
    {
        using samples::Curve;
        // Reads a bit pattern as a float. For positive floats a larger pattern is a larger value,
        // so counting patterns upwards visits the floats in order without skipping any.
        const auto floatOf = [](quint32 bits) {
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        };
        for (const Curve curve : {Curve::Srgb, Curve::ProPhoto}) {
            const auto exact = [&](float v) { return int(samples::to8(v, curve, false, 0, 0, 0)); };
            // Values the sweep below does not reach on purpose: negative zero, negatives, both
            // signs of NaN and infinity, the smallest denormal, and 2.0 with the float just under
            // it.
            for (const float v : {-0.0f, -1.0f, float(NAN), -float(NAN), float(INFINITY), -float(INFINITY),
                                  std::numeric_limits<float>::denorm_min(), 2.0f, std::nextafter(2.0f, 0.0f)})
                QCOMPARE(int(samples::level8(v, curve)), exact(v));
            // 0x40000000 is the pattern of 2.0f and the sweep ends 4096 patterns later. The stride
            // is smaller than 4096, so at least one sample falls at 2.0 or above.
            constexpr quint32 stride = 4093, end = 0x40001000u;
            int previous = exact(0.0f), steps = 0;
            for (quint32 bits = stride; bits < end; bits += stride) {
                const int level = exact(floatOf(bits));
                QCOMPARE(int(samples::level8(floatOf(bits), curve)), level);
                // Where both ends of an interval have the same level, only the sweep point is
                // compared. The costly search through single floats is kept for intervals in which
                // the level changes.
                if (level == previous)
                    continue;
                ++steps;
                // The 4092 patterns strictly between the two sweep points.
                for (quint32 b = bits - stride + 1; b < bits; ++b)
                    if (samples::level8(floatOf(b), curve) != exact(floatOf(b)))
                        QFAIL(qPrintable(QStringLiteral("differs at %1").arg(double(floatOf(b)))));
                previous = level;
            }
            // Going from level 0 to 255 takes 255 changes. A smaller count would mean that one
            // interval jumped over a level, a larger one that the curve went back somewhere.
            QCOMPARE(steps, 255);
        }
    }

    void ditherIsFixedNoise()
    {
        const int w = 257, h = 61;
        std::vector<float> grey(size_t(w) * h * 4, 0.2f);
        // The two calls differ only in their last argument, 1 and 16. The bytes must be equal, so
        // the noise may depend neither on that argument nor on anything an earlier call left
        // behind.
        const auto one = samples::toRgb8(grey, w, h, samples::Curve::Srgb, true, 1);
        const auto many = samples::toRgb8(grey, w, h, samples::Curve::Srgb, true, 16);
        QCOMPARE(one, many);
        const auto plain = samples::toRgb8(grey, w, h, samples::Curve::Srgb, false, 3);
        // Triangular noise of one code value keeps the mean of the exact level.
        const double exact = (1.055 * std::pow(0.2, 1 / 2.4) - 0.055) * 255;
        // 0.2 encodes to an exact level of 123.55, which plain rounding turns into 124. The
        // undithered mean is thus 0.45 off, and the limit of 0.05 below can only be met if the
        // noise works.
        double sum = 0;
        int changed = 0;
        for (size_t i = 0; i < one.size(); ++i) {
            QVERIFY(std::abs(int(one[i]) - int(plain[i])) <= 1);
            changed += one[i] != plain[i];
            sum += one[i];
        }
        // To bring the mean from 124 down to about 123.55 in steps of at most 1, some 40 percent
        // of the samples or more must change. A tenth is a loose lower bound that catches dither
        // doing nothing.
        QVERIFY(changed > int(one.size()) / 10);
        QVERIFY2(std::abs(sum / double(one.size()) - exact) < 0.05,
                 qPrintable(QString::number(sum / one.size())));

        // Two dithered exports of one picture are the same bytes.
        const QString a = dir_.filePath("dither-a.png"), b = dir_.filePath("dither-b.png");
        writeImageFile(grey, w, h, a, 2, "sRGB", spaceNamed("sRGB"), ExifInfo(), 95, true);
        writeImageFile(grey, w, h, b, 2, "sRGB", spaceNamed("sRGB"), ExifInfo(), 95, true);
        QCOMPARE(readAll(a), readAll(b));
    }

    void jpegFile()
    {
        const int w = 64, h = 48;
        const QString path = dir_.filePath("export.jpg");
        writeImageFile(fixture(w, h), w, h, path, 1, "sRGB", spaceNamed("sRGB"), info(), 95, false);
        const QByteArray bytes = readAll(path);
        // The APP1 Exif segment stands right after the start-of-image marker.
        QCOMPARE(bytes.left(4), QByteArray("\xFF\xD8\xFF\xE1", 4));
        // Bytes 4 and 5 hold the segment length, so the Exif identifier starts at byte 6.
        QCOMPARE(bytes.mid(6, 6), QByteArray("Exif\0\0", 6));

        QImage image(path);
        QCOMPARE(image.size(), QSize(w, h));
        // JPEG is lossy, so the levels may differ by 3. The ramp ends at 1.0 in the last column.
        QVERIFY(std::abs(qRed(image.pixel(w - 1, 10)) - 255) <= 3);
        QVERIFY(std::abs(qGreen(image.pixel(3, 20)) - 63) <= 3); // 0.05 encodes to 63.1
        // 300 dpi divided by 0.0254 is 11811.02 dots per metre.
        QCOMPARE(image.dotsPerMeterX(), 11811);

        const QJsonObject tags = exifJson(path);
        QCOMPARE(tags["Make"].toString(), QString("Fixture"));
        QCOMPARE(tags["Model"].toString(), QString("Model One"));
        QCOMPARE(tags["ISO"].toInt(), 200);
        QCOMPARE(tags["FNumber"].toDouble(), 8.0);
        QCOMPARE(tags["ExposureTime"].toDouble(), 1.0 / 125);
        QCOMPARE(tags["ColorSpace"].toInt(), 1);
        QCOMPARE(tags["XResolution"].toInt(), 300);
        QCOMPARE(tags["DateTimeOriginal"].toString(), QString("2023:11:14 23:13:20"));
        QVERIFY(std::abs(tags["GPSLatitude"].toDouble() - (52 + 31.0 / 60)) < 1e-6);
        QCOMPARE(tags["ExifImageWidth"].toInt(), w);
        // No exceptions are passed, so any warning or error from exiftool fails the test.
        const QStringList problems = exifValidation(path);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    // The JPEG writer that takes rows as they come must give the bytes Qt's
    // writer gives the whole picture, whatever the bands the rows come in.
    void jpegRowsEqualQtsWriter_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("dither");
        // The heights of the bands must add up to the 203 rows of the picture in the test, as in 1
        // + 5 + 130 + 67.
        QTest::addColumn<QList<int>>("bands");
        QTest::newRow("sRGB, one band") << "sRGB" << 95 << 300 << false << QList<int>{203};
        QTest::newRow("sRGB dithered, uneven bands")
            << "sRGB" << 95 << 300 << true << QList<int>{1, 5, 130, 67};
        QTest::newRow("ProPhoto, low quality") << "ProPhoto RGB" << 40 << 72 << true << QList<int>{100, 103};
        // 254 dpi is exactly 10000 dots per metre, or 100 per centimetre.
        QTest::newRow("Display P3, dots per cm") << "Display P3" << 100 << 254 << false << QList<int>{2, 201};
        // A dpi of 0 stands for none given and falls back to 72, which becomes 2835 dots per
        // metre.
        QTest::newRow("72 dpi") << "sRGB" << 1 << 0 << false << QList<int>{203};
    }
    void jpegRowsEqualQtsWriter()
    {
        QFETCH(QString, space);
        QFETCH(int, quality);
        QFETCH(int, dpi);
        QFETCH(bool, dither);
        QFETCH(QList<int>, bands);
        // Neither side is a multiple of 8, so the right and lower edges end in partly filled JPEG
        // blocks, and both writers must fill them up alike.
        const int w = 301, h = 203;
        const std::vector<float> px = fixture(w, h);
        const std::string name = space.toStdString();
        const int dpm = int(std::lround((dpi > 0 ? dpi : 72) / 0.0254));
        jpegrows::Settings settings;
        settings.width = w;
        settings.height = h;
        settings.quality = quality;
        // Density, profile and quality all end up in the encoded bytes, so both writers must be
        // given the same ones for the comparison to mean anything.
        settings.dotsPerMeterX = settings.dotsPerMeterY = dpm;
        settings.icc = spaceNamed(name).iccProfile();
        // ProPhoto is the only space here with a curve of its own; Display P3 shares the sRGB
        // curve.
        settings.curve = name == "ProPhoto RGB" ? samples::Curve::ProPhoto : samples::Curve::Srgb;
        settings.dither = dither;

        QImage image(w, h, QImage::Format_RGB888);
        // QImage pads its rows to 4 bytes: 301 pixels take 903 bytes but a line is 904. The line
        // length is therefore passed along with the pointer.
        samples::toRgb8Rows(px, w, h, settings.curve, dither, image.bits(), size_t(image.bytesPerLine()));
        image.setColorSpace(spaceNamed(name));
        image.setDotsPerMeterX(settings.dotsPerMeterX);
        image.setDotsPerMeterY(settings.dotsPerMeterY);
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter qt(&buffer, "jpeg");
        qt.setQuality(quality);
        QVERIFY(qt.write(image));

        jpegrows::Writer writer(settings);
        int y = 0;
        for (int band : bands) {
            // The pointer moves to the first float of row y, at four floats per pixel, and y tells
            // the writer which row the band starts with. Bands must follow one another without a
            // gap.
            writer.addRows(px.data() + size_t(y) * w * 4, y, band);
            y += band;
        }
        const QByteArray encoded = writer.finish();
        // The sizes are compared first because they give readable numbers when the test fails.
        QCOMPARE(encoded.size(), expected.size());
        QVERIFY(encoded == expected);
    }

    void jpegRowsRefuseGapsAndRepeats()
    {
        const int w = 16, h = 8;
        const std::vector<float> px = fixture(w, h);
        jpegrows::Settings settings;
        settings.width = w;
        settings.height = h;
        {
            jpegrows::Writer writer(settings);
            writer.addRows(px.data(), 0, 4);
            // After rows 0 to 3 the writer accepts only a band starting at row 4. Start 0 repeats
            // rows and start 5 skips one, and both are refused.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, writer.addRows(px.data(), 0, 4));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, writer.addRows(px.data(), 5, 3));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, writer.finish()); // rows 4..7 never came
        } // and the writer left unfinished ends its thread
        settings.width = 0;
        // An empty picture is refused on construction, before any row is added.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, jpegrows::Writer{settings});
    }

    void jpegQualityIsClamped()
    {
        const auto px = fixture(32, 16);
        auto bytesAt = [&](int quality) {
            const QString path = dir_.filePath(QString("q%1.jpg").arg(quality));
            writeImageFile(px, 32, 16, path, 1, "sRGB", spaceNamed("sRGB"), ExifInfo(), quality, false);
            return readAll(path);
        };
        // Qualities below 1 act as 1 and those above 100 as 100.
        QCOMPARE(bytesAt(-5), bytesAt(1));
        QCOMPARE(bytesAt(250), bytesAt(100));
        // Shows that the quality reaches the encoder at all; if it were ignored, the two
        // comparisons above would pass as well.
        QVERIFY(bytesAt(1) != bytesAt(100));
    }

    void pngFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("space");
        QTest::newRow("format 2, sRGB") << 2 << "sRGB";
        // 7 is not one of the named formats, yet the writer is expected to produce a PNG for it.
        QTest::newRow("format 7, Display P3") << 7 << "Display P3";
    }
    void pngFile()
    {
        QFETCH(int, format);
        QFETCH(QString, space);
        const int w = 40, h = 30;
        const QString path = dir_.filePath(QString("export%1.png").arg(format));
        writeImageFile(fixture(w, h), w, h, path, format, space.toStdString(),
                       spaceNamed(space.toStdString()), info(), 0, false);
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("\x89PNG"));
        bool crcOk = false;
        const QStringList chunks = pngChunks(bytes, &crcOk);
        QVERIFY(crcOk);
        // eXIf must be the chunk directly before the first IDAT. If it were missing, indexOf would
        // give -1 and the left side 0, which is the place of IHDR, so the check would fail.
        QCOMPARE(chunks.indexOf("eXIf") + 1, chunks.indexOf("IDAT"));

        const QImage image(path);
        QCOMPARE(image.size(), QSize(w, h));
        // Levels of the seven known pixels: 2.0 is held at 255, while -1 and NaN become 0. Display
        // P3 uses the sRGB curve, so one list serves both rows. PNG is lossless, so no tolerance
        // is needed.
        const int expected[] = {0, 118, 255, 255, 0, 0, 188};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(qRed(image.pixel(i, 0)), expected[i]);
        QCOMPARE(image.colorSpace(), spaceNamed(space.toStdString()));

        const QJsonObject tags = exifJson(path);
        QCOMPARE(tags["Make"].toString(), QString("Fixture"));
        // The Exif colour-space entry is written for sRGB only; other spaces are described by the
        // embedded profile alone.
        QCOMPARE(tags.contains("ColorSpace"), space == "sRGB");
        const QStringList problems = exifValidation(path);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void pngSpliceWalksChunks()
    {
        // A text chunk whose data holds the bytes "IDAT" comes before the real
        // IDAT: a byte search would cut the file inside that chunk.
        QImage image(8, 8, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setText("note", "IDAT IDAT");
            QVERIFY(writer.write(image));
        }
        QVERIFY(png.indexOf("IDAT") < png.lastIndexOf("IDAT"));
        // The smallest directory that will do: the 8-byte header pointing to offset 8, an entry
        // count of 0 and a next-directory offset of 0, 14 bytes in all.
        const QByteArray tiff("II\x2A\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
        const auto spliced = spliceExifIntoPng(png, tiff);
        QVERIFY(spliced.has_value());
        bool crcOk = false;
        const QStringList chunks = pngChunks(*spliced, &crcOk);
        QVERIFY(crcOk);
        QCOMPARE(chunks.indexOf("eXIf") + 1, chunks.indexOf("IDAT"));
        // The text chunk keeps its place ahead of the inserted one, so the cut was made at the
        // real IDAT.
        QVERIFY(chunks.indexOf("tEXt") < chunks.indexOf("eXIf"));
        QImage back;
        QVERIFY(back.loadFromData(*spliced, "png"));
        QCOMPARE(back.pixel(3, 3), image.pixel(3, 3));

        // Data without the expected PNG signature or JPEG start marker gives no result and no
        // exception.
        QVERIFY(!spliceExifIntoPng("not a png", tiff).has_value());
        QVERIFY(!spliceExifIntoJpeg("\xFF\xD9", tiff).has_value());
        QVERIFY(!spliceExifIntoJpeg("\xFF\xD8", QByteArray(65528, '\0')).has_value());
        // A JPEG segment length has two bytes and counts itself: 2 + 6 for the Exif identifier +
        // 65527 make 65535, the largest value. One byte more, as above, cannot be stored.
        QVERIFY(spliceExifIntoJpeg("\xFF\xD8", QByteArray(65527, '\0')).has_value());
        // IEND carries no data, so its CRC covers the four type letters alone and is the same in
        // every PNG.
        QCOMPARE(pngCrc32("IEND"), 0xAE426082u);
    }

    void tiffFile_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<int>("dpi");
        QTest::newRow("sRGB at 300 dpi") << "sRGB" << 300;
        QTest::newRow("ProPhoto without dpi") << "ProPhoto RGB" << 0;
    }
    void tiffFile()
    {
        QFETCH(QString, space);
        QFETCH(int, dpi);
        const int w = 300, h = 1000; // 1800-byte rows: 582 rows per strip, 2 strips
        ExifInfo exif = info();
        exif.dpi = dpi;
        const QString path = dir_.filePath(QString("export-%1.tif").arg(dpi));
        const auto px = fixture(w, h);
        // Dither is switched on here although the levels below are compared exactly, which shows
        // that 16-bit output ignores it.
        writeImageFile(px, w, h, path, 0, space.toStdString(), spaceNamed(space.toStdString()), exif, 95,
                       true);
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.left(8), QByteArray("II\x2A\x00\x08\x00\x00\x00", 8));

        const Directory ifd0 = readDirectory(bytes, 8);
        // 1 MiB holds 582 whole rows of 1800 bytes, since 1048576 / 1800 is 582.5. The second
        // strip takes the remaining 418 rows.
        QCOMPARE(u32(ifd0[278].value), 582u);
        QCOMPARE(ifd0[273].count, 2u);
        QCOMPARE(u32(ifd0[279].value, 0), 582u * 1800);
        QCOMPARE(u32(ifd0[279].value, 1), 418u * 1800);
        // TIFF wants data to start at even offsets.
        QCOMPARE(u32(ifd0[273].value) % 2, 0u);
        QCOMPARE(u32(ifd0[273].value, 1), u32(ifd0[273].value) + 582u * 1800);
        // The strips follow each other and the last one ends the file, so nothing is written after
        // the pixels.
        QCOMPARE(qint64(u32(ifd0[273].value, 1)) + 418 * 1800, bytes.size());
        QCOMPARE(ifd0[282].value, rationalBytes(dpi > 0 ? dpi : 72, 1));
        QVERIFY(ifd0.contains(34853));

        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(w, h));
        QCOMPARE(image.colorSpace(), spaceNamed(space.toStdString()));
        // A format with 16 bits per channel keeps the full samples, so they can be compared
        // without tolerance.
        const QImage deep = image.convertToFormat(QImage::Format_RGBX64);
        const QRgba64 *row = reinterpret_cast<const QRgba64 *>(deep.constScanLine(0));
        const bool pro = space == "ProPhoto RGB";
        const int expected[] = {0, pro ? 25288 : 30235, 65535, 65535, 0, 0, pro ? 44597 : 48192};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(int(row[i].red()), expected[i]); // never dithered

        const QJsonObject tags = exifJson(path);
        QCOMPARE(tags["BitsPerSample"].toString(), QString("16 16 16"));
        QCOMPARE(tags["Model"].toString(), QString("Model One"));
        QVERIFY(tags.contains("ProfileDescription"));
        // The Exif layout of the TIFF keeps the pixel dimensions, a colour-space
        // entry only for sRGB, and no GPS processing method: exiftool's pedantic
        // TIFF checks name these, and nothing else.
        const QStringList problems = exifValidation(
            path, {"ExifImageWidth is not allowed in TIFF", "ExifImageHeight is not allowed in TIFF",
                   "Missing required TIFF GPS tag 0x001b GPSProcessingMethod",
                   "Missing required TIFF ExifIFD tag 0xa001 ColorSpace"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

    void tiffRowsLongerThanAStrip()
    {
        // One row takes 174763 * 6 = 1048578 bytes, 2 more than 1 MiB. Dividing would give 0 rows
        // per strip, so the writer has to use at least 1, which makes 3 strips.
        const int w = 174763, h = 3;
        const QString path = dir_.filePath("wide.tif");
        writeImageFile(std::vector<float>(size_t(w) * h * 4, 0.5f), w, h, path, 0, "sRGB", spaceNamed("sRGB"),
                       ExifInfo(), 95, false);
        const QByteArray bytes = readAll(path);
        const Directory ifd0 = readDirectory(bytes, 8);
        QCOMPARE(u32(ifd0[278].value), 1u);
        QCOMPARE(ifd0[273].count, 3u);
        QCOMPARE(bytes.size(), qint64(u32(ifd0[273].value, 2)) + w * 6);

        const QString single = dir_.filePath("one-pixel.tif");
        writeImageFile(std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}, 1, 1, single, 0, "sRGB",
                       spaceNamed("sRGB"), ExifInfo(), 95, false);
        const QByteArray one = readAll(single);
        const Directory oneIfd = readDirectory(one, 8);
        // A single 4-byte offset fits into the entry itself, so valueField is the strip's position
        // and not a pointer to a list of positions.
        QCOMPARE(oneIfd[273].count, 1u);
        QCOMPARE(oneIfd[273].valueField, quint32(one.size() - 6)); // inline offset of the one strip
        QCOMPARE(u16(one.right(6)), 48192);
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("tiff") << 0;
        QTest::newRow("jpeg") << 1;
        QTest::newRow("png") << 2;
    }
    void failuresLeaveNoFile()
    {
        QFETCH(int, format);
        const auto px = fixture(16, 8);
        // A short buffer: nothing is written, an older file stays as it was.
        const QString path = dir_.filePath(QString("kept-%1.out").arg(format));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older export");
        old.close();
        try {
            // One float fewer than 16 * 8 * 4, which the writer has to notice before it touches
            // the target.
            writeImageFile(std::vector<float>(px.begin(), px.end() - 1), 16, 8, path, format, "sRGB",
                           spaceNamed("sRGB"), ExifInfo(), 95, false);
            // QFAIL records the failure and returns; it throws nothing here that the handler below
            // could take for the expected error.
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()), QString("the full-resolution render did not complete"));
        }
        QCOMPARE(readAll(path), QByteArray("older export"));

        // A folder that cannot be made (its parent is a file): reported, no file.
        const QString blocked = dir_.filePath("plain-file");
        QFile block(blocked);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        const QString target = blocked + "/export.out";
        try {
            writeImageFile(px, 16, 8, target, format, "sRGB", spaceNamed("sRGB"), ExifInfo(), 95, false);
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            // Only the start is compared, because the reason after it comes from the system.
            QVERIFY2(QString(e.what()).startsWith("cannot write " + target + ": "), e.what());
        }
        QVERIFY(!QFile::exists(target));
        // Neither failure may leave a temporary file in the folder.
        QCOMPARE(QDir(dir_.path()).entryList({"*.tmp", "qt_temp*"}, QDir::Files), QStringList());
    }

    void tiffOf4GiBIsRefused()
    {
        const QString path = dir_.filePath("huge.tif");
        try {
            // 40000 * 17900 * 6 is 4296000000 bytes, just above the 4294967296 of 4 GiB. The pixel
            // list is empty, so the size has to be checked before the number of samples, and the
            // test needs no huge buffer.
            writeImageFile({}, 40000, 17900, path, 0, "sRGB", spaceNamed("sRGB"), ExifInfo(), 95, false);
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()), "cannot write " + path + ": a 16-bit TIFF must stay below 4 GiB");
        }
        QVERIFY(!QFile::exists(path));
    }

    // A disk that fills part-way: the write is cut short with no error of
    // Qt's own, and the system's reason is said, not "could not be written".
    void diskFillingPartWayIsSaid_data() { failuresLeaveNoFile_data(); }
    void diskFillingPartWayIsSaid()
    {
        QFETCH(int, format);
        const int w = 256, h = 256;
        const QString path = dir_.filePath(QString("part-way-%1.out").arg(format));
        try {
            // The limit lives inside the try block and is destroyed before the handler runs, so
            // the checks there work without it.
            FileSizeLimit limit(512);
            writeImageFile(fixture(w, h), w, h, path, format, "sRGB", spaceNamed("sRGB"), ExifInfo(), 95,
                           false);
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString(e.what()),
                     "cannot write " + path + ": the file is larger than the disk or the system allows");
        }
        QVERIFY(!QFile::exists(path));
    }

    // A full disk is said in plain words, not as the system's or Qt's text.
    void fullDiskInPlainWords()
    {
        QFile full(QStringLiteral("/dev/full"));
        if (!full.exists())
            QSKIP("no /dev/full here");
        // Unbuffered, so that the write reaches the device at once and returns -1. With a buffer
        // the 7 bytes would be accepted and the error would show only on flushing.
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(full.write("picture", 7), qint64(-1));
        QCOMPARE(plainFileError(full), QStringLiteral("no space left on the disk"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestImageFileWriter)
#include "tst_imagefilewriter.moc"
