/*
 * Turns a budget, its usage and an optional cap into the bytes still free.
 */
#include "platform/GpuMemory.h"

namespace gpumemory {

std::int64_t freeMemoryOf(std::int64_t budget, std::int64_t usage, const QByteArray &capText)
{
    bool ok = false;
    const qlonglong cap = capText.trimmed().toLongLong(&ok);
    if (ok && cap >= 1) {
        const std::int64_t capBytes = std::int64_t(cap) * 1048576;
        // With budget -1, a cap of 512 gives 536870912 bytes.
        if (budget < 0 || budget > capBytes)
            budget = capBytes;
    }
    if (budget < 0)
        return -1;
    const std::int64_t left = budget - usage;
    // Usage above the budget gives 0, since -1 means unknown.
    return left > 0 ? left : 0;
}

} // namespace gpumemory
