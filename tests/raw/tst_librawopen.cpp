// The one opener of LibRaw: a file it reads comes back open, one it cannot
// read comes back null, and one it must not see is refused, with its path,
// before LibRaw reads a byte of it; the loader's checks only when the caller
// goes on to unpack.
#include "RealSamples.h"
#include "raw/DecodeOptions.h"
#include "raw/DngWriter.h"
#include "raw/MosaicCache.h"
#include "raw/RawRoads.h"
#include "raw/libraw/LibRawOpen.h"
#include "raw/libraw/LibRawThumbnail.h"
#include "raw/tiff/LibRawChecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

Q_DECLARE_METATYPE(realsamples::ByteChange)

class TestLibRawOpen : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    std::string write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return QFile::encodeName(path).toStdString();
    }

private slots:
    void opensWhatLibRawReads()
    {
        const std::string path = write("whole.dng", DngFixture::bayer(64, 48, "RGGB").bytes());
        const LibRawFile raw = openLibRaw(path, true);
        QVERIFY(raw);
        QCOMPARE(int(raw->imgdata.sizes.raw_width), 64);
        QCOMPARE(int(raw->imgdata.sizes.raw_height), 48);
        QCOMPARE(QString(raw->imgdata.idata.model), QString("Testcam 1"));
        QCOMPARE(raw->unpack(), int(LIBRAW_SUCCESS));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("unpacks");
        QTest::addColumn<QString>("outcome"); // "open", "null" or the reason thrown

        const QByteArray whole = DngFixture::bayer(64, 48, "RGGB").bytes();
        // The directories come last: a file cut short loses them.
        const QByteArray cut = whole.left(whole.size() - 64);
        // The picture's strip said to run a MiB past the end, its directories whole.
        QByteArray overlong = whole;
        const QByteArray stripCount("\x17\x01\x04\x00\x01\x00\x00\x00", 8);
        const qsizetype entry = overlong.indexOf(stripCount);
        QVERIFY(entry > 0);
        overlong.replace(entry + 8, 4, QByteArray("\0\0\x10\0", 4));
        QByteArray farDirectory("II*\0\0\0\1\0", 8);
        farDirectory += QByteArray(64, '\0');
        QTest::newRow("not a picture") << QByteArray("plain text, no RAW in it") << false << "null";
        QTest::newRow("directory past the end") << farDirectory << false << "damaged";
        QTest::newRow("cut short") << cut << false << QString(kEndsBeforeItsPicture);
        QTest::newRow("strip past the end, tags only") << overlong << false << "open";
        QTest::newRow("strip past the end, to unpack") << overlong << true << QString(kEndsBeforeItsPicture);
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, unpacks);
        QFETCH(QString, outcome);
        const std::string path = write(QString(QTest::currentDataTag()).replace(' ', '_'), bytes);
        try {
            const LibRawFile raw = openLibRaw(path, unpacks);
            QCOMPARE(raw ? QString("open") : QString("null"), outcome);
        } catch (const std::runtime_error &error) {
            const QString message = QString::fromStdString(error.what());
            QVERIFY2(message.startsWith(QString::fromStdString(path) + ": "), qPrintable(message));
            if (outcome != "damaged")
                QCOMPARE(message.mid(int(path.size()) + 2), outcome);
            QVERIFY2(outcome != "open" && outcome != "null", qPrintable(message));
        }
    }

    // Damaged copies of the real samples, a few bytes changed. A damaged
    // opcode list or tile list is refused before LibRaw unpacks (its
    // lossy-DNG loader walks the list by its count alone: four billion kept
    // it re-reading past the end of the file for hours), on every road in
    // the same words; its tags are still read. The whole sample passes.
    void damagedRealSamples_data()
    {
        using realsamples::ByteChange;
        QTest::addColumn<QList<ByteChange>>("changes");
        QTest::addColumn<QString>("reason"); // empty: read as it is
        const QString opcodes = QStringLiteral("its DNG opcode list is damaged");
        // The LG's OpcodeList2: its count at 12638, then three MapPolynomial
        // opcodes of 68 bytes (16 of header), each of degree 3.
        QTest::newRow("whole") << QList<ByteChange>{} << QString();
        QTest::newRow("opcode count 0xFFFFFFFF")
            << QList<ByteChange>{{12638, QByteArray(4, '\xff')}} << opcodes;
        QTest::newRow("opcode count 16.7 million")
            << QList<ByteChange>{{12638, QByteArray("\0\xff\xff\xff", 4)}} << opcodes;
        QTest::newRow("one opcode more than the list holds")
            << QList<ByteChange>{{12641, QByteArray("\x04", 1)}} << opcodes;
        QTest::newRow("opcode size past the list")
            << QList<ByteChange>{{12654, QByteArray("\x7f\xff\xff\xff", 4)}} << opcodes;
        QTest::newRow("polynomial degree beside its size")
            << QList<ByteChange>{{12693, QByteArray("\x08", 1)}} << opcodes;
        // TileOffsets (entry at 12358, little-endian) lists one tile of two.
        QTest::newRow("tile list shorter than its grid")
            << QList<ByteChange>{{12362, QByteArray("\x01", 1)}}
            << QStringLiteral("its list of picture tiles is damaged");
    }
    void damagedRealSamples()
    {
        QFETCH(QList<realsamples::ByteChange>, changes);
        QFETCH(QString, reason);
        REQUIRE_REAL_SAMPLES();
        const QString target = dir_.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".dng");
        QVERIFY(realsamples::writeChangedCopy("lg-h815-lossy-linear.dng", target, changes));
        const std::string path = QFile::encodeName(target).toStdString();
        QVERIFY(openLibRaw(path, false)); // the tags alone
        const auto outcome = [&](const std::function<void()> &read) {
            try {
                read();
                return QString();
            } catch (const std::runtime_error &error) {
                return QString::fromStdString(error.what());
            }
        };
        const QString expected = reason.isEmpty() ? QString() : target + ": " + reason;
        QCOMPARE(outcome([&] { QVERIFY(openLibRaw(path, true)); }), expected);
        QCOMPARE(outcome([&] { readWithLibRaw(path); }), expected);
        DecodeOptions options;
        for (const char *road : {"", "rawspeed", "libraw"}) {
            options.decoder = road;
            const QString got = outcome([&] { readMosaic(path, options); });
            if (!reason.isEmpty())
                QCOMPARE(got, expected);
        }
    }

    // The scanner NEF's thumbnail (IFD0: 320 x 218, 8-bit RGB, one strip)
    // with its description damaged. Without its Compression entry LibRaw
    // takes the strip for colour planes and reads three times its length
    // into a buffer of one picture; each such thumbnail is refused before it
    // is unpacked, the whole one is not.
    void damagedThumbnails_data()
    {
        using realsamples::ByteChange;
        QTest::addColumn<QList<ByteChange>>("changes");
        QTest::addColumn<QString>("reason"); // empty: unpacked
        const QString tooLong = QStringLiteral("its thumbnail's length is larger than its picture");
        // The Compression entry at 58 (little-endian): tag, type, count at 62, value at 66.
        QTest::newRow("whole") << QList<ByteChange>{} << QString();
        QTest::newRow("Compression count's high byte")
            << QList<ByteChange>{{65, QByteArray("\xcf", 1), true}} << tooLong;
        QTest::newRow("Compression count's low byte")
            << QList<ByteChange>{{64, QByteArray("\x80", 1), true}} << tooLong;
        QTest::newRow("Compression tag renamed")
            << QList<ByteChange>{{58, QByteArray("\x01", 1), true}} << tooLong;
        QTest::newRow("Compression 0") << QList<ByteChange>{{66, QByteArray("\0", 1)}} << tooLong;
        // BitsPerSample (its three values at 290) 16: decoded by a loader of its own.
        QTest::newRow("16-bit samples")
            << QList<ByteChange>{{290, QByteArray("\x10", 1)}}
            << QStringLiteral("its thumbnail is of a kind LibRaw decodes unchecked");
    }
    void damagedThumbnails()
    {
        QFETCH(QList<realsamples::ByteChange>, changes);
        QFETCH(QString, reason);
        REQUIRE_REAL_SAMPLES();
        const QString target = dir_.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".nef");
        QVERIFY(realsamples::writeChangedCopy("nikon-coolscan-iv-ed-scanner.nef", target, changes));
        const LibRawFile raw = openLibRaw(QFile::encodeName(target).toStdString(), true);
        QVERIFY(raw);
        QCOMPARE(QString::fromStdString(damagedLibRawThumbnail(*raw)), reason);
        if (reason.isEmpty()) {
            QCOMPARE(raw->unpack_thumb(), int(LIBRAW_SUCCESS));
            QCOMPARE(raw->imgdata.thumbnail.tlength, 320u * 218u * 3u);
        }
    }

    // The decode's form: a blank LibRaw whose handlers are set before the
    // open, and whose state starts zeroed.
    void blankLibRawOpensLater()
    {
        const std::string path = write("later.dng", DngFixture::bayer(32, 32, "BGGR").bytes());
        const LibRawFile raw = makeLibRaw();
        QCOMPARE(raw->imgdata.sizes.raw_width, ushort(0));
        QCOMPARE(openWithLibRaw(*raw, path), int(LIBRAW_SUCCESS));
        QCOMPARE(int(raw->imgdata.sizes.raw_width), 32);
    }
};

QTEST_MAIN(TestLibRawOpen)
#include "tst_librawopen.moc"
