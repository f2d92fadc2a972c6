// The standalone driver of a fuzz entry point: replays the files and folders
// named on the command line and in HALVEX_FUZZ_REPLAY (see FuzzReplay.h).

#include "bench/common/FuzzReplay.h"

int main(int argc, char **argv)
{
    std::vector<std::string> places(argv + 1, argv + argc);
    for (const std::string &folder : fuzzreplay::foldersFromEnvironment())
        places.push_back(folder);
    return fuzzreplay::replay(places);
}
