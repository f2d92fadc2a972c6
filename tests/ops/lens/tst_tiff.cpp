// The bounded TIFF structure reader: the walk, its limits and budgets, and
// numbers of every type; on the real samples, the directories it follows
// against exiftool's own reading.

#include "RealSamples.h"
#include "TiffBytes.h"
#include "ops/lens/Tiff.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>

using lens::Tiff;
using tiff::MemorySource;
using Entry = TiffBytes::Entry;

namespace {

// Builds small TIFF files in memory, reads them back, and checks which directories come out, in
// what order, and what their entries hold. The tests assemble bytes with TiffBytes, where a
// directory's offset is known only once it is written, so targets are mostly written first and
// loops are closed by patching afterwards. parsed() turns the bytes into a Tiff, whose ifds are
// then searched with find() and decoded with number(). The last two tests read from disk through a
// FileSource instead, and the final one compares the result with exiftool's listing.
Tiff parsed(const std::vector<uint8_t> &bytes)
{
    // Sources stay here until the thread ends, so one is still alive while a test uses the Tiff
    // made from it. The unique_ptr keeps a source at the same address when the vector grows.
    static thread_local std::vector<std::unique_ptr<tiff::MemorySource>> sources;
    sources.push_back(std::make_unique<tiff::MemorySource>(bytes));
    return Tiff(*sources.back(), 0);
}

// A chain of directories each pointing at the next, `length` long.
TiffBytes chain(int length)
{
    TiffBytes t;
    // A next offset of 0 ends the chain, so the directory written first is the last one read.
    uint32_t next = 0;
    // Written back to front because a directory needs the offset of the one after it. For a length
    // of 3, i runs 2, 1, 0, and tag 1 holds the directory's place in the chain.
    for (int i = length - 1; i >= 0; --i)
        next = t.ifd({t.shorts(1, {uint16_t(i)})}, next);
    t.setFirst(next);
    return t;
}

// Sub-directories nested `depth` levels below one top directory.
TiffBytes nested(int depth)
{
    TiffBytes t;
    uint32_t below = 0;
    // Innermost first, depth + 1 directories in all: a depth of 5 makes 6. The innermost has no
    // tag 330, since below is still 0 when it is written.
    for (int i = depth; i >= 0; --i) {
        std::vector<Entry> entries{t.shorts(1, {uint16_t(i)})};
        if (below)
            entries.push_back(t.longs(330, {below}));
        below = t.ifd(entries);
    }
    t.setFirst(below);
    return t;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table of rows
// for the slot it is named after, which then runs once per row.
class TiffTest : public QObject {
    Q_OBJECT

private slots:
    void headers_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("read");
        // The length is passed because the head contains a zero byte, at which a plain C string
        // would end.
        QTest::newRow("II 42") << QByteArray("II*\0", 4) << true;
        QTest::newRow("MM 42") << QByteArray("MM\0*", 4) << true;
        QTest::newRow("II with a RAW magic (RW2)") << QByteArray("IIU\0", 4) << true;
        QTest::newRow("MM with a RAW magic (ORF)") << QByteArray("MMOR", 4) << true;
        QTest::newRow("IM mixed") << QByteArray("IM*\0", 4) << false;
        QTest::newRow("not TIFF") << QByteArray("FUJI", 4) << false;
    }
    // Any magic number after II or MM is read; anything else gives no directory.
    void headers()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, read);
        // The body is written in the byte order the head announces, so a row that should be read
        // fails only if the head itself is refused.
        const bool little = head[0] != 'M';
        TiffBytes t(little);
        t.setFirst(t.ifd({t.shorts(271, {7})}));
        // Replaces just the byte order mark and the magic number. The offset of the first
        // directory, in bytes 4 to 7, stays valid.
        std::memcpy(t.out.data(), head.constData(), 4);
        const Tiff tiff = parsed(t.out);
        QCOMPARE(tiff.ifds.size(), size_t(read ? 1 : 0));
        if (read)
            QCOMPARE(tiff.number(*Tiff::find(tiff.ifds[0], 271), 0), 7.0);
    }

    void shortFiles()
    {
        // One byte short of the 8-byte TIFF header.
        const std::vector<uint8_t> seven{'I', 'I', 42, 0, 8, 0, 0};
        QVERIFY(parsed(seven).ifds.empty());
        QVERIFY(parsed({}).ifds.empty());
        // A directory whose entries run past the end is not added.
        TiffBytes t;
        t.setFirst(t.ifd({t.shorts(1, {1}), t.shorts(2, {2})}));
        // Six bytes are the 4 of the next-directory field and the last 2 of the second entry, so
        // the entry count promises more than the file holds.
        t.out.resize(t.out.size() - 6);
        QVERIFY(parsed(t.out).ifds.empty());
    }

    void loopsEnd()
    {
        TiffBytes self;
        const uint32_t at = self.ifd({self.shorts(1, {1})});
        // The directory's own offset is known only now, so its next field is patched to point back
        // at itself.
        self.put32At(TiffBytes::nextField(at, 1), at);
        self.setFirst(at);
        QCOMPARE(parsed(self.out).ifds.size(), size_t(1));

        TiffBytes pair;
        const uint32_t a = pair.ifd({pair.shorts(1, {1})});
        const uint32_t b = pair.ifd({pair.shorts(1, {2})}, a);
        // b already names a as its next; this closes the ring a, b, a. The walk must stop on
        // coming back to a, with two directories read.
        pair.put32At(TiffBytes::nextField(a, 1), b);
        pair.setFirst(a);
        QCOMPARE(parsed(pair.out).ifds.size(), size_t(2));

        // A sub-directory naming its parent.
        TiffBytes up;
        const uint32_t child = up.ifd({up.shorts(1, {1}), up.longs(330, {0})});
        const uint32_t parent = up.ifd({up.longs(330, {child})});
        // The value field of the child's second entry: 2 bytes of entry count, 12 of the first
        // entry, then 8 of tag, type and count, which is child + 22.
        up.put32At(child + 2 + 12 + 8, parent);
        up.setFirst(parent);
        QCOMPARE(parsed(up.out).ifds.size(), size_t(2));
    }

    void bounds_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("directories");
        QTest::newRow("0 entries: not added") << "entries" << 0 << 0;
        QTest::newRow("2000 entries") << "entries" << 2000 << 1;
        QTest::newRow("2001 entries: not added") << "entries" << 2001 << 0;
        QTest::newRow("chain of 8") << "chain" << 8 << 8;
        QTest::newRow("chain of 9 reads 8") << "chain" << 9 << 8;
        QTest::newRow("depth 5") << "depth" << 5 << 6;
        // Seven directories are built, and the one six levels below the top is left out.
        QTest::newRow("depth 6 not read") << "depth" << 6 << 6;
        QTest::newRow("16 sub-directories") << "subs" << 16 << 17;
        // Same total as the row above, the top directory and 16 below it, because the 17th offset
        // is not followed.
        QTest::newRow("17 sub-directories walk 16") << "subs" << 17 << 17;
    }
    void bounds()
    {
        QFETCH(QString, what);
        QFETCH(int, value);
        QFETCH(int, directories);
        TiffBytes t;
        if (what == "entries") {
            std::vector<Entry> entries;
            // Tags start at 1 and are all different, so no entry replaces another.
            for (int i = 0; i < value; ++i)
                entries.push_back(t.shorts(uint16_t(i + 1), {uint16_t(i)}));
            // With no entries, the 12 zero bytes added below leave room for a whole entry after
            // the count, so the refusal comes from the count of 0 and not from the file ending
            // early.
            t.setFirst(t.ifd(entries));
            if (value == 0)
                t.out.insert(t.out.end(), 12, 0);
        } else if (what == "chain") {
            t = chain(value);
        } else if (what == "depth") {
            t = nested(value);
        } else {
            std::vector<uint32_t> subs;
            for (int i = 0; i < value; ++i)
                subs.push_back(t.ifd({t.shorts(1, {uint16_t(i)})}));
            t.setFirst(t.ifd({t.longs(330, subs)}));
        }
        QCOMPARE(int(parsed(t.out).ifds.size()), directories);
    }

    // Depth first: a directory, what is below it, then the next of its chain.
    void depthFirstOrder()
    {
        TiffBytes t;
        const uint32_t exif = t.ifd({t.shorts(1, {2})});
        const uint32_t sub = t.ifd({t.shorts(1, {3})});
        const uint32_t second = t.ifd({t.shorts(1, {4})});
        // Tag 330 is listed before 34665 although the Exif directory was written first, so the
        // expected 1, 3, 2, 4 shows that the walk goes by the entries and not by position in the
        // file.
        t.setFirst(t.ifd({t.shorts(1, {1}), t.longs(330, {sub}), t.longs(34665, {exif})}, second));
        const Tiff tiff = parsed(t.out);
        QCOMPARE(tiff.ifds.size(), size_t(4));
        QList<double> order;
        for (const Tiff::Ifd &ifd : tiff.ifds)
            order << tiff.number(*Tiff::find(ifd, 1), 0);
        QCOMPARE(order, (QList<double>{1, 3, 2, 4}));
    }

    void entryData()
    {
        TiffBytes t;
        const std::vector<uint8_t> eight(8u << 20, 1), overSize((8u << 20) + 1, 2);
        // An Entry is tag, type, count, data and offset. With an offset of -1 the builder places
        // the data itself; otherwise the offset given is what the entry names. Tag 6 names offset
        // 8, and the data of tag 5 makes the file long enough to hold that range, so it is the
        // size limit that refuses it and not the end of the file.
        std::vector<Entry> entries{
            TiffBytes::bytes(1, {1, 2, 3, 4}),              // inline
            TiffBytes::bytes(2, {1, 2, 3, 4, 5}),           // from the offset
            Entry{3, 14, 1, {9, 9, 9, 9}, -1},              // type above 13
            Entry{9, 0, 4, {9, 9, 9, 9}, -1},               // type 0
            Entry{4, 7, 16, {}, 0x7ffffff0},                // beyond the end
            Entry{5, 7, uint32_t(eight.size()), eight, -1}, // 8 MiB exactly
            Entry{6, 7, uint32_t(overSize.size()), {}, 8},  // 8 MiB and a byte
            t.rationals(7, {{5, 0}, {-3, 2}}, true),
            t.rationals(8, {{5, 0}, {3, 2}}, false),
        };
        t.setFirst(t.ifd(entries));
        const Tiff tiff = parsed(t.out);
        QCOMPARE(tiff.ifds.size(), size_t(1));
        const Tiff::Ifd &ifd = tiff.ifds[0];
        QCOMPARE(Tiff::find(ifd, 1)->bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
        QCOMPARE(Tiff::find(ifd, 2)->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        // An entry whose data is refused still stays in the directory with its count, and only its
        // bytes are empty. find() therefore gives a result for it, and number() gives 0.
        QVERIFY(Tiff::find(ifd, 3)->bytes.empty());
        QCOMPARE(Tiff::find(ifd, 3)->count, 1u);
        QCOMPARE(tiff.number(*Tiff::find(ifd, 3), 0), 0.0);
        QVERIFY(Tiff::find(ifd, 9)->bytes.empty());
        QCOMPARE(tiff.number(*Tiff::find(ifd, 9), 0), 0.0);
        QVERIFY(Tiff::find(ifd, 4)->bytes.empty());
        QCOMPARE(Tiff::find(ifd, 5)->bytes.size(), eight.size());
        QVERIFY(Tiff::find(ifd, 6)->bytes.empty());
        // A zero denominator gives 0 rather than infinity or NaN; the second value is -3 / 2 =
        // -1.5.
        QCOMPARE(tiff.number(*Tiff::find(ifd, 7), 0), 0.0);
        QCOMPARE(tiff.number(*Tiff::find(ifd, 7), 1), -1.5);
        QCOMPARE(tiff.number(*Tiff::find(ifd, 8), 0), 0.0);
        QCOMPARE(tiff.number(*Tiff::find(ifd, 8), 1), 1.5);
        QCOMPARE(tiff.number(*Tiff::find(ifd, 8), 2), 0.0); // beyond the count
    }

    // 2000 entries all naming one 8 MiB range: the structure's byte budget
    // stops the loads at 64 MiB, not 16 GB.
    void byteBudget()
    {
        TiffBytes t;
        // The range is stored once and shared by offset, so the file stays near 8 MiB while its
        // entries claim 2000 times that.
        const uint32_t range = t.blob(std::vector<uint8_t>(8u << 20, 3));
        std::vector<Entry> entries;
        for (int i = 0; i < 2000; ++i)
            entries.push_back(Entry{uint16_t(i + 1), 7, 8u << 20, {}, range});
        t.setFirst(t.ifd(entries));
        const Tiff tiff = parsed(t.out);
        size_t loaded = 0;
        for (const auto &[tag, entry] : tiff.ifds.at(0))
            loaded += entry.bytes.size();
        // Eight loads of 8 MiB fill the 64 MiB exactly; the entries after them stay in the
        // directory with no bytes.
        QCOMPARE(loaded, size_t(Tiff::kByteBudget));
    }

    // Sub-directories fanning out at every level: the directory budget ends the walk.
    void directoryBudget()
    {
        TiffBytes t;
        // 1 + 16 + 256 + 4096 distinct directories.
        const auto tree = [&](auto &&self, int depth) -> uint32_t {
            // Leaves sit at depth 3 and a directory has at most 16 sub-directories, so neither the
            // depth limit nor the fan-out limit cuts this tree. Only the total, 4369 directories,
            // goes over a limit.
            if (depth == 3)
                return t.ifd({t.shorts(1, {1})});
            std::vector<uint32_t> subs;
            for (int i = 0; i < 16; ++i)
                subs.push_back(self(self, depth + 1));
            return t.ifd({t.longs(330, subs)});
        };
        t.setFirst(tree(tree, 0));
        QCOMPARE(int(parsed(t.out).ifds.size()), Tiff::kDirectoryBudget);
    }

    void numbers_data()
    {
        QTest::addColumn<bool>("little");
        QTest::newRow("little-endian") << true;
        QTest::newRow("big-endian") << false;
    }
    void numbers()
    {
        QFETCH(bool, little);
        TiffBytes t(little);
        float f = -2.5f;
        uint32_t fbits;
        // Copies the bit pattern, so that longs() can write the float as a 32-bit word in the
        // file's byte order.
        std::memcpy(&fbits, &f, 4);
        // The last argument, where given, replaces the entry's type while the stored bits stay the
        // same. This lets one value be read both unsigned and signed.
        t.setFirst(t.ifd({TiffBytes::bytes(1, {200}, 1), TiffBytes::bytes(2, {200}, 6), t.shorts(3, {65000}),
                          t.shorts(4, {65000}, 8), t.longs(5, {4000000000u}), t.longs(6, {4000000000u}, 9),
                          t.longs(7, {fbits}, 11), t.doubles(8, {1e300}), t.longs(9, {12}, 13),
                          TiffBytes::bytes(10, {'a', 0}, 2), TiffBytes::bytes(11, {200}, 7)}));
        const Tiff tiff = parsed(t.out);
        const Tiff::Ifd &ifd = tiff.ifds.at(0);
        const auto n = [&](uint16_t tag) { return tiff.number(*Tiff::find(ifd, tag), 0); };
        QCOMPARE(n(1), 200.0);
        // Type 6 is a signed byte: 200 - 256 = -56.
        QCOMPARE(n(2), -56.0);
        QCOMPARE(n(3), 65000.0);
        // Type 8 is a signed short: 65000 - 65536 = -536.
        QCOMPARE(n(4), -536.0);
        QCOMPARE(n(5), 4000000000.0);
        // Type 9 is a signed long: 4000000000 - 4294967296 = -294967296.
        QCOMPARE(n(6), -294967296.0);
        QCOMPARE(n(7), -2.5);
        // Far above the range of a float, so this holds only if all 8 bytes are read as a double.
        QCOMPARE(n(8), 1e300);
        QCOMPARE(n(9), 12.0);
        QCOMPARE(n(10), 0.0); // ASCII is no number
        QCOMPARE(n(11), 200.0);
    }

    void fileSource()
    {
        QTemporaryDir dir;
        TiffBytes t;
        // Six bytes do not fit an entry's 4-byte value field, so tag 2 makes the reader go to
        // another place in the file.
        t.setFirst(t.ifd({t.shorts(1, {1}), TiffBytes::bytes(2, {1, 2, 3, 4, 5, 6})}));
        const QString path = dir.filePath(QStringLiteral("ü.tif"));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the source opens the file.
        std::ofstream(path.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char *>(t.out.data()), std::streamsize(t.out.size()));
        tiff::FileSource source(path.toStdString());
        const Tiff tiff(source, 0);
        QCOMPARE(tiff.ifds.size(), size_t(1));
        QCOMPARE(Tiff::find(tiff.ifds[0], 2)->bytes.size(), size_t(6));
        uint8_t byte;
        QVERIFY(!source.read(t.out.size(), &byte, 1)); // a short read fails
        QVERIFY(source.read(0, &byte, 1));             // and the stream recovers
        // Constructing a source for a file that does not exist must not throw; the failure shows
        // in read().
        tiff::FileSource missing(dir.filePath(QStringLiteral("none")).toStdString());
        QVERIFY(!missing.read(0, &byte, 1));
    }

    // Every directory the reader follows in the real samples, with its tags
    // and counts, as exiftool reads them.
    void samplesMatchExiftool_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"canon-eos-550d-magiclantern-colorchart.dng", "lg-h815-lossy-linear.dng",
                                 "nikon-coolscan-iv-ed-scanner.nef", "gopro-hero6-vc5.gpr"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void samplesMatchExiftool()
    {
        QFETCH(QString, file);
        REQUIRE_REAL_SAMPLES();
        const QString path = realsamples::path(file);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-v2"), path});
        // If exiftool is not installed, waitForFinished() returns false as well, so the test is
        // skipped rather than failed.
        if (!exiftool.waitForFinished(60000) || exiftool.exitCode() != 0)
            QSKIP("exiftool did not run");
        // Directories: "| + [ExifIFD directory with 16 entries]"; tags below
        // them one level deeper: "|     - Tag 0x00fe (4 bytes, int32u[1])".
        static const QRegularExpression directory(QStringLiteral(R"(^\s*((?:\| )*)\+ \[(\w+) directory)"));
        static const QRegularExpression tag(
            QStringLiteral(R"(^\s*((?:\|\s*)+)- Tag 0x([0-9a-f]{4}) .*\[(\d+)\]\))"));
        // Other directories that exiftool lists, such as GPS, are not among those compared.
        static const QRegularExpression followed(QStringLiteral("^(IFD\\d+|SubIFD\\d*|ExifIFD)$"));
        QList<QMap<int, int>> expected;
        QList<int> open; // by depth: the directory's place in `expected`, -1 for one the reader skips
        for (const QString &line : QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n')) {
            if (const auto m = directory.match(line); m.hasMatch()) {
                // Drops the directories at this depth or deeper, which have ended. With one bar,
                // only the entry for depth 0 stays and the new directory goes in at index 1.
                open.resize(m.captured(1).count('|'));
                const bool kept = followed.match(m.captured(2)).hasMatch();
                // The size before the append below is the index the new map will get.
                open.append(kept ? int(expected.size()) : -1);
                if (kept)
                    expected.append(QMap<int, int>());
                continue;
            }
            if (const auto m = tag.match(line); m.hasMatch()) {
                // A tag line has one bar more than the line of its directory, so one bar means
                // depth 0.
                const int depth = int(m.captured(1).count('|')) - 1;
                if (depth >= 0 && depth < open.size() && open[depth] >= 0)
                    expected[open[depth]][m.captured(2).toInt(nullptr, 16)] = m.captured(3).toInt();
            }
        }
        // Catches output in which the patterns matched no directory.
        QVERIFY(!expected.isEmpty());

        tiff::FileSource source(path.toStdString());
        const Tiff tiff(source, 0);
        QList<QMap<int, int>> got;
        for (const Tiff::Ifd &ifd : tiff.ifds) {
            QMap<int, int> tags;
            for (const auto &[id, entry] : ifd)
                tags[id] = int(entry.count);
            got.append(tags);
        }
        // Lists compare in order, so the directories must also come in the sequence exiftool
        // prints them.
        QCOMPARE(got, expected);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TiffTest)
#include "tst_tiff.moc"
