// The mosaic readers' fuzz entry point without libFuzzer: its seed corpus,
// written here by the seed writer (with the real samples' seeds where the
// samples are), then the folders of HALVEX_FUZZ_REPLAY
// (the saved findings), each input once.

#include "bench/common/FuzzReplay.h"

#include <QFileInfo>
#include <QTemporaryDir>

// The seed writer is a program of its own; its main is taken in here under
// another name so the corpus is always the one it writes. This file's own
// main keeps the name the test build gives it.
#pragma push_macro("main")
#undef main
#define main writeMosaicSeeds
#include "bench/raw/fuzz_seeds.cpp"
#undef main
#pragma pop_macro("main")

int main(int, char **)
{
    QTemporaryDir corpus;
    char program[] = "fuzz_mosaic_seeds";
    QByteArray folder = corpus.path().toLocal8Bit();
    // The real samples' seeds too where they are here (under CI they must be).
    QByteArray samples = qgetenv("HALVEX_SAMPLES");
    const bool real = !samples.isEmpty() && QFileInfo(QString::fromLocal8Bit(samples)).isDir();
    if (!real && qEnvironmentVariable("CI") == QLatin1String("true"))
        return 1;
    char *arguments[] = {program, folder.data(), real ? samples.data() : nullptr, nullptr};
    if (!corpus.isValid() || writeMosaicSeeds(real ? 3 : 2, arguments) != 0)
        return 1;
    std::vector<std::string> places{folder.toStdString()};
    for (const std::string &f : fuzzreplay::foldersFromEnvironment())
        places.push_back(f);
    return fuzzreplay::replay(places);
}
