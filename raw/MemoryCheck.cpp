/*
 * Turns a failed check of available memory into an exception that stops the decode.
 */
#include "raw/MemoryCheck.h"

#include "platform/MemoryStatus.h"

#include <stdexcept>

void ensureMemoryFor(uint64_t bytes)
{
    if (!memstatus::fitsInAvailable(bytes))
        throw std::runtime_error("not enough memory to decode the picture");
}
