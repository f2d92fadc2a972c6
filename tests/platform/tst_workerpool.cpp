// The worker pool: the split into pieces, who runs them, errors, nesting,
// callers at once, and workers that sleep when there is nothing to do.
#include "platform/WorkerPool.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

using Ranges = std::vector<std::pair<int, int>>;
Q_DECLARE_METATYPE(Ranges)

namespace {

// The ranges a call handed out and the threads that ran them.
struct Record {
    std::mutex lock;
    std::vector<std::pair<int, int>> ranges;
    std::set<std::thread::id> threads;
    void add(int first, int last)
    {
        const std::lock_guard guard(lock);
        ranges.emplace_back(first, last);
        threads.insert(std::this_thread::get_id());
    }
};

// Holds every arrival until `count` threads are in, or gives up after a
// while (false) so that a pool short of threads fails instead of hanging.
class Gate {
public:
    explicit Gate(int count) : expected(count) {}
    bool arriveAndWait()
    {
        std::unique_lock guard(lock);
        if (++arrived == expected)
            opened.notify_all();
        return opened.wait_for(guard, std::chrono::seconds(20), [&] { return arrived >= expected; });
    }

private:
    std::mutex lock;
    std::condition_variable opened;
    int arrived = 0;
    const int expected;
};

// utime + stime ticks of the pool's worker threads, by thread id.
std::map<QString, long long> workerTicks()
{
    std::map<QString, long long> ticks;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "halvex worker")
            continue;
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: state is field 3,
        // utime and stime are fields 14 and 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks[task] = fields[11].toLongLong() + fields[12].toLongLong();
    }
    return ticks;
}

} // namespace

class TestWorkerPool : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { workers::setPoolSize(0); }

    // Piece i covers count * i / pieces .. count * (i + 1) / pieces whatever
    // the thread count; every index once; one thread keeps all on the caller.
    // (How many threads run at once is teamIsAtMostThreads's: over a call,
    // oneTBB may hand a slot from one worker to another, so the distinct
    // threads seen can outnumber the team.)
    void bounds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("threads");
        QTest::newRow("uneven split") << 10 << 3 << 2;
        QTest::newRow("fewer items than pieces") << 5 << 8 << 4;
        QTest::newRow("more threads than pieces") << 100 << 4 << 16;
        QTest::newRow("one thread") << 1000 << 64 << 1;
        QTest::newRow("sixteen threads") << 1000 << 64 << 16;
        QTest::newRow("pool size") << 999 << 37 << 0;
        QTest::newRow("one item") << 1 << 1 << 8;
        QTest::newRow("big counts do not wrap") << 2000000000 << 7 << 3;
    }
    void bounds()
    {
        QFETCH(int, count);
        QFETCH(int, pieces);
        QFETCH(int, threads);
        Record record;
        workers::forPieces(count, pieces, threads, [&](int first, int last) { record.add(first, last); });

        const int expectedPieces = std::min(pieces, count);
        std::set<std::pair<int, int>> expected;
        for (long long i = 0; i < expectedPieces; ++i)
            expected.emplace(int(count * i / expectedPieces), int(count * (i + 1) / expectedPieces));
        const std::set<std::pair<int, int>> got(record.ranges.begin(), record.ranges.end());
        QCOMPARE(record.ranges.size(), std::size_t(expectedPieces)); // each piece once
        QVERIFY(got == expected);
        const int team = threads > 0 ? threads : workers::poolSize();
        if (team == 1)
            QVERIFY(*record.threads.begin() == std::this_thread::get_id());
    }

    // Bands of ceil(count / bands) items from 0, the last one shorter, on any
    // thread count: the split of loops whose results depend on it.
    void equalBands_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("threads");
        QTest::addColumn<Ranges>("expected");
        QTest::newRow("5 rows in 8 bands") << 5 << 8 << 0 << Ranges{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
        QTest::newRow("100 rows in 8 bands on 3 threads")
            << 100 << 8 << 3
            << Ranges{{0, 13}, {13, 26}, {26, 39}, {39, 52}, {52, 65}, {65, 78}, {78, 91}, {91, 100}};
        QTest::newRow("9 rows in 4 bands make 3") << 9 << 4 << 8 << Ranges{{0, 3}, {3, 6}, {6, 9}};
        QTest::newRow("64 rows in 8 bands on one thread")
            << 64 << 8 << 1
            << Ranges{{0, 8}, {8, 16}, {16, 24}, {24, 32}, {32, 40}, {40, 48}, {48, 56}, {56, 64}};
        QTest::newRow("no bands asked for") << 3 << 0 << 0 << Ranges{{0, 3}};
        QTest::newRow("no rows") << 0 << 8 << 0 << Ranges{};
        QTest::newRow("negative rows") << -4 << 8 << 0 << Ranges{};
    }
    void equalBands()
    {
        QFETCH(int, count);
        QFETCH(int, bands);
        QFETCH(int, threads);
        QFETCH(Ranges, expected);
        QCOMPARE(workers::bandsOf(count, bands), expected);
        Record record;
        workers::forBands(count, bands, threads, [&](int first, int last) { record.add(first, last); });
        std::sort(record.ranges.begin(), record.ranges.end());
        QCOMPARE(record.ranges, expected);
        if (threads > 0)
            QVERIFY(int(record.threads.size()) <= threads);
    }

    // Every index once, each a piece of its own; a failing one reaches the
    // caller after the others ran; nothing runs for no indices.
    void eachIndexOnce()
    {
        std::vector<std::atomic<int>> ran(5);
        workers::forEach(5, 5, [&](int i) { ++ran[std::size_t(i)]; });
        for (auto &r : ran)
            QCOMPARE(r.load(), 1);

        std::atomic<int> finished{0};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, workers::forEach(4, 4, [&](int i) {
                                     if (i == 2)
                                         throw std::runtime_error("worker failed");
                                     ++finished;
                                 }));
        QCOMPARE(finished.load(), 3);
        workers::forEach(0, 0, [](int) { QFAIL("no index may run"); });
    }

    // One piece per thread, cut as forPieces cuts them, and the whole count on
    // the caller below `least` items a thread: the split loops with state
    // kept along a piece (sliding windows) rely on.
    void threadPieces_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("threads");
        QTest::addColumn<Ranges>("expected");
        QTest::newRow("64 rows on 16 threads")
            << 64 << 16
            << Ranges{{0, 4},   {4, 8},   {8, 12},  {12, 16}, {16, 20}, {20, 24}, {24, 28}, {28, 32},
                      {32, 36}, {36, 40}, {40, 44}, {44, 48}, {48, 52}, {52, 56}, {56, 60}, {60, 64}};
        QTest::newRow("uneven: 13 rows on 3 threads") << 13 << 3 << Ranges{{0, 4}, {4, 8}, {8, 13}};
        QTest::newRow("63 rows on 16 threads: one piece") << 63 << 16 << Ranges{{0, 63}};
        QTest::newRow("11 rows on 3 threads: one piece") << 11 << 3 << Ranges{{0, 11}};
        QTest::newRow("no rows") << 0 << 4 << Ranges{};
    }
    void threadPieces()
    {
        QFETCH(int, count);
        QFETCH(int, threads);
        QFETCH(Ranges, expected);
        Record record;
        workers::forThreadPieces(count, threads, 4, [&](int first, int last) { record.add(first, last); });
        std::sort(record.ranges.begin(), record.ranges.end());
        QCOMPARE(record.ranges, expected);
        if (expected.size() == 1)
            QVERIFY(*record.threads.begin() == std::this_thread::get_id());
        QVERIFY(int(record.threads.size()) <= threads);
    }

    // Interleaved indices: piece k takes k, k + n, ...; every index once,
    // also with more pieces than indices.
    void interleaved_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pieces");
        QTest::newRow("10 rows in 3 pieces") << 10 << 3;
        QTest::newRow("fewer rows than pieces") << 3 << 16;
        QTest::newRow("one piece") << 7 << 1;
        QTest::newRow("no rows") << 0 << 4;
    }
    void interleaved()
    {
        QFETCH(int, count);
        QFETCH(int, pieces);
        std::mutex lock;
        std::map<std::thread::id, std::vector<int>> byThread;
        std::vector<int> hits(std::size_t(count), 0);
        workers::forInterleaved(count, pieces, pieces, [&](int i) {
            const std::lock_guard guard(lock);
            ++hits[std::size_t(i)];
            byThread[std::this_thread::get_id()].push_back(i);
        });
        QVERIFY(std::all_of(hits.begin(), hits.end(), [](int h) { return h == 1; }));
        // Piece k runs whole on one thread, in order: k, k + n, k + 2n, ...
        std::map<int, std::vector<int>> byPiece;
        for (const auto &[thread, seen] : byThread) {
            std::map<int, std::vector<int>> mine;
            for (int i : seen)
                mine[i % pieces].push_back(i);
            for (auto &[k, indices] : mine) {
                QVERIFY(!byPiece.contains(k));
                byPiece[k] = indices;
            }
        }
        for (const auto &[k, indices] : byPiece)
            for (std::size_t j = 0; j < indices.size(); ++j)
                QCOMPARE(indices[j], k + int(j) * pieces);
    }

    // Spans of a count too big for an int, cut at count * k / n; empty spans
    // do not run.
    void spans()
    {
        using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
        const auto run = [](std::size_t count, int pieces) {
            std::mutex lock;
            Spans got;
            workers::forSpans(count, pieces, pieces, [&](std::size_t first, std::size_t last) {
                const std::lock_guard guard(lock);
                got.emplace_back(first, last);
            });
            std::sort(got.begin(), got.end());
            return got;
        };
        const std::size_t big = std::size_t(6) << 30;
        QCOMPARE(run(big, 3), (Spans{{0, big / 3}, {big / 3, 2 * big / 3}, {2 * big / 3, big}}));
        QCOMPARE(run(10, 4), (Spans{{0, 2}, {2, 5}, {5, 7}, {7, 10}}));
        QCOMPARE(run(2, 4), (Spans{{0, 1}, {1, 2}}));
        QCOMPARE(run(0, 4), Spans{});
    }

    // A team really runs at once, the caller among it, even with more
    // threads than cores; a smaller team never has more at once.
    void teamRunsTogether_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("2") << 2;
        QTest::newRow("8") << 8;
        QTest::newRow("16, above the core count") << 16;
    }
    void teamRunsTogether()
    {
        QFETCH(int, threads);
        Gate gate(threads);
        Record record;
        std::atomic<int> timedOut{0};
        workers::forPieces(threads, threads, threads, [&](int first, int last) {
            record.add(first, last);
            if (!gate.arriveAndWait())
                ++timedOut;
        });
        QCOMPARE(timedOut.load(), 0);
        QCOMPARE(int(record.threads.size()), threads);
        QVERIFY(record.threads.count(std::this_thread::get_id()));
    }
    void teamIsAtMostThreads()
    {
        std::atomic<int> running{0}, most{0};
        workers::forPieces(48, 48, 3, [&](int, int) {
            const int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);)
                ;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            --running;
        });
        QVERIFY(most.load() <= 3);
    }

    // setPoolSize applies to the next call: 1 keeps everything on the
    // caller, 16 gets 16 threads at once.
    void poolSizeChangesBetweenCalls()
    {
        for (int round = 0; round < 2; ++round) {
            workers::setPoolSize(1);
            Record one;
            workers::forRows(500, [&](int first, int last) { one.add(first, last); });
            QCOMPARE(one.threads, std::set<std::thread::id>{std::this_thread::get_id()});

            workers::setPoolSize(16);
            Gate gate(16);
            Record sixteen;
            std::atomic<int> timedOut{0};
            workers::forPieces(16, 16, 0, [&](int first, int last) {
                sixteen.add(first, last);
                if (!gate.arriveAndWait())
                    ++timedOut;
            });
            QCOMPARE(timedOut.load(), 0);
            QCOMPARE(int(sixteen.threads.size()), 16);
        }
    }

    // One or several pieces throw: every other piece still runs, one of the
    // errors reaches the caller, and the pool takes the next call.
    void throwingPieces_data()
    {
        QTest::addColumn<std::vector<int>>("throwing");
        QTest::newRow("one") << std::vector<int>{5};
        QTest::newRow("several") << std::vector<int>{0, 7, 13, 31};
        QTest::newRow("all") << std::vector<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    }
    void throwingPieces()
    {
        QFETCH(std::vector<int>, throwing);
        const std::set<int> bad(throwing.begin(), throwing.end());
        std::vector<std::atomic<int>> ran(32);
        QString message;
        try {
            workers::forPieces(32, 32, 8, [&](int first, int) {
                if (bad.count(first))
                    throw std::runtime_error("piece " + std::to_string(first) + " failed");
                ++ran[std::size_t(first)];
            });
        } catch (const std::runtime_error &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY(!message.isEmpty());
        bool fromABadPiece = false;
        for (int i : throwing)
            fromABadPiece |= message == QStringLiteral("piece %1 failed").arg(i);
        QVERIFY2(fromABadPiece, qPrintable(message));
        for (int i = 0; i < 32; ++i)
            QCOMPARE(ran[std::size_t(i)].load(), bad.count(i) ? 0 : 1);

        std::atomic<int> after{0};
        workers::forPieces(32, 32, 8, [&](int first, int last) { after += last - first; });
        QCOMPARE(after.load(), 32);
    }

    // A call from inside a piece runs on that piece's thread, whole; outside
    // a call nothing counts as inside.
    void nestedCallsRunOnTheirThread()
    {
        QVERIFY(!workers::insidePiece());
        std::atomic<int> wrongThread{0}, notInside{0}, inner{0};
        std::vector<std::atomic<int>> outer(64);
        workers::forPieces(64, 16, 8, [&](int first, int last) {
            if (!workers::insidePiece())
                ++notInside;
            const auto self = std::this_thread::get_id();
            for (int i = first; i < last; ++i)
                ++outer[std::size_t(i)];
            workers::forRows(100, [&](int a, int b) {
                if (std::this_thread::get_id() != self)
                    ++wrongThread;
                inner += b - a;
            });
        });
        QVERIFY(!workers::insidePiece());
        QCOMPARE(notInside.load(), 0);
        QCOMPARE(wrongThread.load(), 0);
        QCOMPARE(inner.load(), 16 * 100);
        for (auto &o : outer)
            QCOMPARE(o.load(), 1);
    }

    // Outside threads calling at once, with nested calls in their pieces:
    // every call finishes with every index done once.
    void simultaneousCallers_data()
    {
        QTest::addColumn<int>("callers");
        QTest::newRow("2") << 2;
        QTest::newRow("8") << 8;
    }
    void simultaneousCallers()
    {
        QFETCH(int, callers);
        workers::setPoolSize(8);
        std::atomic<int> wrong{0};
        auto caller = [&](int seed) {
            for (int round = 0; round < 200; ++round) {
                const int count = 50 + (seed * 31 + round * 17) % 400;
                std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
                std::atomic<int> inner{0};
                workers::forPieces(count, 1 + (round % 24), 0, [&](int first, int last) {
                    for (int i = first; i < last; ++i)
                        ++hits[std::size_t(i)];
                    workers::forPieces(10, 5, 0, [&](int a, int b) { inner += b - a; });
                });
                for (auto &h : hits)
                    if (h != 1)
                        ++wrong;
                if (inner != 10 * std::min(count, 1 + (round % 24)))
                    ++wrong;
            }
        };
        std::vector<std::thread> others;
        for (int i = 1; i < callers; ++i)
            others.emplace_back(caller, i);
        caller(0);
        for (auto &t : others)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }

    // Many short calls back to back and with gaps around the time a worker
    // spins before it sleeps: no call is lost or hangs.
    void manyShortCalls()
    {
        workers::setPoolSize(8);
        long long total = 0;
        std::atomic<long long> sum{0};
        for (int call = 0; call < 20000; ++call) {
            const int count = 1 + call % 64;
            workers::forPieces(count, count, 0, [&](int first, int last) { sum += last - first; });
            total += count;
            if (call % 97 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(call % 3 == 0 ? 20 : 200));
        }
        QCOMPARE(sum.load(), total);
    }

    // Workers with nothing to do sleep: over 200 ms idle none of them burns
    // anything near that in CPU time.
    void idleWorkersSleep()
    {
        std::atomic<long long> sum{0};
        workers::forPieces(64, 64, 8, [&](int first, int last) { sum += last - first; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past any spinning
        const auto before = workerTicks();
        QVERIFY(!before.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto after = workerTicks();
        const long long ticksPerSecond = sysconf(_SC_CLK_TCK);
        for (const auto &[task, ticks] : after) {
            const auto was = before.find(task);
            if (was == before.end())
                continue;
            QVERIFY2(
                ticks - was->second < ticksPerSecond / 10,
                qPrintable(
                    QStringLiteral("worker %1 used %2 ticks while idle").arg(task).arg(ticks - was->second)));
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "tst_workerpool.moc"
