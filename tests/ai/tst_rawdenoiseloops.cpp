// The filters of the raw noise remover, against sums worked
// by hand and naive loops written here.

#include "ai/RawDenoiseLoops.h"
#include "platform/WorkerPool.h"

#include <QTest>

#include <cmath>

using namespace rawdenoise;

namespace {

// Mirror with the edge repeated (box filter) or about the edge (B3 step).
int mirrorRepeat(int i, int n)
{
    // One reflection can land beyond the other edge, so it repeats until the index is inside: with
    // n = 3, -5 becomes 4 and then 1. n must be at least 1, or the loop never ends.
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
}
int mirrorAbout(int i, int n)
{
    // At n = 1 the reflections would swing between 1 and -1 for ever, so a lone sample skips the
    // loop and gets index 0. With n = 13, -16 becomes 16 and then 8.
    while (n > 1 && (i < 0 || i >= n))
        i = i < 0 ? -i : 2 * n - 2 - i;
    return n > 1 ? i : 0;
}

std::vector<float> pattern(int w, int h)
{
    std::vector<float> v(size_t(w) * h);
    // The unequal factors make the picture differ along x and y, which helps to show up swapped or
    // shifted indices. Values run from 0 to about 0.96 and are the same in every run.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = float((x * 7 + y * 13) % 17) / 17.0f + 0.01f * float(x % 3);
    return v;
}

// The window mean summed directly, in double precision.
std::vector<float> naiveBox(const std::vector<float> &in, int w, int h, int r)
{
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    s += in[size_t(mirrorRepeat(y + dy, h)) * w + mirrorRepeat(x + dx, w)];
            // Mirrored samples count in full, so the divisor is the whole window even at the
            // borders: 9 at radius 1.
            out[size_t(y) * w + x] = float(s / double((2 * r + 1) * (2 * r + 1)));
        }
    return out;
}

std::vector<float> naiveB3(const std::vector<float> &in, int w, int h, int step)
{
    // The weights add up to 1, so a flat picture keeps its level. step only spreads the taps
    // apart: at step 8 they reach 16 samples to each side.
    static const double k[5] = {1.0 / 16, 1.0 / 4, 3.0 / 8, 1.0 / 4, 1.0 / 16};
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i)
                    s += k[j] * k[i] *
                         in[size_t(mirrorAbout(y + (j - 2) * step, h)) * w +
                            mirrorAbout(x + (i - 2) * step, w)];
            out[size_t(y) * w + x] = float(s);
        }
    return out;
}

void compare(const std::vector<float> &got, const std::vector<float> &expected, float tolerance)
{
    // Sizes come first because the loop indexes expected by the length of got. A failed check
    // returns from this helper, not from the test that called it.
    QCOMPARE(got.size(), expected.size());
    // Written as !(difference <= tolerance) so that a NaN, which fails the comparison, is reported
    // too.
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::abs(got[i] - expected[i]) <= tolerance))
            QFAIL(qPrintable(QString("value %1: %2 against %3").arg(i).arg(got[i]).arg(expected[i])));
}

} // namespace

class TestRawDenoiseLoops : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, so a pool size chosen by one row
    // does not carry over to the next.
    void cleanup() { workers::setPoolSize(0); }

    void boxFilterByHand()
    {
        // One row 1, 2, 4 at radius 1: mirrored 1 | 1 2 4 | 4; a single row
        // mirrors onto itself downwards.
        std::vector<float> row{1, 2, 4};
        boxFilter(row, 3, 1, 1);
        compare(row, {4.0f / 3, 7.0f / 3, 10.0f / 3}, 1e-6f);
        // 0 9 / 18 27 at radius 1, each pass mirrored with the edge repeated.
        std::vector<float> square{0, 9, 18, 27};
        boxFilter(square, 2, 2, 1);
        // Row pass: (0+0+9)/3 = 3, (0+9+9)/3 = 6; (18+18+27)/3 = 21, 24.
        // Column pass: (3+3+21)/3 = 9, (6+6+24)/3 = 12; (3+21+21)/3 = 15, 18.
        compare(square, {9, 12, 15, 18}, 1e-5f);
        // Radius 0 leaves a window of one sample, so the values must come back exactly, hence the
        // tolerance of 0.
        std::vector<float> same{1, 2, 3, 4};
        boxFilter(same, 2, 2, 0);
        compare(same, {1, 2, 3, 4}, 0);
    }

    void boxFilterMatchesNaiveSums_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("workers");
        QTest::newRow("radius 1") << 70 << 66 << 1 << 16;
        QTest::newRow("radius 5, one worker") << 70 << 66 << 5 << 1;
        QTest::newRow("radius past the edge") << 80 << 70 << 40 << 16;
        // One reflection is not enough here: 133 samples left of column 0, the index goes from
        // -133 to 132, -5 and 4.
        QTest::newRow("64 wide, radius 133") << 64 << 20 << 133 << 16;
        QTest::newRow("one column") << 1 << 90 << 3 << 16;
    }
    void boxFilterMatchesNaiveSums()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, r);
        QFETCH(int, workers);
        workers::setPoolSize(workers);
        std::vector<float> plane = pattern(w, h);
        // Worked out before the call, because boxFilter overwrites plane with its result.
        const std::vector<float> expected = naiveBox(plane, w, h, r);
        boxFilter(plane, w, h, r);
        compare(plane, expected, 2e-6f);
    }

    void b3ByHand()
    {
        // 0 0 16 0 0 at step 1, mirrored about the edges: 2 4 6 4 2.
        const std::vector<float> row{0, 0, 16, 0, 0};
        // Passed in empty: compare also checks that b3Smooth sized it to one value per pixel.
        std::vector<float> out;
        b3Smooth(row, out, 5, 1, 1);
        compare(out, {2, 4, 6, 4, 2}, 1e-6f);
    }

    void b3MatchesNaiveSums_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("step 1") << 1;
        QTest::newRow("step 4") << 4;
        QTest::newRow("step 8, mirrored twice") << 8;
    }
    void b3MatchesNaiveSums()
    {
        QFETCH(int, step);
        workers::setPoolSize(16);
        const int w = 13, h = 70;
        const std::vector<float> in = pattern(w, h);
        std::vector<float> out;
        b3Smooth(in, out, w, h, step);
        compare(out, naiveB3(in, w, h, step), 2e-6f);
    }

    void constantPlanesStayConstant()
    {
        std::vector<float> plane(size_t(90) * 70, 0.37f);
        boxFilter(plane, 90, 70, 17);
        compare(plane, std::vector<float>(plane.size(), 0.37f), 1e-6f);
        std::vector<float> out;
        b3Smooth(plane, out, 90, 70, 2);
        compare(out, plane, 1e-6f);
    }

    void luminanceReplaced_data()
    {
        QTest::addColumn<float>("oldY");
        QTest::addColumn<float>("newY");
        QTest::addColumn<float>("ratio"); // applied to (0.4, 0.2, 0.1) scaled to oldY
        QTest::addColumn<float>("grey");  // or the grey value when the old luminance is none
        QTest::newRow("halved") << 0.5f << 0.25f << 0.5f << -1.0f;
        // 0.9 / 0.1 asks for a factor of 9, held at 4, so the pixel ends at luminance 0.4 and not
        // at 0.9.
        QTest::newRow("at most four times") << 0.1f << 0.9f << 4.0f << -1.0f;
        QTest::newRow("at least a quarter") << 0.4f << 0.01f << 0.25f << -1.0f;
        // With oldY 0 all three channels are 0 and no factor could brighten them, so the target
        // itself becomes the grey value.
        QTest::newRow("black turns grey") << 0.0f << 0.3f << 0.0f << 0.3f;
        QTest::newRow("negative target is black") << 0.0f << -0.2f << 0.0f << 0.0f;
    }
    void luminanceReplaced()
    {
        QFETCH(float, oldY);
        QFETCH(float, newY);
        QFETCH(float, ratio);
        QFETCH(float, grey);
        // A pixel of luminance oldY: (0.4, 0.2, 0.1) has luma 0.225.
        const float s = oldY / 0.225f;
        std::vector<float> rgb{0.4f * s, 0.2f * s, 0.1f * s};
        std::vector<float> L{oldY};
        applyLuminance(rgb, L, {newY}, 1, 1);
        const std::vector<float> expected =
            grey >= 0 ? std::vector<float>{grey, grey, grey}
                      : std::vector<float>{0.4f * s * ratio, 0.2f * s * ratio, 0.1f * s * ratio};
        compare(rgb, expected, 1e-6f);
        // L has to follow the pixel as written, not newY; the two differ whenever the ratio is
        // held at a limit.
        QCOMPARE(L[0], luma(rgb[0], rgb[1], rgb[2]));
    }
};

// Runs without a GUI application, so no display is needed. The .moc include below belongs here
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRawDenoiseLoops)
#include "tst_rawdenoiseloops.moc"
