/*
 * Runs work at reduced priority and shares work among helper threads. A thread-local flag
 * remembers that a thread was lowered; lowerThisThread sets it, and team hands it on to its
 * helpers.
 */
#include "platform/LoweredThread.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lowered {

namespace {

thread_local bool loweredHere = false;

void lowerNow()
{
#if defined(__linux__)
    // On Linux a thread has a nice value of its own.
    const auto self = id_t(syscall(SYS_gettid));
    // getpriority can return -1 as a real nice value, so only errno tells a failure.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(now + kNiceSteps, 19));
#endif
}

} // namespace

void run(const std::function<void()> &work)
{
    // An exception leaving the thread's function would end the process, so it is rethrown in the
    // caller after the join.
    std::exception_ptr failure;
    std::thread thread([&] {
        lowerThisThread();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

void lowerThisThread()
{
    if (loweredHere)
        return;
    loweredHere = true;
    lowerNow();
}

bool onLoweredThread()
{
    return loweredHere;
}

int usableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    // hardware_concurrency gives 0 when the count is unknown.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void team(int threads, const std::function<void()> &work)
{
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(std::max(0, threads - 1)));
    // A new thread starts with its creator's nice value.
    const bool lowered = loweredHere;
    try {
        // The caller works too: threads 4 starts 3 helpers, 1 or less none.
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back([&work, lowered] {
                // The flag starts false in a new thread; without this copy, lowerThisThread inside
                // work would add kNiceSteps to the inherited value.
                loweredHere = lowered;
                work();
            });
    } catch (const std::system_error &) {
        // Fewer threads than asked: those started and the caller do the work.
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace lowered
