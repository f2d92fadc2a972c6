#include "raw/libraw/LibRawThumbnail.h"

#include <algorithm>
#include <cstdint>

namespace {

// LibRaw keeps the thumbnail's kind (the writer it chose) and the directories
// it read to itself. Member pointers named through a derived class read them
// without a copy of LibRaw's code; the class is never made.
struct Peek : LibRaw {
    using Member = void (LibRaw::*)();
    static Member writer(const LibRaw &raw) { return raw.*(&Peek::write_thumb); }
    static Member thumbnailLoader(const LibRaw &raw) { return raw.*(&Peek::thumb_load_raw); }
    static const tiff_ifd_t *directories(const LibRaw &raw) { return raw.*(&Peek::tiff_ifd); }
    static Member jpeg() { return &Peek::jpeg_thumb; }
    static Member ppm() { return &Peek::ppm_thumb; }
    static Member ppm16() { return &Peek::ppm16_thumb; }
    static Member layer() { return &Peek::layer_thumb; }
    static Member rollei() { return &Peek::rollei_thumb; }
};

constexpr int64_t kLargest = 512LL << 20; // what LibRaw unpacks at most

// The strips of an 8-bit bitmap that LibRaw gathers in place of the stated
// length: each must lie in the file and together make exactly the total it
// allocates, or its reads run past that buffer.
bool stripsSound(const tiff_ifd_t &d, int64_t fileSize)
{
    if (d.strip_offsets_count != d.strip_byte_counts_count || !d.strip_offsets || !d.strip_byte_counts)
        return false;
    int64_t total = 0;
    for (int i = 0; i < d.strip_byte_counts_count; ++i) {
        const int64_t offset = d.strip_offsets[i], length = d.strip_byte_counts[i];
        if (offset < 0 || length < 0 || offset + length > fileSize)
            return false;
        total += length;
    }
    return total >= 64 && total <= kLargest;
}

} // namespace

std::string damagedLibRawThumbnail(LibRaw &raw)
{
    const libraw_internal_data_t &inside = *raw.get_internal_data_pointer();
    if (!inside.internal_data.input)
        return {};
    const int64_t fileSize = inside.internal_data.input->size();
    const int64_t offset = inside.internal_data.toffset;
    const libraw_thumbnail_t &t = raw.imgdata.thumbnail;
    if (offset == 0)
        return {}; // none: unpack_thumb reads nothing
    if (Peek::thumbnailLoader(raw))
        return "its thumbnail is of a kind LibRaw decodes unchecked";
    const unsigned misc = inside.unpacker_data.thumb_misc;
    const int64_t colours = misc >> 5 & 7, bytesPerSample = (misc & 31) / 8;
    const int64_t pixels = int64_t(t.twidth) * t.theight;
    const int64_t length = t.tlength;
    // The bytes unpack_thumb reads from the thumbnail's offset.
    int64_t reads = 0;
    const Peek::Member writer = Peek::writer(raw);
    if (writer == Peek::jpeg()) {
        reads = length;
    } else if (writer == Peek::layer()) {
        // Read as `length` pixels of every colour into a buffer of the picture's.
        if ((colours != 1 && colours != 3) || length > pixels)
            return "its thumbnail's length is larger than its picture";
        reads = colours * length;
    } else if (writer == Peek::rollei()) {
        reads = 2 * pixels;
    } else if (writer == Peek::ppm()) {
        if (bytesPerSample > 1)
            return "its thumbnail's sample size is damaged";
        const int64_t stated = pixels * colours;
        if (length != 0 && length < stated) {
            // Gathered from the strips of the directory at that offset.
            const tiff_ifd_t *d = Peek::directories(raw);
            const unsigned count = std::min<unsigned>(inside.identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
            for (unsigned i = 0; i < count; ++i)
                if (d[i].offset == offset) {
                    if (d[i].strip_offsets_count && d[i].strip_byte_counts_count &&
                        !stripsSound(d[i], fileSize))
                        return "its thumbnail's strips are damaged";
                    break;
                }
        }
        reads = length ? length : stated;
    } else if (writer == Peek::ppm16()) {
        // Handed out at its stated length from a buffer of the picture's.
        if (bytesPerSample > 2 || length > pixels * colours)
            return "its thumbnail's length is larger than its picture";
        reads = pixels * colours * 2;
    } else {
        return {}; // a kind unpack_thumb refuses itself
    }
    if (writer != Peek::jpeg() && (pixels < 64 || pixels * 3 > kLargest))
        return "its thumbnail's size is damaged";
    if (offset < 0 || reads < 0 || reads > kLargest || offset > fileSize || reads > fileSize - offset)
        return "its thumbnail runs past the end of the file";
    return {};
}
