#include "raw/tiff/LibRawChecks.h"
#include "raw/tiff/MappedFile.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr uint16_t kSubIfds = 330, kExif = 34665, kCompression = 259, kLossyJpeg = 34892;

// A directory's entries lie whole in the file.
bool directoryInside(const tiff::TiffFile &tiff, uint64_t offset)
{
    return offset >= 8 && offset + 2 <= tiff.fileSize() &&
           offset + 2 + 12 * uint64_t(tiff.u16(offset)) <= tiff.fileSize();
}

// The directories the reader follows must lie in the file: LibRaw seeks to
// an offset it cannot reach, stays where it was and parses the bytes there.
bool directoriesInside(const tiff::TiffFile &tiff)
{
    if (!directoryInside(tiff, tiff.u32(4)))
        return false;
    for (const tiff::TiffFile::Directory &d : tiff.directories())
        for (const uint16_t tag : {kSubIfds, kExif}) {
            const auto found = d.find(tag);
            if (found == d.end())
                continue;
            if (!found->second.inside)
                return false;
            for (const uint64_t offset : tiff.integers(d, tag, 64))
                if (!directoryInside(tiff, offset))
                    return false;
        }
    return true;
}

// LibRaw 0.20's parser also reads past its buffers on damaged colour filter
// tags (found by fuzzing).
bool patternTagsSound(const tiff::TiffFile &tiff)
{
    for (const tiff::TiffFile::Directory &d : tiff.directories()) {
        const auto pattern = d.find(33422);
        if (pattern == d.end())
            continue;
        const std::vector<uint64_t> dim = tiff.integers(d, 33421, 2);
        if (!pattern->second.inside || dim.size() != 2 || dim[0] < 1 || dim[1] < 1 || dim[0] > 8 ||
            dim[1] > 8 || dim[0] * dim[1] != pattern->second.count)
            return false;
    }
    return true;
}

struct Pieces {
    std::vector<uint64_t> offsets, counts;
    bool tagsInside = true;
};

Pieces piecesOf(const tiff::TiffFile &tiff, const tiff::TiffFile::Directory &d)
{
    const bool tiled = d.count(324) != 0;
    const uint16_t offsetsTag = tiled ? 324 : 273, countsTag = tiled ? 325 : 279;
    Pieces p;
    for (const uint16_t tag : {offsetsTag, countsTag})
        if (const auto found = d.find(tag); found != d.end() && !found->second.inside)
            p.tagsInside = false;
    p.offsets = tiff.integers(d, offsetsTag);
    p.counts = tiff.integers(d, countsTag);
    return p;
}

// Every strip or tile of every picture in the file lies inside it.
bool picturesInside(const tiff::TiffFile &tiff)
{
    for (const tiff::TiffFile::Directory &d : tiff.directories()) {
        const Pieces p = piecesOf(tiff, d);
        if (!p.tagsInside)
            return false;
        for (size_t i = 0; i < p.offsets.size() && i < p.counts.size(); ++i)
            if (p.offsets[i] > tiff.fileSize() || p.counts[i] > tiff.fileSize() - p.offsets[i])
                return false;
    }
    return true;
}

// Every opcode list (OpcodeList1 to 3) walks whole inside its own bytes.
// LibRaw's lossy-DNG loader walks OpcodeList2 from the file as its count
// says, with no end but that count: a damaged count (four billion) has it
// re-read past the end of the file for hours. It steps over each opcode by
// its size, except MapPolynomial, whose parameters it reads one by one: there
// the size must be what its degree makes, or the walk loses step.
bool opcodeListsSound(const tiff::TiffFile &tiff)
{
    constexpr uint16_t kOpcodeLists[] = {51008, 51009, 51022};
    constexpr uint32_t kMapPolynomial = 8;
    for (const tiff::TiffFile::Directory &d : tiff.directories())
        for (const uint16_t tag : kOpcodeLists) {
            const auto found = d.find(tag);
            if (found == d.end())
                continue;
            const tiff::TiffFile::Entry &e = found->second;
            if (!e.inside)
                return false;
            const std::vector<uint8_t> list =
                tiff.bytes(e.position, e.count * uint64_t(tiff::typeSize(e.type)));
            // Opcode data is big-endian whatever the file's byte order.
            const auto at = [&](uint64_t pos) { return tiff::u32(list.data() + pos, false); };
            if (list.size() < 4)
                return false;
            const uint64_t count = at(0);
            uint64_t pos = 4;
            for (uint64_t i = 0; i < count; ++i) {
                if (list.size() - pos < 16)
                    return false;
                const uint32_t id = at(pos), size = at(pos + 12);
                pos += 16;
                if (size > list.size() - pos)
                    return false;
                if (id == kMapPolynomial) {
                    if (size < 36)
                        return false;
                    const uint32_t plane = at(pos + 16), degree = at(pos + 32);
                    // A plane past 3 or a degree past 8 ends LibRaw's walk.
                    if (plane <= 3 && degree <= 8 && size != 36 + 8 * (degree + 1))
                        return false;
                }
                pos += size;
            }
        }
    return true;
}

// A tiled picture lists an offset and a length for every tile of its grid:
// LibRaw's loaders walk the grid, not the list, and take the bytes after a
// short list as further tiles' offsets.
bool tileListsWhole(const tiff::TiffFile &tiff)
{
    for (const tiff::TiffFile::Directory &d : tiff.directories()) {
        if (!d.count(324))
            continue;
        const uint64_t width = tiff.integer(d, 256, 0), height = tiff.integer(d, 257, 0);
        const uint64_t tileWidth = tiff.integer(d, 322, 0), tileHeight = tiff.integer(d, 323, 0);
        if (width == 0 || height == 0 || tileWidth == 0 || tileHeight == 0)
            continue; // no grid: LibRaw takes the picture as one tile
        const uint64_t tiles =
            ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight);
        if (d.at(324).count < tiles || !d.count(325) || d.at(325).count < tiles)
            return false;
    }
    return true;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void jpegFailed(j_common_ptr info)
{
    auto *failure = reinterpret_cast<JpegFailure *>(info->err);
    failure->manager.format_message(info, failure->message);
    std::longjmp(failure->back, 1);
}

void jpegWarning(j_common_ptr, int) {}

// Decodes one tile to the end; false with libjpeg's reason when it fails.
// Plain C data only between the jump's two ends.
bool tileDecodes(const uint8_t *data, size_t size, std::string &reason)
{
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegWarning;
    JSAMPLE *volatile row = nullptr;
    if (setjmp(failure.back)) {
        std::free(row);
        jpeg_destroy_decompress(&info);
        reason = failure.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    row = static_cast<JSAMPLE *>(std::malloc(size_t(info.output_width) * size_t(info.output_components)));
    if (!row) {
        jpeg_destroy_decompress(&info);
        reason = "out of memory";
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    std::free(row);
    jpeg_destroy_decompress(&info);
    return true;
}

std::string lossyTilesDecode(const tiff::TiffFile &tiff)
{
    for (const tiff::TiffFile::Directory &d : tiff.directories()) {
        if (tiff.integer(d, kCompression, 1) != kLossyJpeg)
            continue;
        const Pieces p = piecesOf(tiff, d);
        for (size_t i = 0; i < p.offsets.size() && i < p.counts.size(); ++i) {
            std::string reason;
            if (!tileDecodes(tiff.data() + p.offsets[i], size_t(p.counts[i]), reason))
                return "a lossy JPEG tile of the picture is damaged (" + reason + ")";
        }
    }
    return {};
}

} // namespace

std::string damagedForLibRawParser(const tiff::TiffFile &tiff)
{
    if (!tiff.valid())
        return {};
    if (!directoriesInside(tiff))
        return kEndsBeforeItsPicture;
    if (!patternTagsSound(tiff))
        return "the color filter pattern tags are damaged";
    return {};
}

std::string damagedForLibRawLoader(const tiff::TiffFile &tiff)
{
    if (!tiff.valid())
        return {};
    if (!picturesInside(tiff))
        return kEndsBeforeItsPicture;
    if (!tileListsWhole(tiff))
        return "its list of picture tiles is damaged";
    if (!opcodeListsSound(tiff))
        return "its DNG opcode list is damaged";
    return lossyTilesDecode(tiff);
}

std::string notARegularFile(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {}; // a missing file is the opener's to report
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a picture file";
    if (S_ISFIFO(st.st_mode))
        return "it is a pipe, not a picture file";
    if (S_ISSOCK(st.st_mode))
        return "it is a socket, not a picture file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "it is a device, not a picture file";
    return "it is not a regular file";
}

std::string damagedForLibRaw(const std::string &path, bool loader)
{
    if (std::string reason = notARegularFile(path); !reason.empty())
        return reason;
    const MappedFile file(path);
    if (!file.data())
        return {}; // unreadable or empty: LibRaw's own open reports it
    const tiff::TiffFile tiff(file.data(), file.size());
    std::string reason = damagedForLibRawParser(tiff);
    if (reason.empty() && loader)
        reason = damagedForLibRawLoader(tiff);
    return reason;
}

bool holdsRawPicture(const std::string &path)
{
    if (!notARegularFile(path).empty())
        return false;
    const MappedFile file(path);
    if (!file.data())
        return false;
    const tiff::TiffFile tiff(file.data(), file.size());
    if (!tiff.valid())
        return false;
    if (tiff::rawDirectory(tiff))
        return true;
    for (const tiff::TiffFile::Directory &d : tiff.directories())
        if (d.count(50706)) // DNGVersion
            return true;
    return false;
}
