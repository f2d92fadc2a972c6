// Large picture buffers: a block of the allocator starts on a huge page and
// holds every value written to it; pages made ready in place keep their
// contents; a vector made ready first still starts at zero; and a large copy
// made on the pool delivers every value, the tail of a size that is no whole
// number of pieces included, on one worker as on many; a range zeroed by
// giving its pages back reads zero to its very ends and leaves its
// neighbours alone.

#include "platform/HugePages.h"
#include "platform/ReleasePages.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>

class LargeBuffersTest : public QObject {
    Q_OBJECT
private slots:
    void blocksHoldEveryValue_data() { sizeRows(); }
    void blocksHoldEveryValue()
    {
        QFETCH(qlonglong, count);
        QFETCH(int, workers);
        workers::setPoolSize(workers);
        const std::size_t n = std::size_t(count);
        unset::Buffer<float> b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = float(i % 65521);
        workers::setPoolSize(0);
        if (n * sizeof(float) >= unset::kHugeFrom)
            QCOMPARE(reinterpret_cast<std::uintptr_t>(b.data()) % hugepages::kHugePage, std::uintptr_t(0));
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] != float(i % 65521))
                QFAIL(qPrintable(QStringLiteral("value %1 lost").arg(i)));
    }

    void madeReadyInPlaceKeepsValues_data() { sizeRows(); }
    void madeReadyInPlaceKeepsValues()
    {
        QFETCH(qlonglong, count);
        QFETCH(int, workers);
        workers::setPoolSize(workers);
        std::vector<float> v(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = float(i % 65521) + 0.5f;
        const std::vector<float> before = v;
        unset::prepare(v.data(), v.size() * sizeof(float));
        const std::vector<float> zeros = unset::largeVector<float>(v.size());
        workers::setPoolSize(0);
        QVERIFY(v == before);
        QVERIFY(std::all_of(zeros.begin(), zeros.end(), [](float z) { return z == 0.0f; }));
    }

    void copiesEveryValue_data() { sizeRows(); }
    void copiesEveryValue()
    {
        QFETCH(qlonglong, count);
        QFETCH(int, workers);
        workers::setPoolSize(workers);
        unset::Buffer<float> from(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < from.size(); ++i)
            from[i] = float(i % 65521) + 0.5f;
        const unset::Buffer<float> to = unset::largeCopy(from);
        workers::setPoolSize(0);
        QCOMPARE(to.size(), from.size());
        QVERIFY(to == from);
    }

    void zeroedRangesReadZero_data() { sizeRows(); }
    void zeroedRangesReadZero()
    {
        QFETCH(qlonglong, count);
        const std::size_t n = std::size_t(count);
        unset::Buffer<float> b(n);
        std::fill(b.begin(), b.end(), 7.0f);
        // Neither end on a page: the bytes beside the whole pages are set too.
        const std::size_t first = 3, last = n - 5;
        QVERIFY(pages::zero(b.data() + first, (last - first) * sizeof(float)));
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] != (i >= first && i < last ? 0.0f : 7.0f))
                QFAIL(qPrintable(QStringLiteral("value %1 is %2").arg(i).arg(b[i])));
    }

private:
    static void sizeRows()
    {
        QTest::addColumn<qlonglong>("count");
        QTest::addColumn<int>("workers");
        QTest::newRow("small: left to the C library") << qlonglong(1000) << 0;
        QTest::newRow("one huge page and a bit") << qlonglong((std::size_t(1) << 19) + 5) << 0;
        QTest::newRow("whole pieces") << qlonglong(std::size_t(16) << 18) << 0;
        QTest::newRow("a short last piece") << qlonglong((std::size_t(9) << 18) + 77) << 0;
        QTest::newRow("a short last piece, one worker") << qlonglong((std::size_t(9) << 18) + 77) << 1;
    }
};

QTEST_GUILESS_MAIN(LargeBuffersTest)
#include "tst_largebuffers.moc"
