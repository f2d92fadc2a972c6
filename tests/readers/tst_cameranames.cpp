// The camera's names as picture files write them: TIFF-based RAWs of either
// byte order and the makers' own magic numbers, the CIFF heaps of older
// Canon RAWs, the real samples against ExifTool's reading, and files that
// hold none or lie about their sizes.

#include "RealSamples.h"
#include "TiffBytes.h"
#include "readers/CameraNames.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

std::vector<uint8_t> ascii(const std::string &text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// IFD0 with Make and Model (type 2), the magic as given.
QByteArray tiffWith(bool little, uint16_t magic, const std::string &make, const std::string &model)
{
    TiffBytes t(little, {}, magic);
    const auto make0 = ascii(make), model0 = ascii(model);
    t.setFirst(
        t.ifd({{271, 2, uint32_t(make0.size()), make0, -1}, {272, 2, uint32_t(model0.size()), model0, -1}}));
    return QByteArray(reinterpret_cast<const char *>(t.out.data()), qsizetype(t.out.size()));
}

void put16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray &b, uint32_t v)
{
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

// A little-endian CIFF file: the root heap holds one sub-heap, which holds
// the make and model record; `recordSize` may claim more than is there.
QByteArray ciffWith(const QByteArray &makeModel, uint32_t recordSize)
{
    QByteArray sub = makeModel; // the record's bytes at offset 0
    const uint32_t table = uint32_t(sub.size());
    put16(sub, 1);
    put16(sub, 0x080a);
    put32(sub, recordSize);
    put32(sub, 0);
    put32(sub, table); // the sub-heap's table offset
    QByteArray root = sub;
    const uint32_t rootTable = uint32_t(root.size());
    put16(root, 1);
    put16(root, 0x300a);
    put32(root, uint32_t(sub.size()));
    put32(root, 0);
    put32(root, rootTable);
    QByteArray file("II");
    put32(file, 26);
    file.append("HEAPCCDR");
    file.append(QByteArray(26 - file.size(), '\0'));
    return file + root;
}

uint32_t get32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData() + at);
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// A heap holding `inner` at its start as its one entry, of `type`.
QByteArray heapAround(const QByteArray &inner, uint16_t type)
{
    QByteArray heap = inner;
    put16(heap, 1);
    put16(heap, type);
    put32(heap, uint32_t(inner.size()));
    put32(heap, 0);
    put32(heap, uint32_t(inner.size())); // the table's offset
    return heap;
}

// A CIFF file whose root heap lists itself `self` times before the heaps,
// four deep, that hold the make and model: a walk that follows each
// reference to its depth limit reads about `self` to the fifth power entries.
QByteArray selfReferencing(uint16_t self)
{
    QByteArray root = heapAround(QByteArray("Canon\0Canon EOS D30\0", 20), 0x080a);
    for (int i = 0; i < 3; ++i)
        root = heapAround(root, 0x300a);
    const uint32_t nested = uint32_t(root.size());
    const uint32_t length = nested + 2 + (self + 1u) * 10 + 4;
    put16(root, uint16_t(self + 1));
    for (uint16_t i = 0; i < self; ++i) {
        put16(root, 0x300a);
        put32(root, length);
        put32(root, 0);
    }
    put16(root, 0x300a);
    put32(root, nested);
    put32(root, 0);
    put32(root, nested);
    QByteArray file("II");
    put32(file, 26);
    file.append("HEAPCCDR");
    file.append(QByteArray(26 - file.size(), '\0'));
    return file + root;
}

// A real CRW with a nested heap appended, reached through the root's
// thumbnail entry: the heap's table lists 1,024 distinct heaps that all share
// that table (each ends at its own pointer back to it), so each holds up to
// 1,024 more. The root keeps its table, so the picture still decodes.
QByteArray fanOutAppended(QByteArray crw)
{
    const uint32_t rootStart = get32(crw, 2);
    const QByteArray rootPointer = crw.right(4);
    const qsizetype rootTable = rootStart + get32(crw, crw.size() - 4);
    const uint32_t heapAt = uint32_t(crw.size()) - rootStart; // relative to the root
    constexpr uint16_t fan = 1024;
    const uint32_t tableBytes = 2 + fan * 10;
    QByteArray heap;
    put16(heap, fan);
    for (uint32_t j = 0; j < fan; ++j) {
        put16(heap, 0x300a);
        put32(heap, tableBytes + 4 * (fan - j)); // the heap ending after pointer fan-1-j
        put32(heap, 0);
    }
    for (uint32_t j = 0; j <= fan; ++j)
        put32(heap, 0); // every heap's table is at its start
    for (qsizetype e = rootTable + 2; e + 10 <= crw.size(); e += 10) {
        if (uint8_t(crw[e]) == 0x07 && uint8_t(crw[e + 1]) == 0x20) { // the thumbnail
            QByteArray entry;
            put16(entry, 0x300a);
            put32(entry, uint32_t(heap.size()));
            put32(entry, heapAt);
            crw.replace(e, 10, entry);
            break;
        }
    }
    return crw + heap + rootPointer;
}

} // namespace

class CameraNamesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::newRow("TIFF, little-endian") << tiffWith(true, 42, "Canon", "Canon EOS D30") << "Canon"
                                             << "Canon EOS D30";
        QTest::newRow("TIFF, big-endian, padded")
            << tiffWith(false, 42, "NIKON CORPORATION", "NIKON D850  ") << "NIKON CORPORATION"
            << "NIKON D850";
        QTest::newRow("Olympus ORF magic")
            << tiffWith(true, 0x4F52, "OLYMPUS IMAGING CORP.  ", "E-M5") << "OLYMPUS IMAGING CORP."
            << "E-M5";
        QTest::newRow("Panasonic RW2 magic") << tiffWith(true, 0x55, "Panasonic", "DMC-GH4") << "Panasonic"
                                             << "DMC-GH4";
        QTest::newRow("another magic number") << tiffWith(true, 43, "Canon", "Canon EOS D30") << ""
                                              << "";
        QTest::newRow("CIFF") << ciffWith(QByteArray("Canon\0Canon EOS D30\0", 20), 20) << "Canon"
                              << "Canon EOS D30";
        QTest::newRow("CIFF record past its heap")
            << ciffWith(QByteArray("Canon\0Canon EOS D30\0", 20), 4000) << ""
            << "";
        QTest::newRow("CIFF make without model") << ciffWith(QByteArray("Canon\0", 6), 6) << "Canon"
                                                 << "";
        QTest::newRow("CIFF heap listing itself") << selfReferencing(1023) << "Canon"
                                                  << "Canon EOS D30";
        QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0 not a TIFF at all") << ""
                              << "";
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
    }
    void files()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, make);
        QFETCH(QString, model);
        const QString path = write(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'), bytes);
        QVERIFY(!path.isEmpty());
        const cameranames::Written written = cameranames::asWritten(path);
        QCOMPARE(written.make, make);
        QCOMPARE(written.model, model);
        QVERIFY(cameranames::asWritten(dir.filePath("missing")).model.isEmpty());
    }

    // A heap that fans out into distinct nested heaps is walked within the
    // whole walk's budget; the sample's own names lie beyond it.
    void fanOutAppendedToRealSample()
    {
        if (const QString missing = realsamples::missing(); !missing.isEmpty()) {
            if (realsamples::required())
                QFAIL(qPrintable(missing));
            QSKIP(qPrintable(missing));
        }
        QFile crw(realsamples::path("canon-eos-d30.crw"));
        QVERIFY(crw.open(QIODevice::ReadOnly));
        const QString path = write("fan-out.crw", fanOutAppended(crw.readAll()));
        QVERIFY(!path.isEmpty());
        const cameranames::Written written = cameranames::asWritten(path);
        QVERIFY(written.make.isEmpty() || written.make == "Canon");
    }

    // The real files say what ExifTool reads in them, where LibRaw's names differ.
    void realSamplesAsExifToolReadsThem()
    {
        if (const QString missing = realsamples::missing(); !missing.isEmpty()) {
            if (realsamples::required())
                QFAIL(qPrintable(missing));
            QSKIP(qPrintable(missing));
        }
        for (const char *name : {"canon-eos-550d-magiclantern-colorchart.dng", "lg-h815-lossy-linear.dng",
                                 "nikon-coolscan-iv-ed-scanner.nef"}) {
            const QString path = realsamples::path(QString::fromLatin1(name));
            QProcess exiftool;
            exiftool.start("exiftool", {"-s3", "-IFD0:Make", "-IFD0:Model", path});
            QVERIFY(exiftool.waitForFinished(60000));
            const QStringList lines =
                QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed().split('\n');
            QCOMPARE(lines.size(), 2);
            const cameranames::Written written = cameranames::asWritten(path);
            QCOMPARE(written.make, lines[0].trimmed());
            QCOMPARE(written.model, lines[1].trimmed());
        }
    }
};

QTEST_GUILESS_MAIN(CameraNamesTest)
#include "tst_cameranames.moc"
