#pragma once
// How much memory the machine has free and how much this process holds, in
// bytes. Linux overcommits: a huge allocation usually succeeds and the kernel
// kills the process later, so large buffers are checked against the
// available memory before they are made.
//
// A figure the kernel did not give (or gave in a form we cannot read) is 0.

#include <QtGlobal>

#include <string_view>

namespace memstatus {

struct SystemMemory {
    quint64 availableBytes = 0; // MemAvailable: what can be had without swapping
    quint64 totalBytes = 0;     // MemTotal
};

struct ProcessMemory {
    quint64 residentBytes = 0;     // VmRSS
    quint64 peakResidentBytes = 0; // VmHWM
};

// Parse the text of /proc/meminfo and /proc/self/status.
SystemMemory parseMeminfo(std::string_view text);
ProcessMemory parseProcessStatus(std::string_view text);

// Read and parse the files; all 0 when a file cannot be read.
SystemMemory systemMemory();
ProcessMemory processMemory();

// Whether bytes more can be allocated without running out. When the
// available memory is unknown the answer is yes: the allocation's own
// failure is then the only signal.
bool fitsInAvailable(quint64 bytes, const SystemMemory &memory);
bool fitsInAvailable(quint64 bytes);

} // namespace memstatus
