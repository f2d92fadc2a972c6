#pragma once
// Pictures live in large fresh blocks, and Linux makes each 4 KB page of a
// fresh block on its first write: on some machines that fault costs more than
// the pass that writes the page. glibc's allocator backs its blocks with 2 MB
// transparent huge pages, a fault each, only when told so at start through
// GLIBC_TUNABLES. adoptAtStart runs the program again, once, with that told,
// where the system hands huge pages to programs that ask for them.

#include <cstddef>
#include <string>

namespace hugepages {

// Call before any thread starts, best through HALVEX_ADOPT_HUGE_PAGES_FIRST;
// argv as main gets it. Returns only where the program keeps running as it
// is: huge pages already asked for (or chosen otherwise by the user), the
// system giving them to every program or to none, a sanitizer build, a
// privileged start, or a failed exec.
void adoptAtStart(char **argv);
// As adoptAtStart, with the environment given as the system handed it over.
void adoptAtStart(char **argv, char **envp);
// Runs program in place of this process with argv and envp, GLIBC_TUNABLES
// asking for huge pages as adoptAtStart would: a launcher's way of giving the
// program its memory policy without the program running twice. Returns only
// when the program could not be run (errno says why).
void runProgram(const char *program, char **argv, char **envp);

// Runs adoptAtStart before the start-up code of any shared library: the first
// run then ends before Qt's, FFmpeg's and the others' initialisers, which
// would otherwise run twice. Once, in a program's own source file (a shared
// library cannot have these).
// Sanitizer builds never run again: their run-time starts in the same slot.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVEX_ADOPT_HUGE_PAGES_FIRST() static_assert(true)
#else
#define HALVEX_ADOPT_HUGE_PAGES_FIRST()                                                                      \
    [[gnu::used, gnu::section(".preinit_array")]] static void (*const halvexAdoptHugePagesFirst)(            \
        int, char **, char **) = [](int, char **argv, char **envp) { hugepages::adoptAtStart(argv, envp); }
#endif

// The GLIBC_TUNABLES value that asks for huge pages while keeping the user's
// own settings; empty when the user already chose glibc.malloc.hugetlb.
std::string tunablesAsking(const char *current);

inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The whole huge pages inside [data, data + bytes): a buffer's ends may share
// pages with other allocations. Empty (first null) where none fits.
struct WholePages {
    char *first = nullptr;
    std::size_t count = 0;
};
WholePages wholePagesIn(void *data, std::size_t bytes);

// Asks huge pages for wholePagesIn(data, bytes), for a buffer that must have
// them whatever the allocator does. Advice only: a refusal changes nothing.
void advise(void *data, std::size_t bytes);

} // namespace hugepages
