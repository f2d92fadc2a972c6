#pragma once
// An address-space limit for tests of how much memory a step asks for: a
// buffer the kernel cannot map makes the allocation fail at once, whether or
// not its pages would ever be touched.

#include <QFile>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

// While alive, the process cannot map more than `headroom` bytes beyond what
// it holds now. Not for sanitizer builds: their allocators reserve and map
// address space of their own.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom)
    {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, mappedBytes() + headroom);
        active_ = mappedBytes() > 0 && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

    bool active() const { return active_; }

    // The size of the process's address space (the first field of statm, in pages).
    static rlim_t mappedBytes()
    {
        QFile statm("/proc/self/statm");
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return rlim_t(fields.value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
    }

private:
    rlimit saved_{};
    bool active_ = false;
};
