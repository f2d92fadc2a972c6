#include "raw/RawSignature.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

struct Signature {
    std::size_t at;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// TIFF and its kin in both byte orders (DNG and most camera RAWs, Olympus,
// Panasonic), Canon CR3 (an ISO media file) and CRW, Fujifilm, Minolta,
// Sigma, ARRI, Nokia, Broadcom, Cine, Kodak and Phase One's older files.
constexpr std::array kSignatures{
    Signature{0, "II"sv},       Signature{0, "MM"sv},    Signature{4, "ftyp"sv}, Signature{6, "HEAPCCDR"sv},
    Signature{0, "FUJIFILM"sv}, Signature{0, "\0MRM"sv}, Signature{0, "FOVb"sv}, Signature{0, "ARRI"sv},
    Signature{0, "NOKIARAW"sv}, Signature{0, "BRCM"sv},  Signature{0, "CI"sv},   Signature{0, "DSC-Image"sv},
    Signature{0, "PWAD"sv},     Signature{0, "XPDS"sv},  Signature{0, "RIFF"sv},
};

} // namespace

bool hasRawSignature(const std::string &path)
{
    std::array<char, 16> head{};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(head.data(), head.size()) && file.gcount() <= 0)
        return false;
    const std::size_t length = std::size_t(file.gcount());
    for (const Signature &s : kSignatures)
        if (s.at + s.bytes.size() <= length &&
            std::memcmp(head.data() + s.at, s.bytes.data(), s.bytes.size()) == 0)
            return true;
    return false;
}
