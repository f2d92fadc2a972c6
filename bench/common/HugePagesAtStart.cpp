// Benchmarks measure the program as it runs, so under its memory policy too.
// glibc hands argc, argv and envp to the main program's start-up functions,
// which lets every benchmark adopt the policy without touching its main.
#include "platform/HugePages.h"

namespace {

void adoptHugePages(int, char **argv, char **)
{
    hugepages::adoptAtStart(argv);
}

[[gnu::used, gnu::section(".init_array")]] void (*const adoptHugePagesAtStart)(int, char **, char **) =
    adoptHugePages;

} // namespace
