#include "platform/HugePages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__linux__)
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

// "always" needs no asking and "never" gives nothing: only "madvise" gains.
bool systemGivesOnRequest()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return text.find("[madvise]") != std::string::npos;
}

} // namespace

std::string tunablesAsking(const char *current)
{
    if (!current || !*current)
        return kSetting;
    if (std::strstr(current, "glibc.malloc.hugetlb"))
        return {};
    return std::string(current) + ':' + kSetting;
}

void adoptAtStart(char **argv)
{
#if defined(__linux__)
    if (kSanitized || !argv || !argv[0])
        return;
    // A privileged start drops GLIBC_TUNABLES, so a second run would ask again.
    if (getauxval(AT_SECURE))
        return;
    const std::string value = tunablesAsking(std::getenv("GLIBC_TUNABLES"));
    if (value.empty() || !systemGivesOnRequest())
        return;
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // The same program without huge pages is still the program: go on.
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
