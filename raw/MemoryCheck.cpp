#include "raw/MemoryCheck.h"

#include <fstream>
#include <stdexcept>
#include <string>

void ensureMemoryFor(uint64_t bytes)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            if (bytes / 1024 > kib)
                throw std::runtime_error("not enough memory to decode the picture");
            return;
        }
    }
}
