// What a user starts: it runs the program beside it, in this same process,
// with glibc's allocator asked for huge pages. glibc reads that request only
// at a program's start, so the program alone would have to run itself twice,
// loading its 169 libraries each time; this launcher loads only the C library.
#include "platform/HugePages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *kProgram = "halvex-bin";

// The program's path: beside this launcher's own file, wherever a link to
// the launcher was started from.
std::string programBesideLauncher()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return kProgram;
    const std::string path(self, std::size_t(length));
    return path.substr(0, path.rfind('/') + 1) + kProgram;
}

} // namespace

int main(int, char **argv, char **envp)
{
    const std::string program = programBesideLauncher();
    hugepages::runProgram(program.c_str(), argv, envp);
    std::fprintf(stderr, "Could not start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
