// The TIFF directory serialiser and the Exif, GPS and container entries.
#include "IoTestSupport.h"
#include "io/ExifBlock.h"
#include "io/TiffDirectory.h"

#include <QTest>
#include <QTimeZone>

using namespace iotest;

class TestTiffExif : public QObject {
    Q_OBJECT

private:
    static ExifInfo fullInfo()
    {
        ExifInfo info;
        info.make = "Fixture";
        info.model = "Model One";
        info.lensMake = "Lens Maker";
        info.lensModel = "50 mm f/1.8";
        info.artist = "A. Photographer";
        info.description = "A quay at dusk";
        info.exposureTime = 1.0 / 250;
        info.fNumber = 5.6;
        info.focalLength = 50;
        info.iso = 400;
        info.focalLength35mm = 75;
        info.captureTime = 1700000000;
        return info;
    }

private slots:
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void layoutOfDirectories()
    {
        // An empty directory is a count and a zero next offset.
        QCOMPARE(writeIfd({IfdDirectory()}, 8), QByteArray(6, '\0'));

        // Entries come out sorted; 4-byte values stand inline, longer ones go to
        // the value area at even offsets; pointers carry their directory's offset.
        IfdDirectory ifd0{asciiEntry(305, "Halv"), ifdEntry(36864, tifftype::Undefined, 4, "0232"),
                          asciiEntry(271, "ABCD")};
        IfdEntry pointer = ifdEntry(34665, tifftype::Long, 1, {});
        pointer.ifdIndex = 1;
        ifd0.prepend(pointer);
        const QByteArray bytes = QByteArray(8, '\0') + writeIfd({ifd0, {asciiEntry(42036, "Lens")}}, 8);
        quint32 next = 1;
        const Directory dir = readDirectory(bytes, 8, &next);
        QCOMPARE(dir.keys(), (QList<quint16>{271, 305, 34665, 36864}));
        QCOMPARE(next, 0u);
        QCOMPARE(dir[36864].value, QByteArray("0232"));
        QCOMPARE(dir[36864].valueField, qFromLittleEndian<quint32>("0232"));
        QCOMPARE(dir[271].value, QByteArray("ABCD\0", 5));
        QCOMPARE(dir[271].valueField % 2, 0u);
        QCOMPARE(dir[305].valueField, dir[271].valueField + 6); // one padding byte after 5 bytes
        const quint32 exifAt = dir[34665].valueField;
        QCOMPARE(exifAt, 8u + 2 + 4 * 12 + 4 + 6 + 6);
        QCOMPARE(readDirectory(bytes, exifAt)[42036].value, QByteArray("Lens\0", 5));
        QCOMPARE(bytes.size() % 2, 0);
    }

    void listOfDirectories()
    {
        IfdEntry sub = ifdEntry(330, tifftype::Long, 2, QByteArray(8, '\0'));
        sub.ifdList = {1, 2};
        const IfdSet set{{sub}, {asciiEntry(305, "one")}, {asciiEntry(305, "two")}};
        const QByteArray bytes = QByteArray(8, '\0') + writeIfd(set, 8);
        const Directory ifd0 = readDirectory(bytes, 8);
        const quint32 first = u32(ifd0[330].value, 0), second = u32(ifd0[330].value, 1);
        QCOMPARE(readDirectory(bytes, first)[305].value, QByteArray("one\0", 4));
        QCOMPARE(readDirectory(bytes, second)[305].value, QByteArray("two\0", 4));
    }

    void exposureAndIso_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<quint32>("num");
        QTest::addColumn<quint32>("den");
        QTest::newRow("1/250") << 1.0 / 250 << 1u << 250u;
        QTest::newRow("0.3 s") << 0.3 << 1u << 3u;
        QTest::newRow("1 s") << 1.0 << 10u << 10u;
        QTest::newRow("2.5 s") << 2.5 << 25u << 10u;
    }
    void exposureAndIso()
    {
        QFETCH(double, seconds);
        QFETCH(quint32, num);
        QFETCH(quint32, den);
        ExifInfo info;
        info.exposureTime = seconds;
        info.iso = 102400;
        const ExifIfds dirs = exifIfd(info, 10, 10, false);
        const auto find = [&](quint16 tag) {
            for (const auto &e : dirs.exif)
                if (e.tag == tag)
                    return e;
            return IfdEntry();
        };
        QCOMPARE(find(33434).value, rationalBytes(num, den));
        QCOMPARE(find(34855).value, shortBytes({65535}));
        info.iso = 0;
        QCOMPARE(exifIfd(info, 10, 10, false).exif.size(), dirs.exif.size() - 1);
    }

    void descriptionSoftwareAndTime()
    {
        ExifInfo info;
        info.description = QString::fromLatin1("  \0 \0 ", 6);
        info.userComment = "kept comment";
        const QByteArray bytes = tiffContainer(info, 4, 3, true, false);
        const Directory ifd0 = readDirectory(bytes, 8);
        QCOMPARE(ifd0[270].value, QByteArray("kept comment\0", 13));
        QCOMPARE(ifd0[305].value, QByteArray("Halvex\0", 7));
        QVERIFY(!ifd0.contains(306));
        const Directory exif = readDirectory(bytes, ifd0[34665].valueField);
        QVERIFY(!exif.contains(36867) && !exif.contains(36868));
        QCOMPARE(exif[37510].value, QByteArray("ASCII\0\0\0kept comment", 20));
        QCOMPARE(exif[40961].value, shortBytes({1}));

        info.captureTime = 1700000000; // 2023-11-14 22:13:20 UTC, 23:13:20 in Berlin
        const Directory withTime = readDirectory(tiffContainer(info, 4, 3, true, false), 8);
        QCOMPARE(withTime[306].value, QByteArray("2023:11:14 23:13:20\0", 20));
    }

    void gpsDirectory_data()
    {
        QTest::addColumn<quint8>("hasGps");
        QTest::addColumn<char>("status");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("altitude");
        QTest::addColumn<int>("gpsTags"); // 0: no GPS directory
        QTest::newRow("present") << quint8(1) << 'A' << 52.0 << -12.5 << 7;
        QTest::newRow("no altitude") << quint8(1) << 'A' << 52.0 << 0.0 << 5;
        QTest::newRow("void status") << quint8(1) << 'V' << 52.0 << 3.0 << 0;
        QTest::newRow("all zero") << quint8(1) << 'A' << 0.0 << 3.0 << 0;
        QTest::newRow("no flag") << quint8(0) << 'A' << 52.0 << 3.0 << 0;
    }
    void gpsDirectory()
    {
        QFETCH(quint8, hasGps);
        QFETCH(char, status);
        QFETCH(double, latitude);
        QFETCH(double, altitude);
        QFETCH(int, gpsTags);
        ExifInfo info;
        info.hasGps = hasGps;
        info.gpsStatus = status;
        info.latitude[0] = latitude;
        info.latitude[2] = latitude == 0 ? 0 : 12.34567;
        info.latitudeRef = 'S';
        info.altitude = altitude;
        info.altitudeRef = 1;
        const QByteArray bytes = tiffContainer(info, 4, 3, false, false);
        const Directory ifd0 = readDirectory(bytes, 8);
        QCOMPARE(ifd0.contains(34853), gpsTags > 0);
        if (!gpsTags)
            return;
        const Directory gps = readDirectory(bytes, ifd0[34853].valueField);
        QCOMPARE(gps.size(), gpsTags);
        QCOMPARE(gps[0].value, QByteArray("\x02\x03\x00\x00", 4));
        QCOMPARE(gps[1].value, QByteArray("S\0", 2));
        QCOMPARE(gps[2].value, rationalBytes(52, 1) + rationalBytes(0, 1) + rationalBytes(123457, 10000));
        QCOMPARE(gps[3].value, QByteArray("E\0", 2));
        if (gpsTags == 7) {
            QCOMPARE(gps[5].value, QByteArray(1, 1));
            QCOMPARE(gps[6].value, rationalBytes(1250, 100));
        }
    }

    void containerForJpegAndPng()
    {
        ExifInfo info = fullInfo();
        info.dpi = 300;
        const QByteArray jpeg = tiffContainer(info, 640, 480, true, true);
        QVERIFY(jpeg.startsWith(QByteArray("II\x2A\x00\x08\x00\x00\x00", 8)));
        QCOMPARE(jpeg.size() % 2, 0);
        const Directory ifd0 = readDirectory(jpeg, 8);
        QCOMPARE(ifd0[282].value, rationalBytes(300, 1));
        QCOMPARE(ifd0[283].value, rationalBytes(300, 1));
        QCOMPARE(ifd0[296].value, shortBytes({2}));
        QCOMPARE(ifd0[531].value, shortBytes({1}));
        const Directory exif = readDirectory(jpeg, ifd0[34665].valueField);
        QCOMPARE(exif[37121].value, QByteArray("\x01\x02\x03\x00", 4));
        QCOMPARE(u32(exif[40962].value), 640u);
        QCOMPARE(u32(exif[40963].value), 480u);
        QCOMPARE(exif[33437].value, rationalBytes(56, 10));
        QCOMPARE(u16(exif[41989].value), 75);
        QCOMPARE(exif[42036].value, QByteArray("50 mm f/1.8\0", 12));

        info.dpi = 0;
        const QByteArray png = tiffContainer(info, 640, 480, true, false);
        const Directory pngIfd0 = readDirectory(png, 8);
        QVERIFY(!pngIfd0.contains(282) && !pngIfd0.contains(296) && !pngIfd0.contains(531));
        // A JPEG always states its resolution: Exif requires it.
        const Directory jpegIfd0 = readDirectory(tiffContainer(info, 640, 480, true, true), 8);
        QCOMPARE(jpegIfd0[282].value, rationalBytes(72, 1));
        QCOMPARE(jpegIfd0[283].value, rationalBytes(72, 1));
        QCOMPARE(jpegIfd0[296].value, shortBytes({2}));
        // Without GPS the Exif directory follows IFD0's block directly.
        const QByteArray ifd0Block = writeIfd(
            {exifIfd(info, 640, 480, true).ifd0 + IfdDirectory{ifdEntry(34665, tifftype::Long, 1, {})}}, 8);
        QCOMPARE(pngIfd0[34665].valueField, quint32(8 + ifd0Block.size()));
        QVERIFY(!readDirectory(png, pngIfd0[34665].valueField).contains(37121));
    }
};

QTEST_GUILESS_MAIN(TestTiffExif)
#include "tst_tiffexif.moc"
