// Highlight block size, block colour fill and Lanczos weights, the small
// pieces the CPU and GPU decodes share.
#include "raw/HighlightBlocks.h"
#include "raw/Lanczos.h"

#include <QtTest>

#include <cmath>

class HighlightBlocksTest : public QObject {
    Q_OBJECT
private slots:
    void blockSize_data();
    void blockSize();
    void loneEmptyBlockTakesMeanOfFilledNeighbours();
    void coloursSpreadOneBlockPerSweep();
    void brokenSumsCountAsEmpty();
    void sparseGridStaysEmpty_data();
    void sparseGridStaysEmpty();
    void lanczosTaps_data();
    void lanczosTaps();
    void lanczosAtUnitScaleCopiesSamples();
    void lanczosRefusesNonPositiveScale();
};

void HighlightBlocksTest::blockSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("expected");
    QTest::newRow("tiny") << 1 << 1 << 8;
    QTest::newRow("long side 2303") << 2303 << 1000 << 8;
    QTest::newRow("long side 2304") << 1000 << 2304 << 9;
    QTest::newRow("6000 wide") << 6000 << 4000 << 23;
    QTest::newRow("6000 tall") << 4000 << 6000 << 23;
}

void HighlightBlocksTest::blockSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, expected);
    QCOMPARE(highlightBlockSize(width, height), expected);
}

void HighlightBlocksTest::loneEmptyBlockTakesMeanOfFilledNeighbours()
{
    // 3x3 grid: the centre has too few samples; its four neighbours are filled
    // with different colours, the corners too (they must not count).
    std::vector<float4> sums(9, float4{1000, 1000, 1000, 100}); // colour (10, 10, 10)
    sums[1] = {20 * 17, 0, 0, 17};                              // up: (20, 0, 0), just over 16 samples
    sums[3] = {0, 40 * 50, 0, 50};                              // left: (0, 40, 0)
    sums[5] = {0, 0, 80 * 20, 20};                              // right: (0, 0, 80)
    sums[7] = {4 * 30, 4 * 30, 4 * 30, 30};                     // down: (4, 4, 4)
    sums[4] = {999, 999, 999, 16};                              // 16 samples: not enough
    const auto blocks = fillBlockColours(sums, 3, 3);
    QCOMPARE(blocks.size(), std::size_t(9));
    QCOMPARE(blocks[4][0], (20.0f + 0 + 0 + 4) / 4);
    QCOMPARE(blocks[4][1], (0.0f + 40 + 0 + 4) / 4);
    QCOMPARE(blocks[4][2], (0.0f + 0 + 80 + 4) / 4);
    QCOMPARE(blocks[4][3], 1.0f);
    QCOMPARE(blocks[1][0], 20.0f);
    QCOMPARE(blocks[1][3], 1.0f);
}

void HighlightBlocksTest::coloursSpreadOneBlockPerSweep()
{
    // One filled block at the left end of a row of five: each sweep reads the
    // row as it stood, so every block ends up with the same colour, and a
    // second filled block at the right end meets it in the middle.
    std::vector<float4> sums(5, float4{0, 0, 0, 0});
    sums[0] = {17, 34, 51, 17};             // (1, 2, 3)
    sums[4] = {17 * 5, 17 * 6, 17 * 7, 17}; // (5, 6, 7)
    const auto blocks = fillBlockColours(sums, 5, 1);
    QCOMPARE(blocks[1][0], 1.0f);
    QCOMPARE(blocks[3][0], 5.0f);
    // The middle block is filled in the second sweep from blocks 1 and 3.
    QCOMPARE(blocks[2][0], 3.0f);
    QCOMPARE(blocks[2][2], 5.0f);
    for (const auto &b : blocks)
        QCOMPARE(b[3], 1.0f);
}

void HighlightBlocksTest::brokenSumsCountAsEmpty()
{
    // A block whose sums hold NaN or infinity is refilled from its neighbours
    // instead of spreading the broken value.
    const float nan = std::nanf("");
    std::vector<float4> sums(3, float4{34, 34, 34, 17}); // (2, 2, 2)
    sums[1] = {nan, 0, 0, 100};
    sums[2] = {INFINITY, 0, 0, 100};
    const auto blocks = fillBlockColours(sums, 3, 1);
    for (const auto &b : blocks)
        QVERIFY(b == (float4{2, 2, 2, 1}));
}

void HighlightBlocksTest::sparseGridStaysEmpty_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("sumCount"); // how many sums the vector holds
    QTest::newRow("4x3, 16 samples each") << 4 << 3 << 12;
    QTest::newRow("short sum list") << 4 << 3 << 5;
    QTest::newRow("single block") << 1 << 1 << 1;
}

void HighlightBlocksTest::sparseGridStaysEmpty()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, sumCount);
    const std::vector<float4> sums(std::size_t(sumCount), float4{5, 5, 5, 16});
    const auto blocks = fillBlockColours(sums, columns, rows);
    QCOMPARE(blocks.size(), std::size_t(columns * rows));
    for (const auto &b : blocks)
        QVERIFY(b == (float4{0, 0, 0, 0}));
}

void HighlightBlocksTest::lanczosTaps_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("expectedTaps");
    QTest::newRow("same size") << 1.0 << 0.0 << 7;
    QTest::newRow("enlarge 2") << 2.0 << 0.0 << 7;
    QTest::newRow("half") << 0.5 << 0.0 << 13;
    QTest::newRow("half, shifted") << 0.5 << 3.25 << 13;
    QTest::newRow("quarter") << 0.25 << 0.0 << 25;
    QTest::newRow("0.4, negative offset") << 0.4 << -1.5 << 17;
}

void HighlightBlocksTest::lanczosTaps()
{
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(int, expectedTaps);
    std::vector<int> first{42, 42};
    std::vector<float> weights{1, 2, 3};
    int taps = 0;
    const int n = 37;
    lanczosWeights(n, scale, offset, first, weights, taps);
    QCOMPARE(taps, expectedTaps);
    QCOMPARE(first.size(), std::size_t(n));
    QCOMPARE(weights.size(), std::size_t(n * taps));
    const double b = std::min(1.0, scale);
    for (int i = 0; i < n; ++i) {
        const double d = (i + 0.5 + offset) / scale - 0.5;
        QCOMPARE(first[std::size_t(i)], int(std::floor(d)) - (taps - 1) / 2);
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            const float w = weights[std::size_t(i * taps + j)];
            sum += w;
            // Taps three lobes or more away from the centre carry nothing.
            if (std::abs((first[std::size_t(i)] + j - d) * b) >= 3.0)
                QCOMPARE(w, 0.0f);
        }
        QVERIFY2(std::abs(sum - 1.0) < 1e-5, qPrintable(QString::number(sum, 'g', 10)));
    }
}

void HighlightBlocksTest::lanczosAtUnitScaleCopiesSamples()
{
    // At scale 1 every output centre lands on a source sample: one weight 1.
    std::vector<int> first;
    std::vector<float> weights;
    int taps = 0;
    lanczosWeights(4, 1.0, 0.0, first, weights, taps);
    QCOMPARE(taps, 7);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(first[std::size_t(i)], i - 3);
        for (int j = 0; j < 7; ++j)
            QVERIFY(std::abs(weights[std::size_t(i * 7 + j)] - (j == 3 ? 1.0f : 0.0f)) < 1e-6f);
    }
}

void HighlightBlocksTest::lanczosRefusesNonPositiveScale()
{
    for (const double scale : {0.0, -1.0, std::nan("")}) {
        std::vector<int> first{1};
        std::vector<float> weights{1};
        int taps = 5;
        lanczosWeights(10, scale, 0.0, first, weights, taps);
        QCOMPARE(taps, 0);
        QVERIFY(first.empty());
        QVERIFY(weights.empty());
    }
}

QTEST_GUILESS_MAIN(HighlightBlocksTest)
#include "tst_highlightblocks.moc"
