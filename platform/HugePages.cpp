#include "platform/HugePages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hugepages {
namespace {

constexpr const char *kSetting = "glibc.malloc.hugetlb=1";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#if defined(__linux__)
// "always" needs no asking and "never" gives nothing: only "madvise" gains.
// Plain system calls: this runs before the C++ library has started.
bool systemGivesOnRequest()
{
    const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    text[length] = '\0';
    return std::strstr(text, "[madvise]") != nullptr;
}
#endif

} // namespace

std::string tunablesAsking(const char *current)
{
    if (!current || !*current)
        return kSetting;
    if (std::strstr(current, "glibc.malloc.hugetlb"))
        return {};
    return std::string(current) + ':' + kSetting;
}

namespace {

#if defined(__linux__)
// Runs program in this process, with GLIBC_TUNABLES asking for huge pages
// where the system gives them on request. With onlyWhenAsking, returns
// without running anything where the environment would stay as it is.
// Returns only then, or when the exec fails.
void runAsking(const char *program, char **argv, char **envp, bool onlyWhenAsking)
{
    // A privileged start drops GLIBC_TUNABLES; a sanitizer brings its own allocator.
    if (kSanitized || getauxval(AT_SECURE)) {
        if (!onlyWhenAsking)
            execve(program, argv, envp);
        return;
    }
    // The environment is read and rebuilt by hand: before the C library's own
    // start-up code has run, getenv and setenv do not see it yet.
    constexpr const char kName[] = "GLIBC_TUNABLES=";
    constexpr std::size_t kNameLength = sizeof kName - 1;
    std::vector<char *> environment;
    const char *current = nullptr;
    std::size_t at = 0;
    for (char **entry = envp; *entry; ++entry) {
        if (!current && std::strncmp(*entry, kName, kNameLength) == 0) {
            current = *entry + kNameLength;
            at = environment.size();
        }
        environment.push_back(*entry);
    }
    const std::string value = tunablesAsking(current);
    if (value.empty() || !systemGivesOnRequest()) {
        if (!onlyWhenAsking)
            execve(program, argv, envp);
        return;
    }
    std::string entry = kName + value;
    if (current)
        environment[at] = entry.data();
    else
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    execve(program, argv, environment.data());
}
#endif

} // namespace

void adoptAtStart(char **argv, char **envp)
{
#if defined(__linux__)
    if (!argv || !argv[0] || !envp)
        return;
    runAsking("/proc/self/exe", argv, envp, true);
    // The same program without huge pages is still the program: go on.
#else
    (void)argv;
    (void)envp;
#endif
}

void runProgram(const char *program, char **argv, char **envp)
{
#if defined(__linux__)
    if (program && argv && envp)
        runAsking(program, argv, envp, false);
#else
    (void)program;
    (void)argv;
    (void)envp;
#endif
}

void adoptAtStart(char **argv)
{
#if defined(__linux__)
    adoptAtStart(argv, environ);
#else
    (void)argv;
#endif
}

WholePages wholePagesIn(void *data, std::size_t bytes)
{
    if (!data)
        return {};
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (last <= first)
        return {};
    return {reinterpret_cast<char *>(first), (last - first) / kHugePage};
}

void advise(void *data, std::size_t bytes)
{
#if defined(__linux__)
    if (const WholePages pages = wholePagesIn(data, bytes); pages.count > 0)
        madvise(pages.first, pages.count * kHugePage, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace hugepages
