#include "platform/Jobs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <exception>
#include <limits>

namespace jobs {

namespace {

QThreadPool &pool()
{
    return *QThreadPool::globalInstance();
}

// The threads of jobs started at once: as many as there are such jobs, kept
// a while for the next ones. Like Qt's global pool, the application waits
// for its jobs as it ends, before what they use goes; the pool itself is
// never destroyed.
QThreadPool &atOnce()
{
    static QThreadPool *threads = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(std::numeric_limits<int>::max());
        qAddPostRoutine([] { atOnce().waitForDone(); });
        return made;
    }();
    return *threads;
}

// A job's exception must not reach the pool's thread, where it would end the
// process; nobody waits for its outcome, so it is logged.
std::function<void()> guarded(std::function<void()> work)
{
    return [work = std::move(work)] {
        try {
            work();
        } catch (const std::exception &e) {
            qWarning("A background job failed: %s", e.what());
        } catch (...) {
            qWarning("A background job failed.");
        }
    };
}

} // namespace

void start(std::function<void()> work)
{
    pool().start(guarded(std::move(work)));
}

void startNow(std::function<void()> work)
{
    atOnce().start(guarded(std::move(work)));
}

void whileWaiting(const std::function<void()> &wait)
{
    if (!pool().contains(QThread::currentThread())) {
        wait();
        return;
    }
    pool().releaseThread();
    const auto back = qScopeGuard([] { pool().reserveThread(); });
    wait();
}

bool waitForAll(int ms)
{
    const QDeadlineTimer deadline = ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
    return pool().waitForDone(ms) && atOnce().waitForDone(int(deadline.remainingTime()));
}

int running()
{
    return pool().activeThreadCount() + atOnce().activeThreadCount();
}

} // namespace jobs
