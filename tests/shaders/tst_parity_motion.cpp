// The video frame kernels' C++ bodies against their GLSL files.
#include "KernelParity.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/MotionBlocks.h"

#include <QtTest>

namespace {

// A 16-bit plane of code values (texels are code / 65535).
parity::Picture plane(QSize size, unsigned seed, int low, int high)
{
    // The picture holds four floats per texel even for this one-channel format, so each code goes
    // into red and the rest is filled with 0, 0, 1.
    parity::Picture p{compute::PixelFormat::R16, size, {}};
    // The floor turns each ramp value into a whole code before the division by 65535, so a texel
    // stands for an exact 16-bit integer. Code 1023 becomes 1023 / 65535, about 0.0156: the codes
    // sit in the low bits and are not stretched to the full 16-bit range.
    for (float v : parity::ramp(std::size_t(size.width() * size.height()), seed, float(low), float(high)))
        p.rgba.insert(p.rgba.end(), {std::floor(v) / 65535.0f, 0, 0, 1});
    return p;
}

} // namespace

// Each parity test fills a parameter block, lists the kernel's pictures and blocks by binding slot
// in a parity::Case, names the output slots and passes the case to check(). The device in rhi is
// shared by all of them: QtTest runs initTestCase before the first test and cleanupTestCase after
// the last. Slots ending in _data supply the rows for the test of the same name, which runs once
// per row.
class TestParityMotion : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;

    // Logs the reason for a mismatch before returning false, since QVERIFY in the caller would
    // report just the failed expression.
    bool check(const parity::Case &c, float abs, float rel)
    {
        QString why;
        const bool same = parity::bothRoadsAgree(rhi.get(), c, abs, rel, &why);
        if (!same)
            qWarning("%s", qPrintable(why));
        return same;
    }

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    void cleanupTestCase() { rhi.reset(); }

    void grade_data()
    {
        QTest::addColumn<QSize>("output");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("apple");
        // The output widths 37, 18, 9 and 25 against a 37-wide source give ratios of 1, 2.06, 4.11
        // and 1.48, so the rows between them reach all three values of the last flag set in
        // grade().
        QTest::newRow("same size, 4:2:0 video") << QSize(37, 21) << 0 << 10 << false << 0 << false;
        QTest::newRow("half size, 4:2:2 full, Apple") << QSize(18, 10) << 1 << 10 << true << 0 << true;
        QTest::newRow("quarter size, 12-bit 4:4:4") << QSize(9, 6) << 2 << 12 << false << 0 << false;
        QTest::newRow("Apple on video range") << QSize(37, 21) << 0 << 10 << false << 0 << true;
        QTest::newRow("8-bit, log footage") << QSize(25, 14) << 0 << 8 << false << 1 << false;
    }
    void grade()
    {
        QFETCH(QSize, output);
        QFETCH(int, layout);
        QFETCH(int, bitDepth);
        QFETCH(bool, fullRange);
        QFETCH(int, mode);
        QFETCH(bool, apple);
        const QSize luma(37, 21);
        // The odd 37 by 21 picture makes the subsampled planes round up: 19 columns for layouts 0
        // and 1, 11 rows for layout 0. Layout 2 keeps the full size.
        const QSize chroma(layout == 2 ? 37 : 19, layout == 0 ? 11 : 21);
        const int top = (1 << bitDepth) - 1;
        const int n = 9;
        MotionGradeBlock u;
        u.sizes = {float(luma.width()), float(luma.height()), float(chroma.width()), float(chroma.height())};
        // These ratios come from the real plane sizes, not from a nominal half: 19 / 37 is about
        // 0.514 and 11 / 21 about 0.524. The 0.5 in the last place is set just for layout 0, the
        // one layout with fewer chroma rows.
        u.chroma = {float(chroma.width()) / float(luma.width()),
                    float(chroma.height()) / float(luma.height()), 0.0f, layout == 0 ? 0.5f : 0.0f};
        const bool eight = bitDepth < 9;
        const float white = fullRange ? (eight ? 255 : 1023) : (eight ? 235 : 940);
        // Levels are given on the 8-bit scale below 9 bits and on the 10-bit scale otherwise, so
        // the 12-bit row also gets 64, 940, 512 and 896.
        u.levels = {fullRange ? 0.0f : (eight ? 16.0f : 64.0f), white, eight ? 128.0f : 512.0f,
                    fullRange ? white : (eight ? 224.0f : 896.0f)};
        // The first value is the step from the 10-bit scale to deeper codes: 1 << (12 - 10) = 4
        // for 12 bits, and 1 for 8 and 10 bits.
        u.coding = {bitDepth > 10 ? float(1 << (bitDepth - 10)) : 1.0f, 0.2627f, 0.0593f, 0};
        const double ratio = double(luma.width()) / output.width();
        u.flags = {fullRange ? 1 : 0, n, mode, ratio > 2.5 ? 3 : ratio > 1.3 ? 2 : 1};
        u.flags2 = {apple ? 1 : 0, 0, 0, 0};
        // A cube of n nodes a side with four floats per node, 9 * 9 * 9 * 4 = 2916 in all. The
        // values run a little outside 0 to 1.
        parity::Picture lattice{compute::PixelFormat::RGBA32F, QSize(n, n),
                                parity::ramp(std::size_t(n * n * n * 4), 7, -0.05f, 1.1f), n};
        parity::Case c;
        c.kernel = "motion_grade";
        c.dispatch = output;
        // The upper bound is top + 1 because plane() floors its values; with top itself, the
        // highest code would hardly occur.
        c.bindings = {parity::sampled(0, plane(luma, 1, 0, top + 1)),
                      parity::sampled(1, plane(chroma, 2, top / 8, top - top / 8)),
                      parity::sampled(2, plane(chroma, 3, top / 8, top - top / 8)),
                      parity::sampled(3, lattice),
                      parity::image(4, {compute::PixelFormat::RGBA32F, output, {}}),
                      parity::uniform(5, u)};
        c.outputs = {4};
        QVERIFY(check(c, 2e-6f, 2e-5f));
    }

    void screen()
    {
        const QSize size(37, 21);
        parity::Case c;
        c.kernel = "motion_screen";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, {compute::PixelFormat::RGBA32F, size,
                                          parity::ramp(std::size_t(37 * 21 * 4), 4, -0.1f, 1.2f)}),
                      parity::image(1, {compute::PixelFormat::RGBA8, size, {}})};
        c.outputs = {1};
        // The input runs past both ends of what RGBA8 can store, so clamping is exercised too. One
        // 8-bit step is allowed because the two sides may round a value near a boundary to
        // neighbouring codes; the step is the same size everywhere, hence no relative part.
        QVERIFY(check(c, 1.0f / 255.0f + 1e-6f, 0));
    }

    void luma_data()
    {
        QTest::addColumn<float>("inverseGamma");
        QTest::addColumn<float>("srgb");
        QTest::newRow("BT.1886") << float(1 / 2.4) << 0.0f;
        QTest::newRow("sRGB") << float(1 / 2.2) << 1.0f;
    }
    void luma()
    {
        QFETCH(float, inverseGamma);
        QFETCH(float, srgb);
        const QSize size(37, 21);
        MotionEncodeBlock u;
        u.coding = {inverseGamma, srgb, 0, 0};
        parity::Case c;
        c.kernel = "motion_luma";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, {compute::PixelFormat::RGBA32F, size,
                                          parity::ramp(std::size_t(37 * 21 * 4), 5, -0.1f, 1.2f)}),
                      parity::image(1, {compute::PixelFormat::R16, size, {}}), parity::uniform(2, u)};
        c.outputs = {1};
        // One step of the 16-bit output, plus a little slack for the float comparison itself.
        QVERIFY(check(c, 1.0f / 65535.0f + 1e-7f, 0));
    }

    void chroma_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("shiftX");
        QTest::addColumn<int>("shiftY");
        QTest::addColumn<float>("inverseGamma");
        QTest::addColumn<float>("srgb");
        QTest::newRow("4:2:0") << QSize(37, 21) << 1 << 1 << float(1 / 2.4) << 1.0f;
        QTest::newRow("4:2:2") << QSize(37, 21) << 1 << 0 << float(1 / 2.4) << 1.0f;
        QTest::newRow("4:4:4") << QSize(37, 21) << 0 << 0 << float(1 / 2.4) << 1.0f;
        // Rows longer than the body's padding: read in place, then the tail.
        QTest::newRow("4:2:0 wide, power") << QSize(203, 5) << 1 << 1 << float(1 / 2.4) << 0.0f;
        QTest::newRow("4:4:4 wide, identity") << QSize(141, 3) << 0 << 0 << 1.0f << 0.0f;
    }
    void chroma()
    {
        QFETCH(QSize, size);
        QFETCH(int, shiftX);
        QFETCH(int, shiftY);
        QFETCH(float, inverseGamma);
        QFETCH(float, srgb);
        // Divides by 1 << shift and rounds up, so an odd last column or row still gets a chroma
        // sample: 37 with shift 1 gives (37 + 1) >> 1 = 19, and with shift 0 stays 37.
        const QSize chromaSize((size.width() + (1 << shiftX) - 1) >> shiftX,
                               (size.height() + (1 << shiftY) - 1) >> shiftY);
        MotionEncodeBlock u;
        u.coding = {inverseGamma, srgb, 0, 0};
        u.chroma = {shiftX, shiftY, 0, 0};
        parity::Case c;
        c.kernel = "motion_chroma";
        c.dispatch = chromaSize;
        c.bindings = {
            parity::sampled(0, {compute::PixelFormat::RGBA32F, size,
                                parity::ramp(std::size_t(size.width() * size.height() * 4), 6, -0.1f, 1.2f)}),
            parity::image(1, {compute::PixelFormat::R16, chromaSize, {}}),
            parity::image(2, {compute::PixelFormat::R16, chromaSize, {}}), parity::uniform(3, u)};
        // The kernel writes its two planes in one dispatch, and both are compared.
        c.outputs = {1, 2};
        QVERIFY(check(c, 1.0f / 65535.0f + 1e-7f, 0));
    }

    // What the body cannot write is refused rather than written wrongly.
    void chromaRefuses_data()
    {
        QTest::addColumn<int>("shiftX");
        QTest::addColumn<int>("shiftY");
        QTest::addColumn<int>("planeFormat");
        QTest::newRow("quarter across") << 2 << 0 << int(compute::PixelFormat::R16);
        QTest::newRow("quarter down") << 1 << 2 << int(compute::PixelFormat::R16);
        QTest::newRow("float planes") << 1 << 1 << int(compute::PixelFormat::R32F);
    }
    void chromaRefuses()
    {
        QFETCH(int, shiftX);
        QFETCH(int, shiftY);
        QFETCH(int, planeFormat);
        const QSize size(8, 4), chromaSize(4, 2);
        const auto format = compute::PixelFormat(planeFormat);
        MotionEncodeBlock u;
        u.coding = {float(1 / 2.4), 0, 0, 0};
        u.chroma = {shiftX, shiftY, 0, 0};
        parity::Case c;
        c.kernel = "motion_chroma";
        c.dispatch = chromaSize;
        c.bindings = {parity::sampled(0, {compute::PixelFormat::RGBA32F, size,
                                          parity::ramp(std::size_t(8 * 4 * 4), 7, 0.0f, 1.0f)}),
                      parity::image(1, {format, chromaSize, {}}), parity::image(2, {format, chromaSize, {}}),
                      parity::uniform(3, u)};
        c.outputs = {1, 2};
        // Runs the C++ body alone, without the device. The row passes only if a
        // std::runtime_error, or a type derived from it, is thrown; a normal return fails.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parity::runOnCpu(c));
    }
};

// The test class is declared in this .cpp, so the moc output has to be included after it; without
// that the meta-object behind Q_OBJECT would be undefined at link time.
QTEST_MAIN(TestParityMotion)
#include "tst_parity_motion.moc"
