// Background work on a lowered thread: the work and the threads it starts run
// below the caller's priority, the caller's own priority is left as it was,
// and a failure of the work reaches the caller.
#include "platform/LoweredThread.h"

#include <QtTest>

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
