#pragma once
// Replays the inputs of a fuzz entry point without libFuzzer: every file of
// the folders given (or a file given itself) goes once through
// LLVMFuzzerTestOneInput, in name order. Built with the normal compiler, so
// each entry point compiles in every build, and the sanitizer build runs its
// seed corpus and the saved findings under AddressSanitizer and UBSan.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzzreplay {

// The folders of HALVEX_FUZZ_REPLAY, separated by ':'.
inline std::vector<std::string> foldersFromEnvironment()
{
    std::vector<std::string> folders;
    const char *list = std::getenv("HALVEX_FUZZ_REPLAY");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        folders.push_back(rest.substr(0, colon));
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return folders;
}

// Returns the exit code: 0 when every input ran, 1 when there was nothing to
// replay (a replay of nothing must not pass). A folder that is not there (the
// shared samples beside the checkout) is skipped with a note.
inline int replay(const std::vector<std::string> &places)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (const std::string &place : places) {
        std::error_code error;
        if (fs::is_regular_file(place, error)) {
            inputs.emplace_back(place);
            continue;
        }
        if (!fs::is_directory(place, error)) {
            std::fprintf(stderr, "skipped, not here: %s\n", place.c_str());
            continue;
        }
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(place, error))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}

} // namespace fuzzreplay
