/*
 * Walks the top-level boxes of a clip file and searches the raw bytes of each one small enough to
 * load for colour tags, Panasonic marks and camera XML. The scan hops from header to header by the
 * box sizes, so media data is never read. Inner boxes are not parsed: a text match anywhere in a
 * box is enough. What is found goes straight into the caller's ClipTags, so a scan that ends early
 * keeps the earlier finds.
 */
#include "motion/ClipBoxes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// Larger boxes are stepped over without being searched, which bounds the memory a size field can
// claim.
constexpr std::uint64_t kLargestReadBox = 67108864; // 64 MiB
constexpr std::string_view kWideGamutTag = "com.apple.apple-wide-gamut.apple-log";
constexpr std::string_view kRec2020Tag = "com.apple.rec2020.apple-log";

// The first byte weighs most: 00 00 01 00 gives 256. A count above 8 would shift the leading bytes
// out.
std::uint64_t bigEndian(const unsigned char *bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// A later box with a log tag replaces colourTag, while the mark, once set, stays. Within one box
// the wide gamut tag wins.
void searchBox(std::string_view box, ClipTags &tags)
{
    if (contains(box, kWideGamutTag))
        tags.colourTag = kWideGamutTag;
    else if (contains(box, kRec2020Tag))
        tags.colourTag = kRec2020Tag;

    if (contains(box, "PANA")) {
        tags.panasonicMark = true;
    } else {
        const std::string lower = asciiLower(box);
        if (contains(lower, "panasonic") || contains(lower, "lumix"))
            tags.panasonicMark = true;
    }

    // Once a gamma equation has been read, later boxes no longer touch the XML values.
    if (tags.gammaEquation.empty() && contains(box, "CaptureGammaEquation")) {
        // The quotes in the anchor match the name where it is itself an attribute value; the
        // \"value\" attribute that follows it is then read.
        tags.gammaEquation = xmlAttribute(box, "\"CaptureGammaEquation\"", "value");
        tags.colourPrimaries = xmlAttribute(box, "\"CaptureColorPrimaries\"", "value");
        if (tags.make.empty())
            tags.make = xmlAttribute(box, "<Device", "manufacturer");
        if (tags.model.empty())
            tags.model = xmlAttribute(box, "<Device", "modelName");
    }
}

} // namespace

std::string xmlAttribute(std::string_view text, std::string_view anchor, std::string_view name)
{
    const auto at = text.find(anchor);
    if (at == std::string_view::npos)
        return {};
    const std::string key = std::string(name) + "=\"";
    // The search starts at the anchor but is not confined to its element, so a missing attribute
    // can be answered by a later element.
    const auto found = text.find(key, at);
    if (found == std::string_view::npos)
        return {};
    const auto begin = found + key.size();
    const auto end = text.find('"', begin);
    if (end == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, end - begin));
}

void scanClipBoxes(const std::string &path, ClipTags &tags)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end <= 0)
        return;
    const auto fileSize = std::uint64_t(end);

    std::uint64_t offset = 0;
    std::vector<char> box;
    while (offset + 8 <= fileSize) {
        std::array<unsigned char, 16> header{};
        // A header read near the end of the file may stop short and set the stream's failure bits,
        // which would block the next seek.
        file.clear();
        file.seekg(std::streamoff(offset));
        file.read(reinterpret_cast<char *>(header.data()), header.size());
        const auto got = file.gcount();
        if (got < 8)
            return;
        std::uint64_t size = bigEndian(header.data(), 4);
        const std::string_view type(reinterpret_cast<const char *>(header.data() + 4), 4);
        // Size 1 means that the real size follows the type as 64 bits; size 0 means that the box
        // runs to the end of the file.
        if (size == 1) {
            if (got < 16)
                return;
            size = bigEndian(header.data() + 8, 8);
        } else if (size == 0) {
            size = fileSize - offset;
        }
        // A size beyond the bytes left (a hostile 64-bit size would wrap the offset) ends the scan.
        if (size < 8 || size > fileSize - offset)
            return;

        const bool skipped = type == "mdat" || type == "free" || type == "skip" || type == "wide";
        if (!skipped && size <= kLargestReadBox) {
            // Zero-filled first, so a short read leaves zeros and not bytes of the previous box.
            box.assign(size, '\0');
            file.clear();
            file.seekg(std::streamoff(offset));
            file.read(box.data(), std::streamsize(size));
            searchBox(std::string_view(box.data(), box.size()), tags);
        }
        // Sizes count the header: a 24-byte box at offset 0 puts the next header at 24.
        offset += size;
    }
}
