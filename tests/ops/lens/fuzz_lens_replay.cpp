// The lens-data fuzz entry point without libFuzzer: its seed corpus, written
// here by the seed writer, each input once.

#include "bench/common/FuzzReplay.h"

#include <filesystem>
#include <string>

#include <unistd.h>

// The seed writer is a program of its own; its main is taken in here under
// another name so the corpus is always the one it writes. This file's own
// main keeps the name the test build gives it.
#pragma push_macro("main")
#undef main
#define main writeLensSeeds
#include "bench/lens/fuzz_lens_seeds.cpp"
#undef main
#pragma pop_macro("main")

int main(int, char **)
{
    const std::filesystem::path corpus =
        std::filesystem::temp_directory_path() / ("fuzz-lens-replay-" + std::to_string(::getpid()));
    std::string folder = corpus.string();
    char program[] = "fuzz_lens_seeds";
    char *arguments[] = {program, folder.data(), nullptr};
    int code = writeLensSeeds(2, arguments) == 0 ? fuzzreplay::replay({folder}) : 1;
    std::error_code error;
    std::filesystem::remove_all(corpus, error);
    return code;
}
