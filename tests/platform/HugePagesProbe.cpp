// Started by tst_hugepages: adopts the memory policy, then prints what the
// test checks, one item a line: its process id, the tunables it runs with and
// its arguments.
#include "platform/HugePages.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    hugepages::adoptAtStart(argv);
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%d\n%s\n", int(getpid()), tunables ? tunables : "");
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    return 0;
}
