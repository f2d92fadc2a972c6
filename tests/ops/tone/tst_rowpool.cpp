// The dynamic-range steps' row runner: where a job runs and that every row
// is done once, whatever the nesting or the number of callers.
#include "ops/tone/RowPool.h"
#include "platform/WorkerPool.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

// Checks how rows are split into chunks, which thread runs them, and that no row is missed or done
// twice. The tests set the worker pool's size, start a job with rowsInParallel and record the
// ranges its body received, reading the record after the call has returned. Jobs with fewer than 4
// rows per thread run as one call on the caller's own thread; larger ones are split into one chunk
// per thread. Nested jobs, two callers at once and a throwing body are held to the same rule of
// covering the rows.
class TestRowPool : public QObject {
    Q_OBJECT

    // Calls of a job and the rows each one covered.
    struct Calls {
        std::mutex lock;
        std::vector<std::pair<int, int>> ranges;
        std::set<std::thread::id> threads;
        // Chunks call this from several threads at once, and neither container allows that by
        // itself, so both are changed under the lock.
        void add(int begin, int end)
        {
            const std::lock_guard guard(lock);
            ranges.emplace_back(begin, end);
            threads.insert(std::this_thread::get_id());
        }
    };

    // Counts how often each row occurs: a gap leaves 0 and an overlap gives 2. The ranges must lie
    // within 0 to rows, as they index the counters directly. A failed comparison returns from this
    // helper, not from the test that called it.
    static void coversOnce(const std::vector<std::pair<int, int>> &ranges, int rows)
    {
        std::vector<int> hits(std::size_t(rows), 0);
        for (auto [b, e] : ranges)
            for (int r = b; r < e; ++r)
                ++hits[std::size_t(r)];
        for (int r = 0; r < rows; ++r)
            QCOMPARE(hits[std::size_t(r)], 1);
    }

private slots:
    // Qt Test runs this after each test and data row, so a pool size set in one does not carry
    // over to the next.
    void cleanup() { workers::setPoolSize(0); }

    void chunks_data()
    {
        QTest::addColumn<int>("i");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::newRow("first of 16 over 64") << 0 << 16 << 64 << 0 << 4;
        QTest::newRow("last of 16 over 64") << 15 << 16 << 64 << 60 << 64;
        // Chunk i runs from i * rows / n to (i + 1) * rows / n, both rounded down: 30 / 7 gives 4
        // and 40 / 7 gives 5. As one chunk's end is the next one's begin, uneven splits leave no
        // gaps.
        QTest::newRow("uneven: 3 of 7 over 10") << 3 << 7 << 10 << 4 << 5;
        // 2 / 4 gives 0 and 4 / 4 gives 1, so this chunk holds row 0, while chunk 0 would run from
        // 0 to 0.
        QTest::newRow("fewer rows than chunks: empty") << 1 << 4 << 2 << 0 << 1;
        // 15 * 400 000 000 is 6 000 000 000, more than a 32-bit int holds, so the product needs a
        // wider type.
        QTest::newRow("big counts do not wrap") << 15 << 16 << 400000000 << 375000000 << 400000000;
    }
    void chunks()
    {
        QFETCH(int, i);
        QFETCH(int, n);
        QFETCH(int, rows);
        QFETCH(int, begin);
        QFETCH(int, end);
        QCOMPARE(dynrange::rowChunk(i, n, rows), std::make_pair(begin, end));
    }

    void threadCountIsClamped()
    {
        workers::setPoolSize(40);
        QCOMPARE(dynrange::rowThreads(), 16);
        workers::setPoolSize(1);
        QCOMPARE(dynrange::rowThreads(), 1);
    }

    void smallJobsRunInlineOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("rows");
        // The body is still called once, with the range 0 to 0, so a body has to cope with an
        // empty range.
        QTest::newRow("no rows") << 16 << 0;
        // 16 threads need 64 rows before a job is split; this is one short.
        QTest::newRow("below 4 per thread") << 16 << 63;
        QTest::newRow("one thread, 3 rows") << 1 << 3;
        QTest::newRow("one thread, many rows: the caller in one call") << 1 << 1000;
    }
    void smallJobsRunInlineOnce()
    {
        QFETCH(int, threads);
        QFETCH(int, rows);
        workers::setPoolSize(threads);
        Calls calls;
        dynrange::rowsInParallel(rows, [&](int b, int e) { calls.add(b, e); });
        // This count comes first because a failure ends the test before the lines below read an
        // entry that is not there.
        QCOMPARE(calls.ranges.size(), std::size_t(1));
        QCOMPARE(calls.ranges[0], std::make_pair(0, rows));
        QCOMPARE(*calls.threads.begin(), std::this_thread::get_id());
    }

    void sixteenChunksOfFour()
    {
        // 64 rows are the smallest job that 16 threads share.
        workers::setPoolSize(16);
        Calls calls;
        dynrange::rowsInParallel(64, [&](int b, int e) { calls.add(b, e); });
        QCOMPARE(calls.ranges.size(), std::size_t(16));
        for (auto [b, e] : calls.ranges)
            QCOMPARE(e - b, 4);
        coversOnce(calls.ranges, 64);
    }

    // A body that starts an inner job, and two callers at once: all rows
    // done, nothing waits for anything else.
    void nestedAndSimultaneousCalls()
    {
        workers::setPoolSize(8);
        std::atomic<long long> inner{0};
        auto job = [&] {
            // These counters belong to one run of the job, while inner is shared by both callers.
            std::vector<std::atomic<int>> outer(200);
            dynrange::rowsInParallel(200, [&](int b, int e) {
                for (int r = b; r < e; ++r)
                    ++outer[std::size_t(r)];
                // 40 rows are enough for 8 threads to split, so the inner job is not inline merely
                // for being small. However it is run, it adds 40.
                dynrange::rowsInParallel(40, [&](int ib, int ie) { inner += ie - ib; });
            });
            for (auto &o : outer)
                if (o != 1)
                    return false;
            return true;
        };
        bool first = false, second = false;
        // The job reports through a bool because QVERIFY returns without a value and could not be
        // used inside it. Each flag is written by one thread and read after the join.
        std::thread other([&] { second = job(); });
        first = job();
        other.join();
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(inner.load(), 2LL * 8 * 40); // 8 outer chunks each, 40 inner rows each
    }

    // A throwing body: the other parts still end, the first error reaches
    // the caller, and the pool takes the next job.
    void throwingBodyReachesTheCaller()
    {
        workers::setPoolSize(8);
        std::atomic<int> done{0};
        bool caught = false;
        try {
            dynrange::rowsInParallel(64, [&](int b, int e) {
                // 8 threads get 8 rows each, so just the chunk of rows 0 to 7 throws, before it
                // adds anything.
                if (b == 0)
                    throw std::runtime_error("first rows failed");
                done += e - b;
            });
        } catch (const std::runtime_error &e) {
            caught = QByteArray(e.what()) == "first rows failed";
        }
        QVERIFY(caught);
        // The other seven chunks add 7 * 8 = 56. The full sum also shows that the call waited for
        // them before passing the error on, which it must, since the body refers to this
        // function's variables.
        QCOMPARE(done.load(), 56);
        Calls calls;
        dynrange::rowsInParallel(64, [&](int b, int e) { calls.add(b, e); });
        coversOnce(calls.ranges, 64);
    }
};

QTEST_GUILESS_MAIN(TestRowPool)
#include "tst_rowpool.moc"
