// Writes the seed corpus of the lens-data fuzzer: every maker's structure
// from the test-side byte builder, and the start of each real sample.

#include "TiffBytes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string folder;
int count = 0;

void save(const std::vector<uint8_t> &bytes)
{
    std::ofstream(folder + "/seed-" + std::to_string(++count), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> single(const std::vector<TiffBytes::Entry> &entries, bool little = true)
{
    TiffBytes t(little);
    t.setFirst(t.ifd(entries));
    return t.out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::array<double, 6> plane{0.98, 0.02, 0.001, 0, 0.0001, -0.0002};
    for (int n = 1; n <= 4; ++n) {
        TiffBytes t(n % 2 == 1);
        const std::vector<uint8_t> list =
            warpOpcodeList(std::vector<std::array<double, 6>>(size_t(n), plane), 0.5, 0.5);
        const uint32_t raw =
            t.ifd({t.longs(254, {0}), TiffBytes::bytes(51022, list), t.longs(50829, {2, 4, 102, 204})});
        t.setFirst(t.ifd({t.longs(254, {1}), t.longs(330, {raw})}));
        save(t.out);
    }
    {
        TiffBytes inner(false);
        std::vector<uint8_t> block(72, 0);
        block[4] = 1;
        block[11] = 1, block[15] = 1, block[67] = 5, block[71] = 100;
        inner.setFirst(inner.ifd({TiffBytes::bytes(5, block)}));
        std::vector<uint8_t> nikon{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
        nikon.insert(nikon.end(), inner.out.begin(), inner.out.end());
        save(single({TiffBytes::bytes(51157, nikon)}));
    }
    {
        TiffBytes t;
        save(single(
            {t.shorts(28727, {5, 0, uint16_t(-80), uint16_t(-240), uint16_t(-480), uint16_t(-800)}, 8)}));
        std::vector<uint8_t> pana(32, 0);
        pana[16] = 0x33, pana[17] = 0xf3, pana[10] = 0x66, pana[11] = 0x06;
        save(single({TiffBytes::bytes(281, pana)}));
    }
    for (const std::string header : {std::string("OLYMPUS\0", 8), std::string("OM SYSTEM\0\0\0", 12)}) {
        TiffBytes note(true, header, 42, true);
        note.setFirst(
            note.ifd({note.rationals(5386, {{-100, 1000}, {20, 1000}, {0, 1}, {1050, 1000}}, true)}));
        save(single({TiffBytes::bytes(37500, note.out)}));
    }
    {
        TiffBytes t(false);
        t.setFirst(t.ifd({t.shorts(61451, {0, 0, 50, 100, 0, 10, 30})}));
        std::vector<uint8_t> raf(108, 0);
        std::copy_n("FUJIFILMCCD-RAW", 15, raf.begin());
        raf[103] = 108;
        raf.insert(raf.end(), t.out.begin(), t.out.end());
        save(raf);
    }
    // The real samples' first 256 KiB, where their directories lie.
    if (const char *samples = std::getenv("HALVEX_SAMPLES");
        samples && std::filesystem::is_directory(samples))
        for (const auto &entry : std::filesystem::directory_iterator(samples)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".dng" && ext != ".nef" && ext != ".gpr")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> head(262144);
            in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
            head.resize(size_t(in.gcount()));
            save(head);
        }
    std::printf("%d seeds in %s\n", count, folder.c_str());
    return 0;
}
