// Background work on a lowered thread: the work, the threads it starts and
// the worker-pool calls it makes run below the caller's priority, the
// caller's own priority and the pool's workers' are left as they were, and a
// failure of the work reaches the caller.
#include "platform/LoweredThread.h"
#include "platform/WorkerPool.h"

#include <QtTest>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int threadNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

} // namespace

class TestLoweredThread : public QObject {
    Q_OBJECT

private slots:
    void workAndItsThreadsRunLowered()
    {
        const int caller = threadNice();
        if (caller >= 19)
            QSKIP("the test already runs at the lowest priority");
        int inWork = caller, inStarted = caller;
        lowered::run([&] {
            inWork = threadNice();
            std::thread([&] { inStarted = threadNice(); }).join();
        });
        QCOMPARE(inWork, std::min(caller + lowered::kNiceSteps, 19));
        QCOMPARE(inStarted, inWork);
        QCOMPARE(threadNice(), caller);
    }

    // The pieces of a pool call made by lowered work run on lowered threads,
    // several at once, and none of the pool's workers is left lowered.
    void poolCallsOfLoweredWorkRunLowered()
    {
        const int caller = threadNice();
        if (caller >= 19)
            QSKIP("the test already runs at the lowest priority");
        if (lowered::usableProcessors() < 2)
            QSKIP("one processor: the call runs on the lowered thread alone");
        workers::setPoolSize(4);
        std::mutex lock;
        std::map<std::thread::id, int> nices;
        int pieces = 0;
        const auto piece = [&](int first, int last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard guard(lock);
            nices[std::this_thread::get_id()] = lowered::onLoweredThread() ? threadNice() : -100;
            pieces += last - first;
        };
        lowered::run([&] { workers::forPieces(32, 32, 4, piece); });
        QCOMPARE(pieces, 32);
        QVERIFY(nices.size() >= 2);
        for (const auto &[thread, nice] : nices)
            QCOMPARE(nice, std::min(caller + lowered::kNiceSteps, 19));

        nices.clear();
        workers::forPieces(32, 32, 4, [&](int, int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard guard(lock);
            nices[std::this_thread::get_id()] = threadNice();
        });
        workers::setPoolSize(0);
        for (const auto &[thread, nice] : nices)
            QCOMPARE(nice, caller);
    }

    void failureReachesTheCaller()
    {
        bool caught = false;
        try {
            lowered::run([] { throw std::runtime_error("the cache file could not be written"); });
        } catch (const std::runtime_error &e) {
            caught = QByteArray(e.what()) == "the cache file could not be written";
        }
        QVERIFY(caught);
    }
};

QTEST_GUILESS_MAIN(TestLoweredThread)
#include "tst_loweredthread.moc"
