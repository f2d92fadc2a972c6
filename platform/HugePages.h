#pragma once
// Pictures live in large fresh blocks, and Linux makes each 4 KB page of a
// fresh block on its first write: on some machines that fault costs more than
// the pass that writes the page. glibc's allocator backs its blocks with 2 MB
// transparent huge pages, a fault each, only when told so at start through
// GLIBC_TUNABLES. adoptAtStart runs the program again, once, with that told,
// where the system hands huge pages to programs that ask for them.

namespace hugepages {

// Call first thing in main, before any thread starts; argv as main got it.
// Returns only where the program keeps running as it is: huge pages already
// asked for (or chosen otherwise by the user), the system giving them to every
// program or to none, a sanitizer build, a privileged start, or a failed exec.
void adoptAtStart(char **argv);

// The GLIBC_TUNABLES value that asks for huge pages while keeping the user's
// own settings; empty when the user already chose glibc.malloc.hugetlb.
const char *tunablesAsking(const char *current);

} // namespace hugepages
