// Hostile DNG headers: sizes that would ask for gigabytes are refused with a
// reason before anything is allocated, and tag values beyond the picture or
// beyond int's range are held at the picture's edges. Each fixture is a tiny
// TIFF written here, byte by byte.

#include "raw/AllocationProbe.h"
#include "raw/DngWriter.h"
#include "raw/RawFixtures.h"
#include "raw/RawRoads.h"
#include "raw/dng/DngImage.h"
#include "tiff/TiffFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cfloat>

namespace {

// No header read here may ask for more than this.
constexpr size_t kAllocationLimit = size_t(256) << 20;

// A little-endian TIFF with one directory (IFD0); values longer than four
// bytes follow the directory, then the image data.
struct TinyTiff {
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        QByteArray value;
    };
    std::vector<Entry> entries;
    std::vector<QByteArray> parts; // strips or tiles, in order

    template <class T> static QByteArray raw(const std::vector<T> &values)
    {
        return QByteArray(reinterpret_cast<const char *>(values.data()),
                          qsizetype(values.size() * sizeof(T)));
    }
    TinyTiff &shorts(uint16_t tag, std::vector<uint16_t> v)
    {
        entries.push_back({tag, 3, uint32_t(v.size()), raw(v)});
        return *this;
    }
    TinyTiff &longs(uint16_t tag, std::vector<uint32_t> v)
    {
        entries.push_back({tag, 4, uint32_t(v.size()), raw(v)});
        return *this;
    }
    TinyTiff &srationals(uint16_t tag, std::vector<int32_t> numeratorsAndDenominators)
    {
        entries.push_back(
            {tag, 10, uint32_t(numeratorsAndDenominators.size() / 2), raw(numeratorsAndDenominators)});
        return *this;
    }
    TinyTiff &doubles(uint16_t tag, std::vector<double> v)
    {
        entries.push_back({tag, 12, uint32_t(v.size()), raw(v)});
        return *this;
    }
    TinyTiff &text(uint16_t tag, const QByteArray &s)
    {
        entries.push_back({tag, 2, uint32_t(s.size() + 1), s + '\0'});
        return *this;
    }
    // A raw image directory: NewSubFileType 0, a 2 x 2 colour filter.
    static TinyTiff mosaic(uint32_t width, uint32_t height)
    {
        TinyTiff t;
        t.longs(254, {0}).longs(256, {width}).longs(257, {height}).shorts(258, {16}).shorts(262, {32803});
        t.shorts(33421, {2, 2}).entries.push_back({33422, 1, 4, QByteArray("\0\1\1\2", 4)});
        return t;
    }
    // Strip or tile tables pointing at the pieces' bytes, which follow everything else.
    TinyTiff &pieces(bool tiles, std::vector<QByteArray> bytes)
    {
        parts = std::move(bytes);
        std::vector<uint32_t> counts;
        for (const QByteArray &part : parts)
            counts.push_back(uint32_t(part.size()));
        longs(tiles ? 324 : 273, std::vector<uint32_t>(parts.size())); // set in bytes()
        longs(tiles ? 325 : 279, counts);
        return *this;
    }

    QByteArray bytes() const
    {
        std::vector<Entry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        const uint32_t directoryEnd = 8 + 2 + uint32_t(sorted.size()) * 12 + 4;
        QByteArray head("II*\0\x08\0\0\0", 8), tail;
        const uint16_t n = uint16_t(sorted.size());
        head.append(reinterpret_cast<const char *>(&n), 2);
        uint32_t dataAt = directoryEnd;
        for (const Entry &e : sorted)
            if (e.value.size() > 4)
                dataAt += uint32_t(e.value.size());
        std::vector<uint32_t> offsets;
        QByteArray data;
        for (const QByteArray &part : parts) {
            offsets.push_back(dataAt + uint32_t(data.size()));
            data.append(part);
        }
        for (Entry e : sorted) {
            if (e.tag == 273 || e.tag == 324)
                e.value = raw(offsets);
            head.append(reinterpret_cast<const char *>(&e.tag), 2);
            head.append(reinterpret_cast<const char *>(&e.type), 2);
            head.append(reinterpret_cast<const char *>(&e.count), 4);
            if (e.value.size() <= 4) {
                head.append(e.value.leftJustified(4, '\0'));
            } else {
                const uint32_t at = directoryEnd + uint32_t(tail.size());
                head.append(reinterpret_cast<const char *>(&at), 4);
                tail.append(e.value);
            }
        }
        head.append(QByteArray(4, '\0'));
        return head + tail + data;
    }
};

std::vector<uint8_t> vectorOf(const QByteArray &b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

} // namespace

class DngLimitsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void unboundedSizesAreRefused_data();
    void unboundedSizesAreRefused();
    void tagValuesBeyondThePicture_data();
    void tagValuesBeyondThePicture();
    void levelsAndShotDataBeyondFloatAndInt();
    void unknownTypesReadNoFurtherThanTheFile_data();
    void unknownTypesReadNoFurtherThanTheFile();
    void opcodeAreasBeyondThePlanes();
    void deflateRawspeedWouldEndTheProcessOn();
};

void DngLimitsTest::unboundedSizesAreRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("layout"); // refused by its sizes alone, before any data is read
    const QByteArray payload("\x78\x9c\x03\x00\x00\x00\x00\x01\xde\xad\x00", 11);

    // 181 bytes asking for 65536 x 65536 tiles of four 16-bit samples: 32 GiB.
    TinyTiff huge = TinyTiff::mosaic(1, 1);
    huge.shorts(259, {8}).shorts(277, {4}).longs(322, {65536}).longs(323, {65536}).pieces(true, {payload});
    QTest::newRow("32 GiB tiles in 181 bytes") << huge.bytes() << "a tile larger than its image" << true;

    TinyTiff jxl = TinyTiff::mosaic(1, 1);
    jxl.shorts(259, {52546}).longs(322, {1u << 30}).longs(323, {1u << 30}).pieces(true, {payload});
    QTest::newRow("JPEG XL tile of 2^60 pixels") << jxl.bytes() << "a tile larger than its image" << true;

    // Products of 32-bit sizes that wrap a 64-bit count when multiplied by the sample size.
    TinyTiff wide = TinyTiff::mosaic(0xffffffffu, 0xffffffffu);
    wide.shorts(259, {8}).pieces(false, {payload});
    QTest::newRow("4G x 4G strip") << wide.bytes() << "an image larger than its file can hold" << true;

    TinyTiff plain = TinyTiff::mosaic(4096, 4096);
    plain.shorts(259, {1}).longs(278, {4096}).pieces(false, {payload});
    QTest::newRow("16 megapixels in 200 bytes")
        << plain.bytes() << "an image larger than its file can hold" << true;

    // 512 KiB that deflate could hold in the file's 700 bytes, but not in its first strip's 11.
    TinyTiff deflate = TinyTiff::mosaic(512, 512);
    deflate.shorts(259, {8}).longs(278, {256}).pieces(false, {payload, QByteArray(600, 'x')});
    QTest::newRow("deflate beyond its ratio")
        << deflate.bytes() << "deflate data too short for its tile" << false;
    TinyTiff inflated = TinyTiff::mosaic(512, 512);
    inflated.shorts(259, {8}).pieces(false, {payload});
    QTest::newRow("deflate beyond its ratio in the whole file")
        << inflated.bytes() << "an image larger than its file can hold" << true;

    TinyTiff skinny = TinyTiff::mosaic(1, 600000);
    skinny.shorts(259, {52546}).longs(322, {256}).longs(323, {600000}).pieces(true, {QByteArray(150, 'x')});
    QTest::newRow("tiles far beyond a skinny picture")
        << skinny.bytes() << "a tile larger than its image" << true;
}

// The reader refuses with its own reason, asks for no big block on the way,
// and the LibRaw road passes the reason on after the path.
void DngLimitsTest::unboundedSizesAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QFETCH(bool, layout);
    QVERIFY(file.size() < 1000);
    const std::vector<uint8_t> bytes = vectorOf(file);
    const tiff::TiffFile tiff(bytes);
    QVERIFY(tiff.valid() && tiff::rawDirectory(tiff));

    QString error;
    std::string extents;
    size_t largest = 0;
    {
        const allocationprobe::Limit limit(kAllocationLimit);
        try {
            readDngImage(tiff, bytes);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        extents = checkDngExtents(tiff);
        largest = allocationprobe::largest;
    }
    QCOMPARE(error, reason);
    QCOMPARE(extents, layout ? reason.toStdString() : std::string());
    QVERIFY2(largest <= (size_t(1) << 20), qPrintable(QString::number(largest)));

    const QString path = m_dir.filePath(QString("hostile-%1.dng").arg(QTest::currentDataTag()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();
    try {
        const allocationprobe::Limit limit(kAllocationLimit);
        readWithLibRaw(path.toStdString());
        error.clear();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.startsWith(path + ": "), qPrintable(error));
}

void DngLimitsTest::tagValuesBeyondThePicture_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("crop");
    auto frame = [] { return TinyTiff::mosaic(40, 30); };

    QTest::newRow("active area beyond int")
        << frame().longs(50829, {0, 0, 0xffffffffu, 0xffffffffu}).bytes() << QList<int>{0, 0, 40, 30};
    QTest::newRow("right - left beyond int")
        << frame()
               .srationals(50829, {-2147483647 - 1, 1, -2147483647 - 1, 1, 2147483647, 1, 2147483647, 1})
               .bytes()
        << QList<int>{0, 0, 40, 30};
    QTest::newRow("active area of NaN and infinity")
        << frame().doubles(50829, {qQNaN(), 2, qInf(), -qInf()}).bytes() << QList<int>{2, 0, 0, 30};
    QTest::newRow("crop of 1e300 inside an active area") << frame()
                                                                .longs(50829, {2, 4, 28, 36})
                                                                .doubles(50719, {1e300, -1e300})
                                                                .doubles(50720, {1e300, 1e300})
                                                                .bytes()
                                                         << QList<int>{36, 2, 0, 26};
    QTest::newRow("ordinary crop")
        << frame().longs(50829, {2, 4, 28, 36}).doubles(50719, {1, 2}).doubles(50720, {30, 20}).bytes()
        << QList<int>{5, 4, 30, 20};
    QTest::newRow("frame beyond int32")
        << TinyTiff::mosaic(0x80000000u, 30).bytes() << QList<int>{0, 0, 0, 30};
}

// Found by fuzzing: these values were converted to int out of range, and
// right - left overflowed.
void DngLimitsTest::tagValuesBeyondThePicture()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, crop);
    const std::vector<uint8_t> bytes = vectorOf(file);
    const tiff::TiffFile tiff(bytes);
    RawMosaic m;
    fillFromDngTags(tiff, m);
    QCOMPARE((QList<int>{m.crop[0], m.crop[1], m.crop[2], m.crop[3]}), crop);
}

// Levels and shot data past float's and int's ranges, and a date whose year
// would overflow, stay finite and in range.
void DngLimitsTest::levelsAndShotDataBeyondFloatAndInt()
{
    TinyTiff t = TinyTiff::mosaic(40, 30);
    t.doubles(50714, {1e300}).doubles(50717, {-1e300}).doubles(50730, {1e40});
    t.doubles(33434, {1e300}).doubles(41989, {1e30}).doubles(37386, {2.0});
    t.doubles(50728, {1e-300, 1.0, 1e300});
    t.doubles(50721, {1e300, 0, 0, 0, 1, 0, 0, 0, -1e300});
    t.text(36867, "-2147483648:01:01 00:00:00");
    const std::vector<uint8_t> bytes = vectorOf(t.bytes());
    const tiff::TiffFile tiff(bytes);
    RawMosaic m;
    fillFromDngTags(tiff, m);
    QCOMPARE(m.black[1][1], FLT_MAX);
    QCOMPARE(m.white, -FLT_MAX);
    QCOMPARE(m.baselineExposure, FLT_MAX);
    QCOMPARE(m.shutter, FLT_MAX);
    QCOMPARE(m.focal35, INT32_MAX);
    // A neutral and a matrix of such values are damaged: the neutral reads
    // as none, and the matrix is left out.
    QCOMPARE(m.asShotNeutral[2], 0.0f);
    QVERIFY(dngAsShotNeutralDamaged(tiff));
    QCOMPARE(m.cameraMatrix, identityMatrix());
    QVERIFY(dngColourMatrixDamaged(tiff));
    QCOMPARE(m.timestamp, int64_t(0));
}

void DngLimitsTest::unknownTypesReadNoFurtherThanTheFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint32_t>("count");
    QTest::addColumn<QByteArray>("make");
    // A size of 0 for an unknown type would put a gigabyte "inside" the file.
    QTest::newRow("type 0, a gigabyte") << 0 << (1u << 30) << QByteArray();
    QTest::newRow("type 99, a gigabyte") << 99 << (1u << 30) << QByteArray();
    QTest::newRow("type 99, inline") << 99 << 3u << QByteArray("Lei");
}

// Unknown types count a byte per element: their bytes are bounded by the file
// like any other's.
void DngLimitsTest::unknownTypesReadNoFurtherThanTheFile()
{
    QFETCH(int, type);
    QFETCH(uint32_t, count);
    QFETCH(QByteArray, make);
    TinyTiff t = TinyTiff::mosaic(40, 30);
    t.entries.push_back({271, uint16_t(type), count, QByteArray("Leic")});
    const std::vector<uint8_t> bytes = vectorOf(t.bytes());
    const tiff::TiffFile tiff(bytes);
    QVERIFY(tiff::rawDirectory(tiff));
    QCOMPARE(QByteArray::fromStdString(tiff.text(*tiff::rawDirectory(tiff), 271)), make);
}

// Found by fuzzing: a first plane and plane count whose sum lies below int's
// range wrapped to a huge plane count, and the maps wrote far past the picture.
void DngLimitsTest::opcodeAreasBeyondThePlanes()
{
    const int low = -1212696649;
    OpcodeListBuilder ops;
    ops.mapPolynomial({0, 0, 8, 183, low, low, low, low}, {0.5});
    ops.mapTable({0, 0, 8, 12, 2, 0x7fffffff, 1, 1}, {0, 65535}); // blue only: planes past 3 end at 3
    TinyTiff t = TinyTiff::mosaic(12, 8);
    const QByteArray list = ops.bytes();
    t.entries.push_back({51009, 7, uint32_t(list.size()), list});
    const std::vector<uint8_t> bytes = vectorOf(t.bytes());
    const tiff::TiffFile tiff(bytes);
    std::vector<float> linear(12 * 8 * 3, 0.25f);
    applyOpcodeList2(tiff, linear, 12, 8);
    for (size_t i = 0; i < linear.size(); ++i)
        QCOMPARE(linear[i], 0.25f);
}

// Found by fuzzing: rawspeed builds its deflate decompressor where an error
// cannot be thrown, so a predictor it does not take ends the process. Such
// files must be refused before rawspeed sees them, whatever their photometric
// interpretation.
void DngLimitsTest::deflateRawspeedWouldEndTheProcessOn()
{
    TinyTiff t;
    t.longs(254, {0}).longs(256, {12}).longs(257, {8}).shorts(258, {32, 32, 32}).shorts(277, {3});
    t.shorts(259, {8}).shorts(262, {34816}).shorts(339, {3, 3, 3});
    t.entries.push_back({50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)});
    t.text(271, "Halvex Labs").text(272, "Testcam 1");
    t.pieces(false, {QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)});
    const QString path = m_dir.filePath("deflate-unknown-photometric.dng");
    QFile out(path);
    const QByteArray file = t.bytes();
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();
    QString error;
    try {
        readWithRawSpeed(path.toStdString(), fixtures::writeCameraDatabase(m_dir.path()).toStdString());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, path + ": deflate data with a predictor RawSpeed does not take");
}

QTEST_GUILESS_MAIN(DngLimitsTest)
#include "tst_dnglimits.moc"
