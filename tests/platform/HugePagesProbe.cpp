// Started by tst_hugepages: adopts the memory policy as the program does,
// then prints what the test checks, one item a line: its process id, the
// tunables it runs with, the path its last start was made through (which
// shows whether it ran itself again) and its arguments. Its own start-up code
// marks each run of it on stderr.
#include "platform/HugePages.h"

#include <cstdio>
#include <cstdlib>
#include <sys/auxv.h>
#include <unistd.h>

HALVEX_ADOPT_HUGE_PAGES_FIRST();

namespace {

[[gnu::constructor]] void markStartUp()
{
    const char line[] = "start-up code ran\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

} // namespace

int main(int argc, char **argv)
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    const char *startedAs = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    std::printf("%d\n%s\n%s\n", int(getpid()), tunables ? tunables : "", startedAs ? startedAs : "");
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    return 0;
}
