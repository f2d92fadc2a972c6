#include "platform/HugePages.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__linux__)
#include <sys/auxv.h>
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

// "always" needs no asking and "never" gives nothing: only "madvise" gains.
bool systemGivesOnRequest()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return text.find("[madvise]") != std::string::npos;
}

} // namespace

const char *tunablesAsking(const char *current)
{
    static std::string value;
    if (!current || !*current) {
        value = kSetting;
    } else if (std::strstr(current, "glibc.malloc.hugetlb")) {
        value.clear();
    } else {
        value = std::string(current) + ':' + kSetting;
    }
    return value.c_str();
}

void adoptAtStart(char **argv)
{
#if defined(__linux__)
    if (kSanitized || !argv || !argv[0])
        return;
    // A privileged start drops GLIBC_TUNABLES, so a second run would ask again.
    if (getauxval(AT_SECURE))
        return;
    const char *value = tunablesAsking(std::getenv("GLIBC_TUNABLES"));
    if (!*value || !systemGivesOnRequest())
        return;
    if (setenv("GLIBC_TUNABLES", value, 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // The same program without huge pages is still the program: go on.
#else
    (void)argv;
#endif
}

} // namespace hugepages
