#include "platform/LoweredThread.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lowered {

void run(const std::function<void()> &work)
{
    std::exception_ptr failure;
    std::thread thread([&] {
#if defined(__linux__)
        // On Linux a thread has a nice value of its own.
        const auto self = id_t(syscall(SYS_gettid));
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            setpriority(PRIO_PROCESS, self, std::min(now + kNiceSteps, 19));
#endif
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

} // namespace lowered
