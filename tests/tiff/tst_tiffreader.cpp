// The bounded TIFF directory reader: headers, the directory tree and its
// limits, values of every kind, directories read on demand, structures that
// start after a prefix, and the same answers from a file as from memory.

#include "TiffBytes.h"
#include "tiff/TiffFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

using tiff::TiffFile;

namespace {

// The bytes as a file in `dir`.
std::string tiffFileIn(const QTemporaryDir &dir, const std::vector<uint8_t> &bytes)
{
    static int files = 0;
    const std::string path = dir.filePath(QStringLiteral("t%1.tif").arg(++files)).toStdString();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The first value of tag 1 of each directory, in the reader's order.
std::vector<uint64_t> tagOneOfEach(const TiffFile &file)
{
    std::vector<uint64_t> out;
    for (const TiffFile::Directory &d : file.directories())
        out.push_back(file.integer(d, 1, 99));
    return out;
}

} // namespace

class TiffReaderTest : public QObject {
    Q_OBJECT

private slots:
    void headers_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("valid");
        QTest::newRow("II 42") << QByteArray("II*\0", 4) << true;
        QTest::newRow("MM 42") << QByteArray("MM\0*", 4) << true;
        QTest::newRow("II 43") << QByteArray("II+\0", 4) << false;
        QTest::newRow("IM mixed") << QByteArray("IM*\0", 4) << false;
        QTest::newRow("not TIFF") << QByteArray("\xFF\xD8\xFF\xE1", 4) << false;
    }
    void headers()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, valid);
        TiffBytes t(head[0] != 'M');
        t.setFirst(t.ifd({t.shorts(1, {7})}));
        std::memcpy(t.out.data(), head.constData(), 4);
        const TiffFile file(t.out);
        QCOMPARE(file.valid(), valid);
        QCOMPARE(file.directories().size(), size_t(valid ? 1 : 0));
        QCOMPARE(file.littleEndian(), head[0] != 'M');
    }

    void shortSources()
    {
        const std::vector<uint8_t> seven{'I', 'I', 42, 0, 8, 0, 0};
        QVERIFY(!TiffFile(seven).valid());
        QVERIFY(!TiffFile(std::vector<uint8_t>{}).valid());
        // IFD0 past the end: a valid header, no directory.
        TiffBytes t;
        t.setFirst(1000);
        const TiffFile file(t.out);
        QVERIFY(file.valid());
        QVERIFY(file.directories().empty());
    }

    // IFD0, its SubIFDs and its Exif directory, then the next of its chain.
    void treeOrder()
    {
        TiffBytes t;
        const uint32_t sub1 = t.ifd({t.shorts(1, {2})});
        const uint32_t sub2 = t.ifd({t.shorts(1, {3})});
        const uint32_t exif = t.ifd({t.shorts(1, {4})});
        const uint32_t ifd1 = t.ifd({t.shorts(1, {5})});
        t.setFirst(t.ifd({t.shorts(1, {1}), t.longs(330, {sub1, sub2}), t.longs(34665, {exif}, 13)}, ifd1));
        const TiffFile file(t.out);
        QCOMPARE(tagOneOfEach(file), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    }

    // Loops end, and the tree is bounded in depth and in directories.
    void loopsAndLimits()
    {
        TiffBytes self;
        const uint32_t at = self.ifd({self.shorts(1, {1})});
        self.put32At(TiffBytes::nextField(at, 1), at);
        self.setFirst(at);
        QCOMPARE(TiffFile(self.out).directories().size(), size_t(1));

        // A sub-directory naming its parent.
        TiffBytes up;
        const uint32_t child = up.ifd({up.shorts(1, {1}), up.longs(330, {0})});
        const uint32_t parent = up.ifd({up.longs(330, {child})});
        up.put32At(child + 2 + 12 + 8, parent);
        up.setFirst(parent);
        QCOMPARE(TiffFile(up.out).directories().size(), size_t(2));

        // Five levels of SubIFDs: the top and two below it are read.
        TiffBytes deep;
        uint32_t below = 0;
        for (int i = 5; i >= 0; --i) {
            std::vector<TiffBytes::Entry> entries{deep.shorts(1, {uint16_t(i)})};
            if (below)
                entries.push_back(deep.longs(330, {below}));
            below = deep.ifd(entries);
        }
        deep.setFirst(below);
        QCOMPARE(tagOneOfEach(TiffFile(deep.out)), (std::vector<uint64_t>{0, 1, 2}));

        // A chain of 100: 64 directories.
        TiffBytes chain;
        uint32_t next = 0;
        for (int i = 99; i >= 0; --i)
            next = chain.ifd({chain.shorts(1, {uint16_t(i)})}, next);
        chain.setFirst(next);
        QCOMPARE(TiffFile(chain.out).directories().size(), size_t(64));
    }

    void values_data()
    {
        QTest::addColumn<bool>("little");
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("II, memory") << true << false;
        QTest::newRow("MM, memory") << false << false;
        QTest::newRow("II, file") << true << true;
        QTest::newRow("MM, file") << false << true;
    }
    void values()
    {
        QFETCH(bool, little);
        QFETCH(bool, fromFile);
        TiffBytes t(little);
        TiffBytes::Entry huge = t.longs(6, {1});
        huge.count = 0x40000000; // its bytes run far past the end
        huge.offset = 8;
        TiffBytes::Entry unknown = TiffBytes::bytes(9, {1, 2, 3, 4, 5}, 99);
        t.setFirst(
            t.ifd({t.shorts(1, {11, 12}), t.longs(2, {42}), t.longs(3, {7, 8, 9}), t.shorts(4, {1, 2, 3}),
                   TiffBytes::bytes(5, {200, 201}, 1), huge, t.rationals(7, {{3, 2}, {1, 0}}, false),
                   t.rationals(8, {{-3, 2}}, true), t.doubles(10, {0.25, -8}),
                   TiffBytes::bytes(11, {'N', 'i', 'k', 0, 'x'}, 2), unknown}));

        QTemporaryDir dir;
        std::unique_ptr<tiff::ByteSource> source;
        if (fromFile)
            source = std::make_unique<tiff::FileSource>(tiffFileIn(dir, t.out));
        else
            source = std::make_unique<tiff::MemorySource>(t.out);
        QCOMPARE(source->data() != nullptr, !fromFile);
        const TiffFile file(*source);
        QVERIFY(file.valid());
        QCOMPARE(file.littleEndian(), little);
        QCOMPARE(file.fileSize(), uint64_t(t.out.size()));
        QCOMPARE(file.directories().size(), size_t(1));
        const TiffFile::Directory &d = file.directories()[0];

        QCOMPARE(file.integers(d, 1), (std::vector<uint64_t>{11, 12})); // two inline SHORTs
        QCOMPARE(file.integers(d, 2), (std::vector<uint64_t>{42}));
        QCOMPARE(file.integers(d, 3), (std::vector<uint64_t>{7, 8, 9}));
        QCOMPARE(file.integers(d, 3, 2), (std::vector<uint64_t>{7, 8}));
        QCOMPARE(file.integers(d, 4), (std::vector<uint64_t>{1, 2, 3}));
        QCOMPARE(file.integers(d, 5), (std::vector<uint64_t>{200, 201}));
        QVERIFY(!d.at(6).inside);
        QVERIFY(file.integers(d, 6).empty());
        QCOMPARE(file.integer(d, 6, 5), uint64_t(5));
        QCOMPARE(file.reals(d, 7), (std::vector<double>{1.5, 0.0})); // a zero denominator reads 0
        QCOMPARE(file.reals(d, 8), (std::vector<double>{-1.5}));
        QCOMPARE(file.reals(d, 10), (std::vector<double>{0.25, -8.0}));
        QCOMPARE(file.reals(d, 4), (std::vector<double>{1, 2, 3}));
        QVERIFY(file.integers(d, 7).empty()); // a rational is no integer
        QCOMPARE(file.text(d, 11), std::string("Nik"));
        QVERIFY(file.integers(d, 9).empty());
        QVERIFY(file.reals(d, 9).empty());
        QVERIFY(file.integers(d, 12).empty()); // absent
        QCOMPARE(file.integer(d, 12, 3), uint64_t(3));
        QVERIFY(file.text(d, 12).empty());
    }

    // Directories read one at a time, as the previews' reader does.
    void directoriesOnDemand()
    {
        TiffBytes t;
        std::vector<TiffBytes::Entry> entries;
        for (uint16_t tag = 1; tag <= 10; ++tag)
            entries.push_back(t.shorts(tag, {tag}));
        const uint32_t at = t.ifd(entries);
        t.setFirst(at);
        tiff::MemorySource source(t.out);
        const TiffFile file(source, TiffFile::Walk::HeaderOnly);
        QVERIFY(file.valid());
        QVERIFY(file.directories().empty());
        QCOMPARE(file.firstDirectory(), uint64_t(at));
        QCOMPARE(file.directory(at).size(), size_t(10));
        QCOMPARE(file.directory(at, 4).size(), size_t(4));
        QVERIFY(file.directory(uint32_t(t.out.size()) - 1).empty());
        QVERIFY(file.directory(0xFFFFFFFFu).empty());

        // A table cut short keeps the entries that lie wholly inside.
        std::vector<uint8_t> cut(t.out.begin(), t.out.begin() + at + 2 + 12 * 3 + 5);
        tiff::MemorySource cutSource(cut);
        const TiffFile cutFile(cutSource, TiffFile::Walk::HeaderOnly);
        const TiffFile::Directory d = cutFile.directory(at);
        QCOMPARE(d.size(), size_t(3));
        QCOMPARE(cutFile.integer(d, 3, 0), uint64_t(3));

        QCOMPARE(file.bytes(0, 4), (std::vector<uint8_t>{'I', 'I', 42, 0}));
        QVERIFY(file.bytes(t.out.size() - 2, 3).empty());
        QVERIFY(file.bytes(~uint64_t(0), 2).empty());
        QCOMPARE(file.u32(4), at);
        QCOMPARE(file.u32(t.out.size() - 2), 0u);
    }

    // A structure after a prefix (a JPEG's Exif segment): its offsets count
    // from its header, the positions handed out from the source's start.
    void prefixedStructure()
    {
        for (const bool little : {true, false}) {
            TiffBytes t(little, std::string("\xFF\xD8\xFF\xE1\0\0Exif\0\0", 12));
            const uint32_t exif = t.ifd({TiffBytes::bytes(11, {'C', 'a', 'n', 'o', 'n', 0}, 2)});
            t.setFirst(t.ifd({t.longs(3, {7, 8, 9}), t.longs(34665, {exif})}));
            tiff::MemorySource source(t.out);
            QVERIFY(!TiffFile(source).valid()); // no header at 0
            const TiffFile file(source, TiffFile::Walk::Tree, 12);
            QVERIFY(file.valid());
            QCOMPARE(file.directories().size(), size_t(2));
            QCOMPARE(file.integers(file.directories()[0], 3), (std::vector<uint64_t>{7, 8, 9}));
            QCOMPARE(file.text(file.directories()[1], 11), std::string("Canon"));
            const TiffFile::Entry &e = file.directories()[1].at(11);
            QCOMPARE(e.position, uint64_t(12 + exif - 6)); // the value sits just before its directory
            QVERIFY(!TiffFile(source, TiffFile::Walk::Tree, t.out.size()).valid());
        }
    }

    void fileSources()
    {
        QTemporaryDir dir;
        const tiff::FileSource missing(dir.filePath(QStringLiteral("none")).toStdString());
        const tiff::FileSource folder(dir.path().toStdString());
        uint8_t byte = 0;
        for (const tiff::FileSource *s : {&missing, &folder}) {
            QVERIFY(!s->isOpen());
            QCOMPARE(s->size(), uint64_t(0));
            QVERIFY(!s->read(0, &byte, 1));
            QVERIFY(!TiffFile(*s).valid());
        }
        const tiff::FileSource file(tiffFileIn(dir, {1, 2, 3}));
        QVERIFY(file.isOpen());
        QVERIFY(!file.read(2, &byte, 2)); // a short read fails
        QVERIFY(file.read(2, &byte, 1));
        QCOMPARE(byte, uint8_t(3));
    }
};

QTEST_GUILESS_MAIN(TiffReaderTest)
#include "tst_tiffreader.moc"
