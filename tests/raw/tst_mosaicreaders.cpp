// Both RAW-decoding roads and our own DNG reading, on fixtures whose contents
// are known, and on damaged files.

#include "RealSamples.h"
#include "document/StreamCapture.h"
#include "ops/lens/LensDatabase.h"
#include "platform/Jobs.h"
#include "raw/DngWriter.h"
#include "raw/LoadAhead.h"
#include "raw/MosaicCache.h"
#include "raw/RawFixtures.h"
#include "raw/RawRoads.h"
#include "raw/rawspeed/RawSpeedDecoder.h"
#include "tiff/TiffFile.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QTest>

#include <filesystem>
#include <thread>

using namespace fixtures;

class TestMosaicReaders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cameras;

    std::string write(const DngFixture &f, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!f.write(path))
            qFatal("cannot write %s", qPrintable(path));
        return path.toStdString();
    }

    std::string writeBytes(const QByteArray &bytes, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path.toStdString();
    }

    RawMosaic read(const std::string &path, const QString &road)
    {
        return road == "rawspeed" ? readWithRawSpeed(path, m_cameras.toStdString()) : readWithLibRaw(path);
    }

    static QString errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // A ramp that makes every photosite's value distinct enough to catch misplaced rows.
    static Scene ramp()
    {
        return [](int x, int y) {
            const double v = 0.05 + 0.9 * double(x + 3 * y) / 600.0;
            return std::array<double, 3>{v, v * 0.9, v * 0.8};
        };
    }

private slots:
    // Databases loaded ahead serve the reads that follow at once; a camera
    // database that cannot be read is reported by the decode that needs it,
    // in the words it has without the load ahead, and by nothing else.
    void databasesLoadedAhead()
    {
        const QString lenses = m_dir.filePath("lenses-ahead");
        QVERIFY(QDir().mkpath(lenses));
        writeBytes("<?xml version=\"1.0\"?>\n<lensdatabase version=\"1\"><lens><maker>M</maker>"
                   "<model>M 50mm f/2</model><mount>A</mount></lens></lensdatabase>\n",
                   "lenses-ahead/a.xml");
        loadDecodeDatabasesAhead({}, lenses.toStdString());
        const lens::LensDatabase &database = lens::LensDatabase::load(lenses.toStdString());
        QCOMPARE(database.lenses.size(), size_t(1));
        QCOMPARE(database.lenses[0].models.front(), std::string("M 50mm f/2"));

        const std::string path = write(camera(DngFixture::bayer(64, 48, "RGGB"), ramp()), "ahead.dng");
        const RawMosaic plain = read(path, "rawspeed");
        const QString copy = m_dir.filePath("cameras-ahead.xml");
        QVERIFY(QFile::copy(m_cameras, copy));
        loadDecodeDatabasesAhead(copy.toStdString(), {});
        const RawMosaic ahead = readWithRawSpeed(path, copy.toStdString());
        QVERIFY(ahead.samples == plain.samples);
        QCOMPARE(ahead.white, plain.white);

        for (const QByteArray &broken : {QByteArray("<Cameras><Camera make="), QByteArray()}) {
            const std::string database = writeBytes(broken, "broken-cameras.xml");
            const QString words = errorOf([&] { readWithRawSpeed(path, database); });
            QVERIFY2(words.startsWith(QString::fromStdString(path) + ": RawSpeed: "), qPrintable(words));
            loadDecodeDatabasesAhead(database, {});
            QVERIFY(jobs::waitForAll(10000));
            QCOMPARE(errorOf([&] { readWithRawSpeed(path, database); }), words);
        }
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cameras = writeCameraDatabase(m_dir.path());
    }

    void bayerOnBothRoads_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("order");
        for (const char *road : {"rawspeed", "libraw"})
            for (const char *order : {"RGGB", "BGGR", "GRBG", "GBRG"})
                QTest::addRow("%s %s", road, order) << road << order;
    }

    // Samples, pattern (relative to the frame's origin even when the crop starts
    // at an odd column), levels, matrix and as-shot white come through unchanged.
    void bayerOnBothRoads()
    {
        QFETCH(QString, road);
        QFETCH(QString, order);
        DngFixture f = camera(DngFixture::bayer(64, 48, order.toLatin1().constData()), ramp());
        f.black = {500, 510, 520, 530};
        f.defaultCrop = std::array<int, 4>{1, 2, 60, 44};
        f.orientation = 6;
        const std::string path = write(f, "bayer-" + road + order + ".dng");
        const RawMosaic m = read(path, road);
        QCOMPARE(QString::fromStdString(m.decoder), road);
        QCOMPARE(m.width, 64);
        QCOMPARE(m.height, 48);
        QCOMPARE(m.samples, f.samples);
        QVERIFY(m.linear.empty());
        QCOMPARE(m.patternSize, 2);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m.pattern[i / 2][i % 2], f.cfa[size_t(i / 2)][size_t(i % 2)]);
        QCOMPARE(m.black[0][0], 500.0f);
        QCOMPARE(m.black[0][1], 510.0f);
        QCOMPARE(m.black[1][0], 520.0f);
        QCOMPARE(m.black[1][1], 530.0f);
        QCOMPARE(m.white, float(fixturecamera::kWhite));
        QCOMPARE(m.crop[0], 1);
        QCOMPARE(m.crop[1], 2);
        QCOMPARE(m.crop[2], 60);
        QCOMPARE(m.crop[3], 44);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                QVERIFY(std::fabs(at(m.cameraMatrix, r, c) - fixturecamera::kColorMatrix[size_t(r * 3 + c)]) <
                        1e-5);
        const auto n = d65Neutral();
        QVERIFY(std::fabs(m.asShotNeutral[0] - n[0]) < 1e-4);
        QCOMPARE(m.asShotNeutral[1], 1.0f);
        QVERIFY(std::fabs(m.asShotNeutral[2] - n[2]) < 1e-4);
        QCOMPARE(m.orientation, 6);
        QCOMPARE(QString::fromStdString(m.make), QString("Halvex Labs"));
        QCOMPARE(m.aperture, 4.0f);
        QCOMPARE(m.iso, 200.0f);
        QCOMPARE(QString::fromStdString(m.lens), QString("Fixture Lens 35mm")); // trailing blanks go
    }

    void xtransOnBothRoads_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("rawspeed") << "rawspeed";
        QTest::newRow("libraw") << "libraw";
    }

    // The 6 x 6 pattern is taken without shifting by the crop.
    void xtransOnBothRoads()
    {
        QFETCH(QString, road);
        DngFixture f = camera(DngFixture::xtrans(72, 60), ramp());
        f.defaultCrop = std::array<int, 4>{3, 1, 66, 58};
        const RawMosaic m = read(write(f, "xtrans-" + road + ".dng"), road);
        QCOMPARE(m.patternSize, 6);
        QCOMPARE(m.samples, f.samples);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                QCOMPARE(m.pattern[r][c], f.cfa[size_t(r)][size_t(c)]);
    }

    void ownDngReading_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("bits");
        QTest::newRow("JPEG XL, one tile, 16-bit") << int(DngFixture::Compression::JpegXl) << 0 << 16;
        QTest::newRow("JPEG XL, ragged 2x2 tiles, 12-bit")
            << int(DngFixture::Compression::JpegXl) << 48 << 12;
        QTest::newRow("deflate, one strip") << int(DngFixture::Compression::Deflate) << 0 << 16;
        QTest::newRow("deflate, ragged tiles") << int(DngFixture::Compression::Deflate) << 48 << 16;
    }

    // Mosaics LibRaw 0.20 cannot read come back bit for bit through our own
    // reading, on the LibRaw road.
    void ownDngReading()
    {
        QFETCH(int, compression);
        QFETCH(int, tile);
        QFETCH(int, bits);
        const int white = (1 << bits) - 1;
        DngFixture f = camera(DngFixture::bayer(80, 60, "RGGB"), ramp(), 64, white);
        f.compression = DngFixture::Compression(compression);
        f.bitsPerSample = bits;
        f.tileWidth = f.tileHeight = tile;
        const std::string path = write(f, QString("own-%1-%2-%3.dng").arg(compression).arg(tile).arg(bits));
        const RawMosaic m = readWithLibRaw(path);
        QCOMPARE(QString::fromStdString(m.decoder), QString("libraw"));
        QCOMPARE(m.samples, f.samples);
        QCOMPARE(m.white, float(white));
        QCOMPARE(m.black[1][1], 64.0f);
        QCOMPARE(m.pattern[0][0], 0);
        QCOMPARE(m.pattern[1][1], 2);
        // The dispatcher falls back to LibRaw when rawspeed refuses.
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        QCOMPARE(readMosaic(path, options).samples, f.samples);
    }

    void linearFiles_data()
    {
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<int>("compression");
        QTest::newRow("16-bit, uncompressed") << false << int(DngFixture::Compression::None);
        QTest::newRow("float, uncompressed") << true << int(DngFixture::Compression::None);
        QTest::newRow("float, deflate") << true << int(DngFixture::Compression::Deflate);
        QTest::newRow("float, JPEG XL") << true << int(DngFixture::Compression::JpegXl);
        QTest::newRow("16-bit, JPEG XL") << false << int(DngFixture::Compression::JpegXl);
    }

    // Three-colour files become normalised linear RGB with no samples.
    void linearFiles()
    {
        QFETCH(bool, isFloat);
        QFETCH(int, compression);
        DngFixture f = linear(40, 30, ramp(), isFloat);
        f.compression = DngFixture::Compression(compression);
        const RawMosaic m =
            readWithLibRaw(write(f, QString("linear-%1-%2.dng").arg(isFloat).arg(compression)));
        QVERIFY(m.samples.empty());
        QCOMPARE(m.linear.size(), size_t(40 * 30 * 3));
        const auto expect = ramp()(7, 5);
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(m.linear[(5 * 40 + 7) * 3 + size_t(c)] - expect[size_t(c)]) < 2e-5,
                     qPrintable(QString::number(m.linear[(5 * 40 + 7) * 3 + size_t(c)])));
        QCOMPARE(m.white, 1.0f);
        QCOMPARE(m.pattern[0][0], 6);
        QCOMPARE(m.black[0][0], 0.0f);
    }

    // Float data whose white level is 0 uses 1.0; a file without a colour
    // matrix gets the sRGB one; as-shot multipliers with a zero keep (1, 1, 1).
    void linearDefaults()
    {
        DngFixture f = linear(16, 12, grey(0.5), true);
        f.white = 0;
        f.colorMatrix.reset();
        f.asShotNeutral.reset();
        const RawMosaic m = readWithLibRaw(write(f, "linear-defaults.dng"));
        QVERIFY(std::fabs(m.linear[1] - 0.5f) < 1e-6);
        QVERIFY(std::fabs(at(m.cameraMatrix, 0, 0) - 3.2404542f) < 1e-6);
        QVERIFY(std::fabs(at(m.cameraMatrix, 2, 1) + 0.2040259f) < 1e-6);
        QCOMPARE(m.asShotNeutral[0], 1.0f);
        QCOMPARE(m.asShotNeutral[2], 1.0f);
    }

    // Float samples keep a range wider than their white within it by a
    // shift in BaselineExposure (an HDR merge's): it is part of their level,
    // taken into the values once.
    void floatSamplesTakeTheirBaselineExposure()
    {
        DngFixture f = linear(8, 4, grey(0.25), true);
        f.baselineExposure = 2.0;
        const RawMosaic lifted = readWithLibRaw(write(f, "float-baseline.dng"));
        QVERIFY(std::fabs(lifted.linear[1] - 1.0f) < 1e-6);
        QCOMPARE(lifted.baselineExposure, 0.0f);
    }

    // OpcodeList2: MapTable of one and of several entries, a MapPolynomial of
    // degree 20 of which only 9 coefficients count, and an unknown opcode skipped.
    void opcodeMaps()
    {
        DngFixture f = linear(8, 4, grey(0.5), true);
        for (float &v : f.floats)
            v = 0.5f;
        OpcodeListBuilder ops;
        ops.other(99, QByteArray(12, '\x7f'));              // a gain map or other: skipped
        ops.mapTable({0, 0, 1, 8, 0, 1, 1, 1}, {30000});    // row 0, red: constant
        ops.mapTable({1, 0, 2, 8, 1, 1, 1, 1}, {0, 65535}); // row 1, green: identity
        std::vector<double> poly(21, 1.0);                  // 1 + v + ... + v^20
        ops.mapPolynomial({2, 0, 3, 8, 2, 1, 1, 2}, poly);  // row 2, blue, every 2nd column
        f.opcodeList2 = ops.bytes();
        f.floats[(1 * 8 + 2) * 3 + 1] = qQNaN(); // a NaN reads as the samples above and below it
        const RawMosaic m = readWithLibRaw(write(f, "opcodes.dng"));
        auto v = [&](int y, int x, int c) { return m.linear[(size_t(y) * 8 + size_t(x)) * 3 + size_t(c)]; };
        QVERIFY(std::fabs(v(0, 3, 0) - 30000.0f / 65535.0f) < 1e-6);
        QCOMPARE(v(0, 3, 1), 0.5f);
        QVERIFY(std::fabs(v(1, 5, 1) - 0.5f) < 1e-6);
        QCOMPARE(v(1, 2, 1), 0.5f);
        double nine = 0.0;
        for (int k = 0; k < 9; ++k)
            nine += std::pow(0.5, k);
        QVERIFY(std::fabs(v(2, 0, 2) - nine) < 1e-5);
        QCOMPARE(v(2, 1, 2), 0.5f); // column pitch 2
        QCOMPARE(v(3, 0, 2), 0.5f);
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        DngFixture good = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.3));
        const QByteArray whole = good.bytes();
        const QString cutShort = QStringLiteral("the file ends before its picture does");
        QTest::newRow("cut in the image data") << whole.left(4000) << cutShort;
        QTest::newRow("header only") << whole.left(8) << cutShort;
        QTest::newRow("not a RAW at all") << QByteArray("hello, world\n") << "it is not a RAW picture";
        QTest::newRow("empty") << QByteArray() << "";

        DngFixture huge = good;
        huge.preview = false;
        QByteArray big = huge.bytes();
        // Width and height entries declared enormous in a tiny file.
        for (uint16_t tag : {uint16_t(256), uint16_t(257)}) {
            const QByteArray entry = QByteArray(reinterpret_cast<const char *>(&tag), 2) +
                                     QByteArray("\x04\x00\x01\x00\x00\x00", 6);
            const qsizetype at = big.indexOf(entry);
            if (at >= 0)
                big.replace(at + 8, 4, QByteArray("\xff\xff\x00\x00", 4));
        }
        QTest::newRow("huge declared size") << big << "";

        DngFixture tiles = good;
        tiles.compression = DngFixture::Compression::JpegXl;
        tiles.tileWidth = tiles.tileHeight = 32;
        QByteArray jxl = tiles.bytes();
        QTest::newRow("JPEG XL tiles cut short") << jxl.left(jxl.size() / 2) << cutShort;
        DngFixture deflated = good;
        deflated.compression = DngFixture::Compression::Deflate;
        QByteArray zip = deflated.bytes();
        QTest::newRow("deflate cut short") << zip.left(zip.size() * 2 / 3) << cutShort;

        // LibRaw's parser, left to these, reads far outside its buffers: our
        // own DNG reading takes deflate, so only the shot-data step opens them
        // with LibRaw.
        QByteArray far = zip;
        far.replace(4, 4, QByteArray("\x80\x04\x00\xff", 4)); // the first directory 4 GiB away
        QTest::newRow("first directory past the end") << far << cutShort;
        QByteArray pattern = zip;
        const QByteArray dimEntry("\x8d\x82\x03\x00\x02\x00\x00\x00", 8); // CFARepeatPatternDim, 2 shorts
        const qsizetype at = pattern.indexOf(dimEntry);
        QVERIFY(at > 0);
        pattern.replace(at + 4, 4, QByteArray("\x02\x31\x00\x00", 4)); // 12546 values, far outside
        QTest::newRow("pattern size outside the file")
            << pattern << "the color filter pattern tags are damaged";
    }

    // Damaged files end in an error that names the file, never a crash, a hang
    // or a huge allocation.
    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        static int n = 0;
        const std::string path = writeBytes(bytes, QString("damaged-%1.dng").arg(++n));
        for (const char *road : {"rawspeed", "libraw"}) {
            const QString error = errorOf([&] { read(path, road); });
            QVERIFY2(error.startsWith(QString::fromStdString(path) + ": "), qPrintable(error));
        }
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        const QString both = errorOf([&] { readMosaic(path, options); });
        QFETCH(QString, reason);
        if (bytes.isEmpty())
            QCOMPARE(both, QString::fromStdString(path) + ": the file is empty");
        else if (!reason.isEmpty())
            QCOMPARE(both, QString::fromStdString(path) + ": " + reason);
        else
            QVERIFY2(both.contains(": RawSpeed: ") || both.contains("; "), qPrintable(both));
    }

    // The real samples cut short at five places, and the files fuzzing found:
    // each is refused with a message on every road (under the sanitizers:
    // without a leak or a read outside a buffer).
    void cutSamplesAndFuzzFindings_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("length"); // -1: the whole file
        REQUIRE_REAL_SAMPLES();
        const QDir samples(realsamples::folder());
        const QDir findings(samples.filePath("../fuzz-regressions"));
        QVERIFY2(findings.exists(), qPrintable(findings.path()));
        for (const QString &name : samples.entryList({"*.dng", "*.nef", "*.gpr"}, QDir::Files)) {
            const qint64 size = QFileInfo(samples.filePath(name)).size();
            for (const qint64 length : {qint64(16), qint64(4096), qint64(65536), size / 2, size * 9 / 10})
                QTest::addRow("%s at %lld", qPrintable(name), length) << samples.filePath(name) << length;
        }
        for (const QString &name : findings.entryList(QDir::Files))
            QTest::addRow("%s", qPrintable(name)) << findings.filePath(name) << qint64(-1);
    }
    void cutSamplesAndFuzzFindings()
    {
        QFETCH(QString, source);
        QFETCH(qint64, length);
        QFile in(source);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = length < 0 ? in.readAll() : in.read(length);
        const std::string path = writeBytes(bytes, "cut-" + QFileInfo(source).fileName());
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        for (const char *decoder : {"", "rawspeed", "libraw"}) {
            options.decoder = decoder;
            const QString error = errorOf([&] { readMosaic(path, options); });
            QVERIFY2(error.startsWith(QString::fromStdString(path) + ": "),
                     qPrintable(decoder + (": " + error)));
            QVERIFY2(!error.contains(", line "), qPrintable(error)); // no C++ signatures
        }
    }

    // A RAW that is not TIFF-based: the fixed header of a phone's 8-bit raw
    // ("NOKIARAW", then at byte 300 the data offset, the data size, width and
    // height, little-endian) and one byte a photosite. Only LibRaw reads it.
    static QByteArray phoneRaw(int width, int height)
    {
        constexpr int dataOffset = 512;
        QByteArray bytes(dataOffset, '\0');
        bytes.replace(0, 8, "NOKIARAW");
        const auto put = [&](int at, uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                bytes[at + i] = char((value >> (8 * i)) & 0xff);
        };
        put(300, dataOffset, 4);
        put(304, uint32_t(width * height), 4);
        put(308, uint32_t(width), 2);
        put(310, uint32_t(height), 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes.append(char(20 + (3 * x + 5 * y) % 200));
        return bytes;
    }

    // Cut short anywhere, it is refused with a message on every road. Whole,
    // LibRaw reads all its data and only then refuses it: it holds no colour
    // matrix for a phone of that size, so a cut copy that read without a word
    // would show as that refusal instead.
    void cutRawThatIsNotTiff()
    {
        const int width = 64, height = 48;
        const QByteArray whole = phoneRaw(width, height);
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        options.decoder = "libraw";
        const std::string wholePath = writeBytes(whole, "phone.raw");
        QCOMPARE(errorOf([&] { readMosaic(wholePath, options); }),
                 QString::fromStdString(wholePath) + ": LibRaw does not know the camera (Nokia 64x48)");

        const qsizetype size = whole.size();
        for (const qsizetype length : {qsizetype(16), qsizetype(306), qsizetype(512), qsizetype(520),
                                       size / 2, size * 9 / 10, size - 1}) {
            const std::string path = writeBytes(whole.left(length), QString("phone-%1.raw").arg(length));
            for (const char *decoder : {"", "rawspeed", "libraw"}) {
                options.decoder = decoder;
                const QString error = errorOf([&] { readMosaic(path, options); });
                const QString where =
                    QStringLiteral("%1 bytes, road \"%2\": %3").arg(length).arg(decoder, error);
                QVERIFY2(error.startsWith(QString::fromStdString(path) + ": "), qPrintable(where));
                if (length > 512 && QByteArray(decoder) != "rawspeed")
                    QVERIFY2(error.endsWith("the file ends before its picture does"), qPrintable(where));
            }
        }
    }

    // A file neither road reads and that does not begin as any RAW does is
    // said to be no RAW picture, not a damaged one in the roads' words.
    void notARawPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("raw"); // begins as a RAW: the roads' own reasons
        QTest::newRow("text named .dng") << QByteArray("shopping list\nmilk\n") << "notes.dng" << false;
        QByteArray noise(3000, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise named .nef") << noise << "noise.nef" << false;
        QTest::newRow("TIFF head without a picture")
            << QByteArray("II*\0\x08\0\0\0", 8) + noise << "head.dng" << true;
    }
    void notARawPicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(bool, raw);
        const std::string path = writeBytes(bytes, name);
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        const QString error = errorOf([&] { readMosaic(path, options); });
        if (raw)
            QVERIFY2(error.startsWith(QString::fromStdString(path) + ": ") &&
                         !error.endsWith("it is not a RAW picture"),
                     qPrintable(error));
        else
            QCOMPARE(error, QString::fromStdString(path) + ": it is not a RAW picture");
    }

    // libjpeg's warnings on a lossy DNG's damaged tiles name the file: in a
    // batch they would not say which picture they concern.
    void lossyTileWarningsNameTheFile()
    {
        REQUIRE_REAL_SAMPLES();
        QFile in(realsamples::path("lg-h815-lossy-linear.dng"));
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(in.fileName()));
        QByteArray bytes = in.readAll();
        // One bit flipped at twenty places in the picture data, never next to
        // a marker: the tiles still decode, with libjpeg's warnings.
        const qsizetype n = bytes.size(), step = (n - n / 3) / 21;
        for (qsizetype k = 1; k <= 20; ++k) {
            const qsizetype p = n / 3 + k * step;
            const auto at = [&](qsizetype i) { return uchar(bytes[i]); };
            if (at(p) != 0xff && at(p - 1) != 0xff && (at(p) ^ 0x10) != 0xff)
                bytes[p] = char(at(p) ^ 0x10);
        }
        const std::string path = writeBytes(bytes, "lossy-warnings.dng");
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        // rawspeed refuses this float mosaic after its tiles are read; the
        // automatic road then reads it through LibRaw.
        for (const char *decoder : {"", "libraw"}) {
            options.decoder = decoder;
            StreamCapture err(2);
            const QString error = errorOf([&] { readMosaic(path, options); });
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const QStringList lines = QString::fromLocal8Bit(err.text()).split('\n', Qt::SkipEmptyParts);
            const QStringList warnings = lines.filter("Corrupt JPEG data");
            QVERIFY2(!warnings.isEmpty(), decoder);
            for (const QString &line : warnings)
                QVERIFY2(line.startsWith(QString::fromStdString(path) + ": Corrupt JPEG data"),
                         qPrintable(line));
        }
    }

    // A lossy DNG whose tile does not decode is refused before LibRaw's loader,
    // which would leak libjpeg's state on it.
    void damagedLossyTile()
    {
        REQUIRE_REAL_SAMPLES();
        QFile in(realsamples::path("lg-h815-lossy-linear.dng"));
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(in.fileName()));
        QByteArray bytes = in.readAll();
        const std::vector<uint8_t> view(bytes.begin(), bytes.end());
        const tiff::TiffFile tiff(view);
        const tiff::TiffFile::Directory *raw = tiff::rawDirectory(tiff);
        QVERIFY(raw);
        const std::vector<uint64_t> tiles = tiff.integers(*raw, 324);
        QVERIFY(!tiles.empty());
        bytes[qsizetype(tiles[0])] = 0; // no JPEG start marker
        const std::string path = writeBytes(bytes, "lossy-damaged.dng");
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        for (const char *decoder : {"", "rawspeed", "libraw"}) {
            options.decoder = decoder;
            QVERIFY2(errorOf([&] { readMosaic(path, options); })
                         .startsWith(QString::fromStdString(path) +
                                     ": a lossy JPEG tile of the picture is damaged ("),
                     decoder);
        }
    }

    // rawspeed's messages lose the signatures and lines of the functions that
    // threw, nested ones too.
    void plainRawSpeedMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("plain");
        QTest::newRow("one")
            << "virtual std::unique_ptr<rawspeed::RawDecoder> rawspeed::RawParser::getDecoder("
               "const rawspeed::CameraMetaData*), line 46: Unknown file format"
            << "Unknown file format";
        QTest::newRow("nested")
            << "rawspeed::TiffRootIFDOwner rawspeed::parseTiff(rawspeed::Buffer), line 90: Failed to parse "
               "TIFF: "
               "void rawspeed::TiffIFD::parseIFDEntry(rawspeed::NORangesSet<rawspeed::Buffer>*, "
               "rawspeed::ByteStream&), line 105: Buffer overflow"
            << "Failed to parse TIFF: Buffer overflow";
        QTest::newRow("plain already") << "Camera not supported"
                                       << "Camera not supported";
    }
    void plainRawSpeedMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, plain);
        QCOMPARE(QString::fromStdString(plainRawSpeedMessage(message.toStdString())), plain);
    }

    // A file that cannot be read at all is said in plain words on every road,
    // without either library's internal text.
    void unreadableFiles()
    {
        const QString missing = m_dir.filePath("missing.dng");
        const QString folder = m_dir.filePath("a-folder.dng");
        QVERIFY(QDir().mkpath(folder));
        const QString empty = QString::fromStdString(writeBytes(QByteArray(), "nothing.dng"));
        // Neither a pipe nor a socket nor a device is opened: each would block
        // the reader or never end.
        const QString pipe = m_dir.filePath("pipe.dng");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const QString socketPath = m_dir.filePath("socket.dng");
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketName = QFile::encodeName(socketPath);
        QVERIFY(size_t(socketName.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
        QVERIFY(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        const std::pair<QString, QString> cases[] = {
            {missing, ": the file does not exist or cannot be reached"},
            {folder, ": it is a folder, not a picture file"},
            {empty, ": the file is empty"},
            {pipe, ": it is a pipe, not a picture file"},
            {socketPath, ": it is a socket, not a picture file"},
            {"/dev/zero", ": it is a device, not a picture file"}};
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        for (const char *decoder : {"", "rawspeed", "libraw"}) {
            options.decoder = decoder;
            for (const auto &oneCase : cases) {
                const QString &path = oneCase.first;
                QCOMPARE(errorOf([&] { readMosaic(path.toStdString(), options); }), path + oneCase.second);
            }
        }
        // The roads on their own refuse them too.
        for (const QString &special : {pipe, socketPath, QStringLiteral("/dev/zero")})
            for (const char *road : {"rawspeed", "libraw"})
                QVERIFY(errorOf([&] { read(special.toStdString(), road); }).endsWith(", not a picture file"));
        ::close(socketFd);
    }

    // Bad JPEG XL tile tables give the reader's own reasons.
    void jpegXlTileErrors_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("byte count 0") << 0 << "a JPEG XL tile of no length";
        QTest::newRow("offset past the end") << 1 << "the file ends before its picture does";
        QTest::newRow("garbage payload") << 2 << "a JPEG XL tile that does not decode";
        QTest::newRow("tile count 0") << 3 << "a JPEG XL image with no tiles";
    }

    void jpegXlTileErrors()
    {
        QFETCH(int, damage);
        QFETCH(QString, reason);
        DngFixture f = camera(DngFixture::bayer(64, 64, "RGGB"), grey(0.3));
        f.compression = DngFixture::Compression::JpegXl;
        f.tileWidth = f.tileHeight = 32;
        f.preview = false;
        QByteArray bytes = f.bytes();
        // Find the tile tables: TileOffsets (324) and TileByteCounts (325) entries.
        auto entryAt = [&](uint16_t tag) {
            for (qsizetype i = 8; i + 12 <= bytes.size(); i += 2)
                if (uchar(bytes[i]) == (tag & 0xff) && uchar(bytes[i + 1]) == (tag >> 8) &&
                    bytes[i + 2] == 4 && bytes[i + 3] == 0 && bytes[i + 4] == 4)
                    return i;
            return qsizetype(-1);
        };
        const qsizetype offsets = entryAt(324), counts = entryAt(325);
        QVERIFY(offsets > 0 && counts > 0);
        auto valueOf = [&](qsizetype entry) {
            quint32 v;
            memcpy(&v, bytes.constData() + entry + 8, 4);
            return qsizetype(v);
        };
        if (damage == 0)
            bytes.replace(valueOf(counts), 4, QByteArray(4, '\0'));
        else if (damage == 1)
            bytes.replace(valueOf(offsets), 4, QByteArray("\x00\x00\x00\x10", 4));
        else if (damage == 2)
            bytes.replace(valueOf(offsets + 0), 0, QByteArray()),
                bytes.replace(qsizetype(valueOf(valueOf(offsets) - valueOf(offsets)) + 0), 0, QByteArray());
        else if (damage == 3)
            bytes.replace(offsets + 4, 4, QByteArray(4, '\0')),
                bytes.replace(counts + 4, 4, QByteArray(4, '\0'));
        if (damage == 2) {
            quint32 first;
            memcpy(&first, bytes.constData() + valueOf(offsets), 4);
            bytes.replace(qsizetype(first), 16, QByteArray(16, '\x55'));
        }
        const std::string path = writeBytes(bytes, QString("jxl-damage-%1.dng").arg(damage));
        const QString error = errorOf([&] { readWithLibRaw(path); });
        QVERIFY2(error.startsWith(QString::fromStdString(path) + ": "), qPrintable(error));
        if (damage != 3)
            QVERIFY2(error.endsWith(reason), qPrintable(error));
        else
            QVERIFY2(!error.isEmpty(), qPrintable(error));
    }

    // The dispatcher: one road only when named, both otherwise with the two
    // messages joined (or, for a file that is no RAW, that said plainly);
    // LibRaw's mosaic when rawspeed refuses.
    void dispatcher()
    {
        const std::string notRaw = writeBytes(QByteArray(100000, 'x'), "not-raw.dng");
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        options.decoder = "rawspeed";
        const QString rawspeedOnly = errorOf([&] { readMosaic(notRaw, options); });
        QVERIFY2(rawspeedOnly.startsWith(QString::fromStdString(notRaw) + ": RawSpeed: "),
                 qPrintable(rawspeedOnly));
        QVERIFY(!rawspeedOnly.contains("; "));
        options.decoder = "libraw";
        const QString librawOnly = errorOf([&] { readMosaic(notRaw, options); });
        QCOMPARE(librawOnly, QString::fromStdString(notRaw) + ": Unsupported file format or not RAW file");
        options.decoder = "";
        QCOMPARE(errorOf([&] { readMosaic(notRaw, options); }),
                 QString::fromStdString(notRaw) + ": it is not a RAW picture");
        // A file that begins as a RAW keeps both roads' reasons.
        const std::string tiffHead = writeBytes("MM\0*" + QByteArray(100000, 'x'), "tiff-head.dng");
        options.decoder = "rawspeed";
        const QString rawspeedHead = errorOf([&] { readMosaic(tiffHead, options); });
        options.decoder = "libraw";
        const QString librawHead = errorOf([&] { readMosaic(tiffHead, options); });
        options.decoder = "";
        QCOMPARE(errorOf([&] { readMosaic(tiffHead, options); }), rawspeedHead + "; " + librawHead);

        // A float linear DNG: rawspeed refuses it as not a 16-bit mosaic, LibRaw reads it.
        const std::string linearPath = write(linear(16, 12, grey(0.5), true), "dispatch-linear.dng");
        options.decoder = "rawspeed";
        QVERIFY(errorOf([&] { readMosaic(linearPath, options); }).contains("RawSpeed"));
        options.decoder = "automatic";
        QCOMPARE(QString::fromStdString(readMosaic(linearPath, options).decoder), QString("libraw"));

        // rawspeed ends the process on deflate data without a predictor it
        // takes: such files are refused before rawspeed sees them.
        DngFixture deflated = linear(16, 12, grey(0.5), true);
        deflated.compression = DngFixture::Compression::Deflate;
        const std::string deflatePath = write(deflated, "dispatch-deflate.dng");
        options.decoder = "rawspeed";
        QCOMPARE(errorOf([&] { readMosaic(deflatePath, options); }),
                 QString::fromStdString(deflatePath) +
                     ": deflate data with a predictor RawSpeed does not take");
        options.decoder = "";
        QCOMPARE(readMosaic(deflatePath, options).linear.size(), size_t(16 * 12 * 3));
    }

    // A Nikon High Efficiency file is named as such, without the path.
    void nikonHighEfficiency()
    {
        QByteArray he(4194304 + 100, '\0');
        he.replace(100, 5, "NIKON");
        he.replace(4194304 - 2, 4, QByteArray("\xFF\x10\xFF\x50", 4)); // across the 4 MiB boundary
        const std::string path = writeBytes(he, "he.nef");
        QVERIFY(isNikonHighEfficiency(path));
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        QCOMPARE(errorOf([&] { readMosaic(path, options); }),
                 QString::fromUtf8(
                     "it is a Nikon High Efficiency RAW (HE or HE\u2605), a format Halvex cannot read. "
                     "Set the camera to Lossless compressed RAW, or edit this one in Lightroom or NX "
                     "Studio."));
        QByteArray late(80 * 1024, '\0');
        late.replace(70 * 1024, 5, "NIKON");
        late.append(QByteArray("\xFF\x10\xFF\x50", 4));
        QVERIFY(!isNikonHighEfficiency(writeBytes(late, "late.nef")));
        QVERIFY(!isNikonHighEfficiency("/nonexistent/file.nef"));
    }

    // The cache reads a file once, hands out private copies, notices a touched
    // file and keeps at most two mosaics.
    void mosaicCache()
    {
        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        DngFixture f = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.3));
        const std::string a = write(f, "cache-a.dng");
        RawMosaic first = openMosaic(a, options);
        // Rewrite different content with the same size and time: the cache still answers.
        const auto time = std::filesystem::last_write_time(a);
        DngFixture g = camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.6));
        write(g, "cache-a.dng");
        std::filesystem::last_write_time(a, time);
        first.samples[0] = 1; // a private copy: changing it changes nothing cached
        QCOMPARE(openMosaic(a, options).samples, f.samples);
        // A new write time makes it read again.
        std::filesystem::last_write_time(a, time + std::chrono::seconds(5));
        QCOMPARE(openMosaic(a, options).samples, g.samples);
        // The shared record is the cached one itself, and stays whole for its
        // holder after a touched file is read again.
        const std::shared_ptr<const RawMosaic> shared = openSharedMosaic(a, options);
        QCOMPARE(openSharedMosaic(a, options).get(), shared.get());
        QCOMPARE(shared->samples, g.samples);
        write(f, "cache-a.dng");
        std::filesystem::last_write_time(a, time + std::chrono::seconds(6));
        QCOMPARE(openSharedMosaic(a, options)->samples, f.samples);
        QCOMPARE(shared->samples, g.samples);
        // Other options are another key: read again.
        write(f, "cache-a.dng");
        std::filesystem::last_write_time(a, time + std::chrono::seconds(5));
        options.decoder = "libraw";
        QCOMPARE(openMosaic(a, options).samples, f.samples);
        options.decoder = "";

        // Three files: the least recently used is evicted; preloading keeps the
        // picture in use the most recent.
        const std::string b = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.1)), "cache-b.dng");
        const std::string c = write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.2)), "cache-c.dng");
        openMosaic(a, options);
        openMosaic(b, options);
        preloadMosaic(c, options); // a is evicted, b stays the most recent
        write(g, "cache-b.dng");
        std::filesystem::last_write_time(b, std::filesystem::last_write_time(b)); // same key
        const auto bTime = std::filesystem::last_write_time(b);
        write(camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.1)), "cache-b.dng");
        std::filesystem::last_write_time(b, bTime);
        QCOMPARE(openMosaic(b, options).samples[0],
                 camera(DngFixture::bayer(64, 48, "RGGB"), grey(0.1)).samples[0]);
    }
};

QTEST_GUILESS_MAIN(TestMosaicReaders)
#include "tst_mosaicreaders.moc"
