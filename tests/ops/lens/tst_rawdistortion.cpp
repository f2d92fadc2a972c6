// The distortion data of RAW files: each maker's reader on structures made
// by the test-side byte builder, what it fills and every refusal.

#include "TiffBytes.h"
#include "ops/lens/RawDistortionData.h"

#include <QTest>

#include <cmath>

using lens::Distortion;
using lens::LensQuery;
using lens::Tiff;
using tiff::MemorySource;
using Entry = TiffBytes::Entry;

namespace {

// A byte vector parsed as TIFF, kept together with everything the parse was built from. The
// declaration order matters: members initialise in that order, source is built from the member
// bytes and tiff from source, so moving a field up would build it from something not yet
// constructed.
struct Parsed {
    std::vector<uint8_t> bytes;
    tiff::MemorySource source;
    Tiff tiff;
    // The argument is moved into the member first; source is then built from the member, since b
    // is left empty-handed by the move.
    explicit Parsed(std::vector<uint8_t> b) : bytes(std::move(b)), source(bytes), tiff(source, 0) {}
};

// Wraps the entries in a file with one directory. The byte order given here is that of the outer
// file; blocks that carry their own order mark are built separately. The result lives on the heap,
// so the parsed members keep their addresses when it is handed to the test.
std::unique_ptr<Parsed> single(const std::vector<Entry> &entries, bool little = true)
{
    TiffBytes t(little);
    t.setFirst(t.ifd(entries));
    return std::make_unique<Parsed>(t.out);
}

using Plane = std::array<double, 6>;
// Four radial terms, then two tangential ones, in the order of the DNG parameters. The last two
// differ in sign and size, so a reader that swapped them would be noticed.
const Plane kBarrel{0.98, 0.02, 0.001, 0, 0.0001, -0.0002};

// A DNG's raw directory with OpcodeList3, and its ActiveArea when given.
std::unique_ptr<Parsed> dng(const std::vector<uint8_t> &list, std::vector<uint32_t> area = {},
                            uint32_t kind = 0)
{
    // The kind goes into tag 254, where 0 marks the full picture and 1 a reduced one. The area is
    // top, left, bottom, right; when it is empty the tag is left out altogether rather than
    // written with zeros.
    TiffBytes t;
    std::vector<Entry> raw{t.longs(254, {kind}), TiffBytes::bytes(51022, list)};
    if (!area.empty())
        raw.push_back(t.longs(50829, area));
    t.setFirst(t.ifd(raw));
    return std::make_unique<Parsed>(t.out);
}

// A query with just the raw frame's size and the crop's corner filled in. A size of 0 stands for a
// frame the decoder could not tell, which sends the readers to their fallback.
LensQuery frame(int w, int h, int left, int top)
{
    LensQuery q;
    q.frameWidth = w;
    q.frameHeight = h;
    q.cropLeft = left;
    q.cropTop = top;
    return q;
}

// Builds Nikon's nested data: a 10-byte header, then a complete TIFF structure of its own whose
// tag 5 holds the 72-byte block. Because the inner structure comes from its own builder, its
// offsets count from its own start and its byte order can differ from the outer file's.
std::vector<uint8_t> nikonBlock(int8_t flag, std::pair<int32_t, int32_t> r8, std::array<int32_t, 4> k,
                                bool little)
{
    TiffBytes b(little);
    std::vector<uint8_t> block(72, 0);
    block[4] = uint8_t(flag);
    // Writes one signed rational, numerator then denominator, 4 bytes each. The cast to unsigned
    // keeps the two's complement bits, so -100 over 10000 reads back as -0.01. The last one, at
    // 64, ends exactly at the block's 72 bytes.
    const auto put = [&](size_t at, int32_t n, int32_t d) {
        const std::vector<uint8_t> a = b.u32(uint32_t(n)), c = b.u32(uint32_t(d));
        std::copy(a.begin(), a.end(), block.begin() + ptrdiff_t(at));
        std::copy(c.begin(), c.end(), block.begin() + ptrdiff_t(at + 4));
    };
    put(8, r8.first, r8.second);
    // The coefficients lie in the block in falling order, k4 first and k1 last, with gaps between
    // them, so k is indexed backwards here.
    put(20, k[3], 10000); // k4
    put(28, k[2], 10000); // k3
    put(36, k[1], 10000); // k2
    put(64, k[0], 10000); // k1
    TiffBytes inner(little);
    inner.setFirst(inner.ifd({TiffBytes::bytes(5, block)}));
    std::vector<uint8_t> data{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    data.insert(data.end(), inner.out.begin(), inner.out.end());
    return data;
}

// Builds an Olympus-style maker note: the given header followed by a directory with tag 5386 as
// signed rationals. The values are stored in thousandths, so 1.05 becomes 1050 / 1000 and anything
// finer than 0.001 is lost.
std::vector<uint8_t> makerNote(const std::string &header, bool little, const std::vector<double> &m)
{
    TiffBytes t(little, header, 42, true);
    std::vector<int32_t> v;
    Entry e{5386, 10, uint32_t(m.size()), {}, -1};
    for (double x : m) {
        // Rounded, not truncated: a product that falls just under a whole number would otherwise
        // lose a thousandth.
        const std::vector<uint8_t> n = t.u32(uint32_t(int32_t(std::lround(x * 1000)))), d = t.u32(1000);
        e.data.insert(e.data.end(), n.begin(), n.end());
        e.data.insert(e.data.end(), d.begin(), d.end());
    }
    t.setFirst(t.ifd({e}));
    return t.out;
}

// Builds a Fujifilm RAF file: a 108-byte header and a big-endian TIFF structure with the curve in
// tag 61451.
std::vector<uint8_t> raf(const std::vector<uint16_t> &values)
{
    TiffBytes t(false);
    t.setFirst(t.ifd({t.shorts(61451, values)}));
    std::vector<uint8_t> file(108, 0);
    std::memcpy(file.data(), "FUJIFILMCCD-RAW", 15);
    // The structure's offset, of which only the lowest big-endian byte is non-zero. It must equal
    // the header's size above, so the two change together.
    file[103] = 108; // the structure right after the header
    file.insert(file.end(), t.out.begin(), t.out.end());
    return file;
}

} // namespace

// Each reader returns whether it found usable data and fills a Distortion. Apart from Fujifilm's,
// which takes the file source and h, they share one argument list: the TIFF, the query, the
// picture's width and height, its half diagonal h, and the crop factor. DNG data arrives as
// planes, Nikon's as coefficients, and the other makers' as a table of factors sampled every
// sampleStep.
class RawDistortionTest : public QObject {
    Q_OBJECT

private slots:
    // ActiveArea 10, 20, 110, 220 with the picture cropped at (20, 10):
    // the centre (0.5, 0.5) of the frame is (99.5, 49.5) in picture pixels and
    // the farthest corner hypot(100, 50) away.
    void dngWarp()
    {
        const auto f = dng(warpOpcodeList({kBarrel, kBarrel, kBarrel}, 0.5, 0.5), {10, 20, 110, 220});
        Distortion d;
        // The 300 x 200 frame must lose to the ActiveArea. The area is 200 wide from column 20, so
        // the centre is 20 + 0.5 x 200 - 20 (crop) - 0.5 = 99.5; taken from the frame it would be
        // 129.5. The half pixel turns an edge position into a pixel-centre one.
        QVERIFY(lens::readDngWarp(f->tiff, frame(300, 200, 20, 10), 200, 100, 0, 1, d));
        QCOMPARE(d.model, 6);
        QCOMPARE(d.planes.size(), size_t(3));
        // The last coefficient of the last plane: it is right only if the planes before it were
        // stepped through at the right size.
        QCOMPARE(d.planes[2].kt1, -0.0002);
        QCOMPARE(d.centreX, 99.5);
        QCOMPARE(d.centreY, 49.5);
        QCOMPARE(d.radius, float(std::hypot(100.0, 50.0)));
        QCOMPARE(d.source, std::string("the DNG's WarpRectilinear"));
    }

    void dngWarpFrames()
    {
        // No ActiveArea, no frame size: the decoded picture is the frame.
        const auto f = dng(warpOpcodeList({kBarrel}, 0.25, 0.5));
        Distortion d;
        QVERIFY(lens::readDngWarp(f->tiff, frame(0, 0, 4, 6), 200, 100, 0, 1, d));
        // The crop's corner is added and taken away again because the decoded picture itself
        // serves as the frame: 0.25 x 200 - 0.5 = 49.5 whatever the crop.
        QCOMPARE(d.centreX, 4 + 0.25 * 200 - 4 - 0.5);
        QCOMPARE(d.centreY, 6 + 0.5 * 100 - 6 - 0.5);
        // The raw frame told: that frame.
        Distortion e;
        QVERIFY(lens::readDngWarp(f->tiff, frame(400, 300, 0, 0), 200, 100, 0, 1, e));
        // 99.5, where the 200-pixel picture would have given 49.5.
        QCOMPARE(e.centreX, 0.25 * 400 - 0.5);
        // Another opcode before the warp is stepped over; a preview's list is not read.
        const auto g = dng(warpOpcodeList({kBarrel}, 0.5, 0.5, {{9, std::vector<uint8_t>(20, 7)}}));
        QVERIFY(lens::readDngWarp(g->tiff, frame(0, 0, 0, 0), 200, 100, 0, 1, d));
        // The list is a valid one, so the refusal below comes from the directory's kind alone.
        const auto preview = dng(warpOpcodeList({kBarrel}, 0.5, 0.5), {}, 1);
        QVERIFY(!lens::readDngWarp(preview->tiff, frame(0, 0, 0, 0), 200, 100, 0, 1, d));
    }

    void dngWarpRefusals_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("width");
        const auto bytes = [](const std::vector<uint8_t> &v) {
            return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
        };
        const Plane one{1, 0, 0, 0, 0, 0};
        std::vector<uint8_t> shortList = warpOpcodeList({kBarrel}, 0.5, 0.5);
        // One byte short, so the opcode's declared size reaches past the end of the list.
        shortList.resize(shortList.size() - 1);
        // After the 4-byte count comes a 16-byte opcode header whose last 4 bytes are the
        // big-endian size. Two planes need 4 + 2 x 48 + 16 = 116 bytes, which fits in the lowest
        // byte, so changing that one byte to 68 is enough. The list is then cut to match, leaving
        // the plane count as the only contradiction.
        std::vector<uint8_t> fewParams = warpOpcodeList({kBarrel, kBarrel}, 0.5, 0.5);
        // Claims two planes but carries 48 + 20 bytes of parameters.
        fewParams[4 + 12 + 3] = 68;
        fewParams.resize(4 + 16 + 68);
        QTest::newRow("identity planes") << bytes(warpOpcodeList({one, one}, 0.5, 0.5)) << 200;
        // The length is given explicitly because a string of zero bytes would otherwise count as
        // empty.
        QTest::newRow("list under 4 bytes") << QByteArray("\0\0\0", 3) << 200;
        QTest::newRow("parameters beyond the list") << bytes(shortList) << 200;
        QTest::newRow("fewer than 48N + 20 bytes") << bytes(fewParams) << 200;
        QTest::newRow("five planes") << bytes(warpOpcodeList({kBarrel, kBarrel, kBarrel, kBarrel, kBarrel},
                                                             0.5, 0.5))
                                     << 200;
        QTest::newRow("NaN coefficient") << bytes(warpOpcodeList({{NAN, 0, 0, 0, 0, 0}}, 0.5, 0.5)) << 200;
        QTest::newRow("infinite centre") << bytes(warpOpcodeList({kBarrel}, INFINITY, 0.5)) << 200;
        // The list is valid here; with no ActiveArea, no frame size and a 0 x 0 picture, nothing
        // is left to measure a radius from.
        QTest::newRow("zero radius") << bytes(warpOpcodeList({kBarrel}, 0.5, 0.5)) << 0;
    }
    void dngWarpRefusals()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, width);
        const auto f = dng(std::vector<uint8_t>(list.begin(), list.end()));
        Distortion d;
        QVERIFY(!lens::readDngWarp(f->tiff, frame(0, 0, 0, 0), width, width / 2, 0, 1, d));
    }

    // k1 = r(64), k2 = r(36), k3 = r(28), k4 = r(20); radius r(8) x half the
    // frame's diagonal / (21.6 / c).
    void nikon_data()
    {
        // The outer file is little-endian in both rows, so the MM row passes only if the inner
        // structure's own order mark is followed.
        QTest::addColumn<bool>("little");
        QTest::newRow("inner II") << true;
        QTest::newRow("inner MM") << false;
    }
    void nikon()
    {
        QFETCH(bool, little);
        const auto f =
            single({TiffBytes::bytes(51157, nikonBlock(1, {3, 2}, {-100, 200, -300, 400}, little))});
        Distortion d;
        // The frame is 3000 x 4000, half its diagonal 2500, so the radius is 1.5 x 2500 / 14.4,
        // about 260.4. The 999 passed as h is a decoy: used by mistake it would give about 104.
        QVERIFY(lens::readNikon(f->tiff, frame(3000, 4000, 0, 0), 0, 0, 999, 1.5f, d));
        QCOMPARE(d.model, 1);
        QCOMPARE(d.k1, -0.01f);
        QCOMPARE(d.k2, 0.02f);
        QCOMPARE(d.k3, -0.03f);
        QCOMPARE(d.k4, 0.04f);
        QCOMPARE(d.radius, float(1.5 * 2500.0 / (21.6 / 1.5)));
        QCOMPARE(d.source, std::string("Nikon's data"));
        // Without the frame size: h.
        Distortion e;
        QVERIFY(lens::readNikon(f->tiff, frame(0, 0, 0, 0), 0, 0, 1000, 1.0f, e));
        QCOMPARE(e.radius, float(1.5 * 1000 / 21.6));
    }

    void nikonRefusals_data()
    {
        QTest::addColumn<QByteArray>("data");
        const auto bytes = [](const std::vector<uint8_t> &v) {
            return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
        };
        std::vector<uint8_t> notNikon = nikonBlock(1, {1, 1}, {1, 1, 1, 1}, true);
        notNikon[0] = 'n';
        QTest::newRow("no Nikon header") << bytes(notNikon);
        // The 10-byte header is right, but only 4 of the inner TIFF header's 8 bytes follow, so
        // there is no directory offset to read.
        QTest::newRow("under 18 bytes") << QByteArray("Nikon\0\2\x10\0\0II*\0", 14);
        QTest::newRow("flag 0") << bytes(nikonBlock(0, {1, 1}, {1, 1, 1, 1}, true));
        QTest::newRow("r(8) 0") << bytes(nikonBlock(1, {0, 1}, {1, 1, 1, 1}, true));
        QTest::newRow("r(8) over 0 denominator") << bytes(nikonBlock(1, {1, 0}, {1, 1, 1, 1}, true));
        QTest::newRow("no coefficients") << bytes(nikonBlock(1, {1, 1}, {0, 0, 0, 0}, true));
        // -10000 / 10000 makes k1 exactly -1. The coefficients are not all zero, so this is a
        // different refusal from the row above.
        QTest::newRow("1 + k1 = 0") << bytes(nikonBlock(1, {1, 1}, {-10000, 1, 0, 0}, true));
    }
    void nikonRefusals()
    {
        QFETCH(QByteArray, data);
        const auto f = single({TiffBytes::bytes(51157, std::vector<uint8_t>(data.begin(), data.end()))});
        Distortion d;
        QVERIFY(!lens::readNikon(f->tiff, frame(3000, 2000, 0, 0), 0, 0, 1000, 1, d));
    }

    // Knots evenly over 0..1, values x 2^-14; linear between, flat beyond.
    void sony()
    {
        TiffBytes t;
        // The first value is the number of knots, the rest are the knots, stored as signed shorts
        // (type 8). 8192 x 2^-14 is 0.5, and the factor in the table is 1 + y.
        const auto f = single({t.shorts(28727, {5, 0, 8192, 16384, 8192, 0}, 8)});
        Distortion d;
        QVERIFY(lens::readSony(f->tiff, {}, 0, 0, 500, 1, d));
        QCOMPARE(d.radius, 500.0f);
        QCOMPARE(d.source, std::string("Sony's data"));
        QCOMPARE(d.samples.size(), size_t(4096));
        // Knots at 0, 0.25, 0.5, 0.75, 1 with y = 0, 0.5, 1, 0.5, 0.
        const auto at = [&](double u) { return d.samples[size_t(std::lround(u / double(d.sampleStep)))]; };
        QCOMPARE(d.samples[0], 1.0f);
        // The tolerance allows for reading the nearest table entry instead of the exact radius,
        // here at the peak where the curve has a corner.
        QVERIFY(std::fabs(at(0.5) - 2.0f) < 2e-3f);
        // Halfway between the knots at 0 and 0.25, so y is 0.25: this checks the linear
        // interpolation.
        QVERIFY(std::fabs(at(0.125) - 1.25f) < 2e-3f);
        QCOMPARE(d.samples.back(), 1.0f);
        // A declared count beyond the stored values: the stored ones.
        const auto g = single({t.shorts(28727, {100, 0, 16384, 0}, 8)});
        QVERIFY(lens::readSony(g->tiff, {}, 0, 0, 500, 1, d));
        // The lambda reads d by reference and so sees the new table: three knots at 0, 0.5 and 1,
        // with the peak again in the middle.
        QVERIFY(std::fabs(at(0.5) - 2.0f) < 2e-3f);
        // A negative first value lets the count decide.
        const auto n = single({t.shorts(28727, {uint16_t(-1), 0, 16384, 0}, 8)});
        // As a signed short the first value reads -1, so the three stored values after it are
        // taken as the knots.
        QVERIFY(lens::readSony(n->tiff, {}, 0, 0, 500, 1, d));
    }

    void makerCurveRefusals_data()
    {
        QTest::addColumn<int>("maker"); // 0 Sony, 1 Fujifilm
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("Sony: count under 3") << 0 << QList<int>{5, 100};
        // Two values are stored but one is declared: a declared number smaller than the stored one
        // holds.
        QTest::newRow("Sony: one knot") << 0 << QList<int>{1, 100, 100};
        QTest::newRow("Sony: all zero") << 0 << QList<int>{3, 0, 0, 0};
        // A Fujifilm list is one leading value plus n knots and n percentages, so its length must
        // be odd, and at least 5 for two knots.
        QTest::newRow("Fujifilm: even count") << 1 << QList<int>{0, 1, 2, 5, 6, 7};
        QTest::newRow("Fujifilm: under 5") << 1 << QList<int>{0, 1, 5};
        QTest::newRow("Fujifilm: all zero") << 1 << QList<int>{0, 1, 2, 0, 0};
    }
    void makerCurveRefusals()
    {
        QFETCH(int, maker);
        QFETCH(QList<int>, values);
        std::vector<uint16_t> v(values.begin(), values.end());
        Distortion d;
        if (maker == 0) {
            TiffBytes t;
            const auto f = single({t.shorts(28727, v, 8)});
            QVERIFY(!lens::readSony(f->tiff, {}, 0, 0, 500, 1, d));
        } else {
            const std::vector<uint8_t> file = raf(v);
            tiff::MemorySource source(file);
            QVERIFY(!lens::readFujifilm(source, 500, d));
        }
    }

    // Knots (value 1 + i) and percentages (value 1 + n + i).
    void fujifilm()
    {
        // Seven values, so n = 3: a leading 0, the knots 0, 50, 100, then the percentages 0, 10,
        // 30.
        const std::vector<uint8_t> file = raf({0, 0, 50, 100, 0, 10, 30});
        tiff::MemorySource source(file);
        Distortion d;
        QVERIFY(lens::readFujifilm(source, 800, d));
        QCOMPARE(d.radius, 800.0f);
        QCOMPARE(d.source, std::string("Fujifilm's data"));
        // Knots 0, 50, 100 with 0, 10, 30 %: over the table's radii 0 to 2, 1 + 0.1 u / 50.
        QVERIFY(std::fabs(d.samples[0] - 1.0f) < 1e-6f);
        // The last table entry still lies in the first segment, far below the knot at 50; at
        // radius 2 the factor is 1 + 0.1 x 2 / 50 = 1.004.
        QVERIFY(std::fabs(d.samples.back() - float(1.0 + 0.1 * (4095 * double(d.sampleStep)) / 50)) < 1e-5f);
        std::vector<uint8_t> other = file;
        other[0] = 'X';
        tiff::MemorySource otherSource(other);
        QVERIFY(!lens::readFujifilm(otherSource, 800, d));
    }

    // The forward mapping y = s x (1 + a16 x^2 + a8 x^4 + a22 x^6), inverted:
    // y(u g(u)) = u.
    void panasonic()
    {
        std::vector<uint8_t> block(32, 0);
        // Low byte first, matching the little-endian file that single() makes by default.
        const auto put = [&](size_t at, int16_t v) {
            block[at] = uint8_t(v);
            block[at + 1] = uint8_t(uint16_t(v) >> 8);
        };
        const double a16 = -3277 / 32768.0, a10 = 1638 / 32768.0;
        put(16, -3277);
        put(10, 1638);
        const auto f = single({TiffBytes::bytes(281, block)});
        Distortion d;
        QVERIFY(lens::readPanasonic(f->tiff, {}, 0, 0, 640, 1, d));
        QCOMPARE(d.radius, 640.0f);
        // The value at 10 sets the overall scale, about 1 / 1.05. With a16 near -0.1 the forward
        // mapping peaks at x = 1.83, where y is about 1.16; larger radii have no inverse on it.
        const double s = 1 / (1 + a10);
        for (int j : {0, 500, 1000, 1500}) {
            const double u = j * double(d.sampleStep), x = u * d.samples[size_t(j)];
            const double y = s * x * (1 + a16 * x * x);
            // At j = 0 both y and u are 0 whatever the table holds, so the check there is on the
            // factor itself, which tends to 1 / s at the centre.
            QVERIFY2(j == 0 ? std::fabs(d.samples[0] - 1 / s) < 1e-6 : std::fabs(y - u) < 1e-5,
                     qPrintable(QString::number(j)));
        }
        // The mapping stops increasing near x = 1.83: only its start is kept,
        // extended beyond it by its last two points.
        QVERIFY(std::isfinite(d.samples.back()));
        // No coefficients, or a short block: nothing.
        const auto none = single({TiffBytes::bytes(281, std::vector<uint8_t>(32, 0))});
        QVERIFY(!lens::readPanasonic(none->tiff, {}, 0, 0, 640, 1, d));
        // Filled with ones, so the coefficients are non-zero and the missing 32nd byte is the sole
        // reason to refuse.
        const auto shortBlock = single({TiffBytes::bytes(281, std::vector<uint8_t>(31, 1))});
        QVERIFY(!lens::readPanasonic(shortBlock->tiff, {}, 0, 0, 640, 1, d));
    }

    // "OLYMPUS\0" and "OM SYSTEM\0\0\0" maker notes give the same curve
    // g(u) = m3 (1 + m0 w + m1 w^2 + m2 w^3), w = (m3 u)^2.
    void olympus_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("little");
        // As with Nikon, the order belongs to the note: the file around it stays little-endian.
        QTest::newRow("OLYMPUS II") << QByteArray("OLYMPUS\0", 8) << true;
        QTest::newRow("OLYMPUS MM") << QByteArray("OLYMPUS\0", 8) << false;
        QTest::newRow("OM SYSTEM") << QByteArray("OM SYSTEM\0\0\0", 12) << true;
    }
    void olympus()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, little);
        const std::vector<uint8_t> note = makerNote(header.toStdString(), little, {-0.1, 0.02, 0.0, 1.05});
        const auto f = single({TiffBytes::bytes(37500, note)});
        Distortion d;
        QVERIFY(lens::readOlympus(f->tiff, {}, 4000, 3000, 0, 1, d));
        QCOMPARE(d.radius, 2500.0f); // 0.625 x max(4/3 x 3000, 4000)
        QCOMPARE(d.source, std::string("Olympus's data"));
        // m2 is 0 in this note, so the w^3 term is left out of the expected value.
        const double u = 100 * double(d.sampleStep), w = (1.05 * u) * (1.05 * u);
        QVERIFY(std::fabs(d.samples[100] - 1.05 * (1 - 0.1 * w + 0.02 * w * w)) < 1e-6);
    }

    void olympusRefusals_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QList<double>>("m");
        QTest::newRow("other header") << QByteArray("PENTAX \0", 8) << QList<double>{-0.1, 0, 0, 1};
        QTest::newRow("three values") << QByteArray("OLYMPUS\0", 8) << QList<double>{-0.1, 0, 0};
        // A zero m3 would make the factor 0 at every radius, collapsing the picture to a point.
        QTest::newRow("m3 = 0") << QByteArray("OLYMPUS\0", 8) << QList<double>{-0.1, 0, 0, 0};
        // m3 = 1 with the other terms 0 gives a factor of 1 everywhere: nothing to correct.
        QTest::newRow("identity") << QByteArray("OLYMPUS\0", 8) << QList<double>{0, 0, 0, 1};
    }
    void olympusRefusals()
    {
        QFETCH(QByteArray, header);
        QFETCH(QList<double>, m);
        const std::vector<uint8_t> note = makerNote(header.toStdString(), true, {m.begin(), m.end()});
        const auto f = single({TiffBytes::bytes(37500, note)});
        Distortion d;
        QVERIFY(!lens::readOlympus(f->tiff, {}, 4000, 3000, 0, 1, d));
        // Unequal order bytes.
        std::vector<uint8_t> mixed = makerNote("OLYMPUS\0", true, {-0.1, 0, 0, 1});
        mixed[9] = 'M';
        const auto g = single({TiffBytes::bytes(37500, mixed)});
        QVERIFY(!lens::readOlympus(g->tiff, {}, 4000, 3000, 0, 1, d));
    }

    // Only the first directory holding a tag decides.
    void firstDirectoryDecides()
    {
        TiffBytes t;
        // The second directory is written first because its offset goes into the first one as the
        // link to the next. It holds a usable curve and the first an all-zero one, so a reader
        // that went on searching after the refusal would return true.
        const uint32_t second = t.ifd({t.shorts(28727, {3, 0, 16384, 0}, 8)});
        t.setFirst(t.ifd({t.shorts(28727, {3, 0, 0, 0}, 8)}, second));
        Parsed f(t.out);
        Distortion d;
        QVERIFY(!lens::readSony(f.tiff, {}, 0, 0, 500, 1, d));
    }
};

// The test class is declared in this source file, so moc's output has to be included here, after
// the class.
QTEST_MAIN(RawDistortionTest)
#include "tst_rawdistortion.moc"
