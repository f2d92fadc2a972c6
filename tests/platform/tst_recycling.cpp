// Large working buffers handed back while a Recycling is open: kept and handed
// out again at the same size only, on the thread that opened it only, and
// freed when it closes (AddressSanitizer sees any block lost or freed twice).

#include "platform/UnsetBuffer.h"

#include <QtTest>

#include <thread>

namespace {

constexpr std::size_t kLarge = (std::size_t(3) << 20) / sizeof(float); // 3 MB of floats

const float *blockOf(std::size_t n)
{
    unset::Buffer<float> b(n);
    b[n - 1] = 1.0f;
    return b.data();
}

} // namespace

class RecyclingTest : public QObject {
    Q_OBJECT
private slots:
    void keptBlocksComeBackAtTheirSize()
    {
        const unset::Recycling recycling;
        const float *first = blockOf(kLarge);
        QCOMPARE(blockOf(kLarge), first);      // the same block again
        QVERIFY(blockOf(kLarge + 1) != first); // another size takes a fresh one
        // Two alive at once: the second cannot be the first's.
        unset::Buffer<float> a(kLarge), b(kLarge);
        QVERIFY(a.data() != b.data());
        QVERIFY(a.data() == first || b.data() == first);
        // Small buffers are the ordinary allocator's: handed back, not kept.
        {
            unset::Buffer<float> small(256);
            small[255] = 1.0f;
        }
        QCOMPARE(unset::Recycling::take(256 * sizeof(float)), nullptr);
    }

    void nothingIsKeptOutsideAScopeOrOnAnotherThread()
    {
        float block = 0;
        QVERIFY(!unset::Recycling::keep(&block, kLarge * sizeof(float)));
        QCOMPARE(unset::Recycling::take(kLarge * sizeof(float)), nullptr);

        const unset::Recycling recycling;
        bool keptThere = true;
        std::thread([&] { keptThere = unset::Recycling::keep(&block, sizeof block); }).join();
        QVERIFY(!keptThere);
    }

    // The inner scope keeps what is handed back within it and frees it on
    // closing. A request within it takes a block of its size from the outer
    // scope when the inner one holds none (an engine hands a decode the last
    // one's rows this way); the outer one's other blocks stay for after.
    void scopesNest()
    {
        const unset::Recycling outer;
        const float *outerBlock = blockOf(kLarge);
        const float *otherBlock = blockOf(4 * kLarge);
        {
            const unset::Recycling inner;
            const float *innerBlock = blockOf(2 * kLarge);
            QCOMPARE(blockOf(2 * kLarge), innerBlock);
            QCOMPARE(blockOf(kLarge), outerBlock); // given back to the inner scope now
        }
        QCOMPARE(unset::Recycling::take(2 * kLarge * sizeof(float)), nullptr);
        QCOMPARE(unset::Recycling::take(kLarge * sizeof(float)), nullptr);
        QCOMPARE(blockOf(4 * kLarge), otherBlock);
    }
};

QTEST_MAIN(RecyclingTest)
#include "tst_recycling.moc"
