// Large working buffers handed back while a Recycling is open: kept and handed
// out again at the same size only, on the thread that opened it only, and
// freed when it closes (AddressSanitizer sees any block lost or freed twice).

#include "platform/UnsetBuffer.h"

#include <QtTest>

#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kLarge = (std::size_t(3) << 20) / sizeof(float); // 3 MB of floats

// How many of the pages of [data, data + bytes) are in memory.
std::size_t residentPages(const void *data, std::size_t bytes)
{
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (std::uintptr_t(data) + page - 1) / page * page;
    const std::uintptr_t to = (std::uintptr_t(data) + bytes) / page * page;
    std::vector<unsigned char> in((to - from) / page);
    if (mincore(reinterpret_cast<void *>(from), to - from, in.data()) != 0)
        return 0;
    return std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char v) { return v & 1; }));
}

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

    // A kept block whose pages are given back stays kept: it is handed out
    // again at its size, out of memory until it is written.
    void keptPagesGoBackWhileTheBlockStaysKept()
    {
        const unset::Recycling recycling;
        const float *kept = nullptr;
        {
            unset::Buffer<float> b(kLarge);
            std::fill(b.begin(), b.end(), 2.0f);
            kept = b.data();
            QVERIFY(residentPages(kept, kLarge * sizeof(float)) > 0);
        }
        unset::Recycling::releaseKeptPages();
        QCOMPARE(residentPages(kept, kLarge * sizeof(float)), std::size_t(0));
        unset::Buffer<float> again(kLarge);
        QCOMPARE(again.data(), kept);
        std::fill(again.begin(), again.end(), 3.0f);
        QCOMPARE(again[kLarge - 1], 3.0f);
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
