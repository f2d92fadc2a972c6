// The print and scan kernel on the device against the CPU reference, on both
// roads, with the dodge & burn and dust maps, tone shift, dye matrix and the
// gamut compression, and the edge cases of its lookups.
#include "GraphHarness.h"
#include "PrintReference.h"
#include "platform/ComputeDevice.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

namespace {

// The size of the tone table. The columns reach the kernel in flags.x and the rows reach the
// reference in lutRows, so table and inputs must change together.
constexpr int kColumns = 64;
constexpr int kRows = 5;

// A bell curve with height 1 at the centre; one width away it has fallen to exp(-0.5), about 0.61.
float gauss(float x, float centre, float width)
{
    return std::exp(-0.5f * (x - centre) * (x - centre) / (width * width));
}

// Dye, sensitivity, light and colour-matching tables over 81 wavelengths
// (380..780 nm), with a few wavelengths masked out of each stage.
std::vector<float> spectralTables()
{
    // One flat buffer of 18 x 81 floats. The blocks start at fixed offsets and hold one or three
    // values per wavelength: 0 to 242 has three, 243 to 323 one. Moving a block here would break
    // both readers of the buffer.
    std::vector<float> t(1458, 0.0f);
    for (int l = 0; l < 81; ++l) {
        const float nm = 380.0f + 5.0f * float(l);
        const float centres[3] = {650, 550, 450};
        for (int k = 0; k < 3; ++k) {
            t[std::size_t(3 * l + k)] = 0.9f * gauss(nm, centres[k] + 10, 45);
            t[std::size_t(486 + 3 * l + k)] = 0.02f * gauss(nm, centres[k] - 15, 25);
            t[std::size_t(729 + 3 * l + k)] = 1.1f * gauss(nm, centres[k], 40);
        }
        t[std::size_t(243 + l)] = 0.15f + 0.2f * gauss(nm, 450, 60); // orange base
        // Zero at l = 5, 22, 39, 56 and 73, that is 405, 490, 575, 660 and 745 nm.
        t[std::size_t(324 + l)] = (l % 17 == 5) ? 0.0f : 1.0f;
        t[std::size_t(405 + l)] = 0.8f + 0.4f * (nm - 380) / 400;
        t[std::size_t(972 + l)] = 0.05f;
        // Zero at l = 7, 20, 33, 46, 59 and 72. No wavelength is masked in both tables, so using
        // one in place of the other changes the result.
        t[std::size_t(1053 + l)] = (l % 13 == 7) ? 0.0f : 1.0f;
        t[std::size_t(1134 + l)] = 1.0f;
        t[std::size_t(1215 + 3 * l)] = 1.06f * gauss(nm, 600, 38) + 0.36f * gauss(nm, 445, 20);
        t[std::size_t(1215 + 3 * l + 1)] = 1.0f * gauss(nm, 556, 45);
        t[std::size_t(1215 + 3 * l + 2)] = 1.78f * gauss(nm, 449, 22);
    }
    return t;
}

// Density by log exposure, harder on lower rows.
std::vector<float> toneTable()
{
    // Four floats per texel, as the table is uploaded as a picture; the fourth stays 1.
    std::vector<float> lut(std::size_t(kColumns) * kRows * 4, 1.0f);
    // An S-curve from 0 to 2.4 that passes 1.2 at column 30 + 2c, so the three channels are offset
    // from each other. The spread grows from 5 in row 0 to 9 in row 4, which makes row 0 the
    // steepest.
    for (int row = 0; row < kRows; ++row)
        for (int x = 0; x < kColumns; ++x)
            for (int c = 0; c < 3; ++c)
                lut[(std::size_t(row) * kColumns + x) * 4 + c] =
                    2.4f / (1.0f + std::exp(-(float(x) - 30.0f - 2.0f * float(c)) / (5.0f + float(row))));
    return lut;
}

// Turns a row-by-row matrix into three column vectors: xyzToRGB0 becomes 1.7167, -0.6667, 0.0176.
// The fourth component is unused and zero.
void setColumns(float4 &a, float4 &b, float4 &c, const float m[9]) // m row by row
{
    a = {m[0], m[3], m[6], 0};
    b = {m[1], m[4], m[7], 0};
    c = {m[2], m[5], m[8], 0};
}

// The values common to all rows. The device and the reference are both fed from this one
// structure, so a difference in the output comes from the calculation and not from the inputs.
printref::Inputs baseInputs()
{
    printref::Inputs in;
    in.tables = spectralTables();
    in.toneLut = toneTable();
    in.lutRows = kRows;
    PrintUniforms &u = in.u;
    const float xyzToRgb[9] = {1.7167f, -0.3557f, -0.2534f, -0.6667f, 1.6165f,
                               0.0158f, 0.0176f,  -0.0428f, 0.9421f};
    setColumns(u.xyzToRGB0, u.xyzToRGB1, u.xyzToRGB2, xyzToRgb);
    // The Oklab matrices for linear sRGB. fromLms is the inverse of toLms up to rounding, so the
    // two can only be changed as a pair.
    const float toLms[9] = {0.4122214708f, 0.5363325363f, 0.0514459929f, 0.2119034982f, 0.6806995451f,
                            0.1073969566f, 0.0883024619f, 0.2817188376f, 0.6299787005f};
    const float fromLms[9] = {4.0767416621f,  -3.3077115913f, 0.2309699292f,  -1.2684380046f, 2.6097574011f,
                              -0.3413193965f, -0.0041960863f, -0.7034186147f, 1.7076147010f};
    setColumns(u.gamutRGBToLMS0, u.gamutRGBToLMS1, u.gamutRGBToLMS2, toLms);
    setColumns(u.gamutLMSToRGB0, u.gamutLMSToRGB1, u.gamutLMSToRGB2, fromLms);
    u.exposureFactorMidgray = {1.3f, 1.1f, 0.9f, 0};
    u.exposure = {1.4f, 40.0f, -3.0f, 0.05f};
    u.grades = {-40, 40, 0, 2.5f};
    u.illuminantXYZ = {0.9642f, 1.0f, 0.8251f, 0};
    u.gamut = {0.95f, 1.0f, 1.6f, 0};
    // Only the column count is set here; the test fills in the switches for maps, gamut
    // compression and scan.
    u.flags = {kColumns, 0, 0, 0};
    // The identity, so positions are unchanged unless a row sets a shape.
    in.shape.columns = {1, 0, 0, 1};
    return in;
}

// Densities of a negative, from thin to dense, neutral and coloured.
std::vector<float> negative(int width, int height)
{
    // The fixed seed gives the same picture in each run, so a failing pixel can be looked at
    // again.
    std::mt19937 random(21);
    std::uniform_real_distribution<float> density(0.0f, 2.2f);
    std::vector<float> pixels(std::size_t(width) * height * 4, 1.0f);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i % 4 != 3)
            pixels[i] = density(random);
    // Set after the random fill, which would overwrite them. These two pixels test the ends of the
    // lookups; a density of 9 passes only 10^-9 of the light.
    pixels[0] = pixels[1] = pixels[2] = 0; // clear film
    pixels[4] = pixels[5] = pixels[6] = 9; // opaque: no paper exposure at all
    return pixels;
}

// The print kernel samples its maps with the graph's linear sampler.
class PrintHarness : public GraphHarness {
public:
    using GraphHarness::GraphHarness;
};

} // namespace

class PrintKernelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        failOnHazardWarnings();
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    // Releases the device after the last row instead of leaving it to the destruction of the test
    // object.
    void cleanupTestCase() { rhi.reset(); }
    void matchesReference_data();
    void matchesReference();

private:
    // One device serves all rows; each row builds its own harness on it.
    compute::RhiPtr rhi;
};

void PrintKernelTest::matchesReference_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("maps");
    QTest::addColumn<bool>("gamut");
    QTest::addColumn<int>("shift");
    QTest::addColumn<bool>("shaped");
    QTest::addColumn<bool>("half");
    QTest::newRow("print") << "print" << false << false << 0 << false << false;
    QTest::newRow("print, gamut compression") << "print" << false << true << 0 << false << false;
    QTest::newRow("print, maps, preflash, glare, shift") << "print" << true << false << 6 << false << false;
    // With a single sample of 5 in the buffer, any use of the shift would move the result far
    // beyond the tolerance.
    QTest::newRow("print, one shift sample is not applied")
        << "print" << false << false << 1 << false << false;
    QTest::newRow("print, maps through a shape") << "print" << true << true << 0 << true << false;
    QTest::newRow("scan, fade, dyes, dust") << "scan" << true << false << 4 << false << false;
    QTest::newRow("scan, gamut compression") << "scan" << false << true << 0 << false << false;
    // Half floats store fewer digits, so this row is compared with ten times the tolerance of the
    // plain one.
    QTest::newRow("print, half floats") << "print" << false << true << 0 << false << true;
}

void PrintKernelTest::matchesReference()
{
    QFETCH(QString, road);
    QFETCH(bool, maps);
    QFETCH(bool, gamut);
    QFETCH(int, shift);
    QFETCH(bool, shaped);
    QFETCH(bool, half);
    // The sides differ, so a mix-up of width and height shows.
    const QSize size(23, 17);
    printref::Inputs in = baseInputs();
    PrintUniforms &u = in.u;
    u.flags.z = gamut ? 1 : 0;
    u.flags.w = road == "scan" ? 1 : 0;
    if (road == "scan") {
        u.exposure = {2.0f, 35.0f, -1.0f, 0.06f};
        u.slide = {0.002f, 0.1f, 0.0f, 0.2f};
        u.flags2.z = 1;
        // Entries facing each other across the diagonal differ, such as 0.05 and 0.1, so a
        // transposed matrix would be noticed.
        u.slideDyes0 = {1.0f, 0.05f, 0.0f, 0.02f};
        u.slideDyes1 = {0.1f, 0.9f, 0.05f, 0.0f};
        u.slideDyes2 = {0.0f, 0.1f, 1.1f, -0.01f};
    }
    // Without a shift the buffer still holds two samples, both zero, so there is something to bind
    // and adding it changes nothing.
    in.toneShift = {0.0f, 0.0f};
    if (shift > 0) {
        in.toneShift.clear();
        for (int i = 0; i < shift; ++i)
            in.toneShift.push_back(0.08f * std::sin(float(i)));
    }
    // Must equal the number of samples in toneShift: 2 for the zeros above, otherwise the row's
    // own count.
    u.flags2.x = shift > 0 ? shift : 2;
    if (shift == 1)
        in.toneShift = {5.0f}; // would be visible if it were applied
    // Neutral maps of one texel. The kernel's bindings are filled in every row, even when the maps
    // are switched off.
    in.dodgeBurn = {1, 1, 4, {0, 0, 0, 0}};
    in.dust = {1, 1, 1, {1.0f}};
    if (maps) {
        u.flags.y = 1;
        u.flags2.y = 1;
        u.preflashRaw = {0.002f, 0.003f, 0.004f, 0};
        u.grades.z = 0.01f;
        // Six texels of four values, 3 across and 2 down, with both signs so that lightening and
        // darkening are covered.
        in.dodgeBurn = {3, 2, 4, {0.3f, -10, 0.0f, 0, -0.2f, 60,  0.5f, 0, 0.1f,  0,  1.0f, 0,
                                  0.0f, 30,  0.2f, 0, 0.25f, -50, 0.8f, 0, -0.1f, 10, 0.0f, 0}};
        // One transmission throughout: how the device filters an 8-bit map is
        // its own affair, where the dust acts is the kernel's.
        in.dust = {4, 3, 1, std::vector<float>(12, 0.6f)};
    }
    if (shaped) {
        in.shape.shaped = {1, 0, 0, 0};
        // The values 0.1 and -0.1 differ, so swapping rows and columns would show.
        in.shape.columns = {0.8f, 0.1f, -0.1f, 0.9f};
        // The picture of 23 x 17 fits inside 26 x 19 at this offset: 2 + 23 = 25 and 1 + 17 = 18.
        in.shape.offsetSize = {2.0f, 1.0f, 26.0f, 19.0f};
    }
    const std::vector<float> film = negative(size.width(), size.height());
    const compute::PixelFormat format = half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;

    PrintHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *cmy = graph.picture(film, size, false);
    compute::Image *dst = graph.texture(format, size, true);
    compute::Image *tone = graph.picture(in.toneLut, QSize(kColumns, kRows), false);
    compute::Image *dodge =
        graph.picture(in.dodgeBurn.values, QSize(in.dodgeBurn.width, in.dodgeBurn.height), false);
    std::vector<unsigned char> dustBytes;
    for (float v : in.dust.values)
        dustBytes.push_back((unsigned char)std::lround(v * 255));
    // The reference must work with the rounded value too. 0.6 is exactly 153 / 255, but 0.5 would
    // become 128 / 255, about 0.502.
    for (float &v : in.dust.values) // what the GPU sees of an 8-bit map
        v = std::round(v * 255) / 255;
    compute::Image *dustTexture =
        graph.texture(compute::PixelFormat::R8, QSize(in.dust.width, in.dust.height), false);
    graph.upload(dustTexture, dustBytes.data(), quint32(dustBytes.size()));
    compute::Buffer *tables = graph.buffer(in.tables.data(), in.tables.size() * sizeof(float));
    compute::Buffer *shiftBuffer = graph.buffer(in.toneShift.data(), in.toneShift.size() * sizeof(float));
    // The binding numbers are a contract with the kernel. The format picks the variant that
    // matches dst, the only image it writes.
    graph.dispatch(compute::kernelFor("print_and_scan", format).constData(),
                   {graph.sampled(0, cmy), compute::imageStore(1, dst), graph.sampled(2, tone),
                    compute::sampledImage(3, dodge, compute::Filter::Linear), compute::bufferLoad(4, tables),
                    graph.ubuf(5, graph.uniformsOf(in.u)), compute::bufferLoad(6, shiftBuffer),
                    graph.ubuf(7, graph.uniformsOf(in.shape)),
                    compute::sampledImage(8, dustTexture, compute::Filter::Linear)});
    // Read back as four floats per pixel, for the half float format as well.
    const std::vector<float> out = graph.runAndRead(dst);

    // Filtered map reads carry the sampler's own weight precision.
    const float tolerance = half ? 2e-3f : maps ? 3e-3f : 2e-4f;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const float *d = &film[(std::size_t(y) * size.width() + x) * 4];
            const printref::V3 want =
                printref::printPixel(in, {d[0], d[1], d[2]}, x, y, size.width(), size.height());
            const float *got = &out[(std::size_t(y) * size.width() + x) * 4];
            // The limit is relative, plus a small absolute part for values near zero: for 0.5 at
            // 2e-4 it is 1.02e-4. A NaN from the device fails as well, because its comparison is
            // false.
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::fabs(got[c] - want[std::size_t(c)]) <=
                             tolerance * std::fabs(want[std::size_t(c)]) + 2e-6f,
                         qPrintable(QStringLiteral("%1,%2 c%3: %4 vs %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c)
                                        .arg(got[c])
                                        .arg(want[std::size_t(c)])));
            QCOMPARE(got[3], 1.0f);
        }
    // An independent check, which would also catch an error shared by kernel and reference. The
    // loop includes alpha, whose value of 1 lies within the range.
    if (gamut) // the compression leaves nothing far outside the output range
        for (std::size_t i = 0; i < out.size(); ++i)
            QVERIFY(out[i] > -0.01f && out[i] < 1.01f);
}

QTEST_MAIN(PrintKernelTest)
#include "tst_printkernel.moc"
