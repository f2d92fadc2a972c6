// libFuzzer target over the mosaic readers: our own DNG reading straight from
// the bytes, then both RAW roads on the same bytes as a file, each as the
// program opens a picture (with its checks and the camera's written names), and the
// camera-preview readers: the thumbnail LibRaw unpacks (or the JPEG previews
// our TIFF reader finds) at a small size, and at a large one the half-size
// development, LibRaw's other loader.

#include "raw/DecodeOptions.h"
#include "raw/MosaicCache.h"
#include "raw/dng/DngImage.h"
#include "readers/EmbeddedPreview.h"
#include "tiff/TiffFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const tiff::TiffFile tiff(bytes);
    if (tiff.valid()) {
        RawMosaic m;
        fillFromDngTags(tiff, m);
        checkDngExtents(tiff);
        try {
            const DngImage image = readDngImage(tiff, bytes);
            if (image.samples >= 3) {
                std::vector<float> linear(size_t(image.width) * size_t(image.height) * 3, 0.5f);
                applyOpcodeList2(tiff, linear, image.width, image.height);
            }
        } catch (const std::exception &) {
        }
    }
    static const bool roads = std::getenv("HALVEX_FUZZ_ROADS") != nullptr;
    if (!roads)
        return 0;
    const int fd = memfd_create("fuzz.dng", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        static const std::string cameras =
            std::getenv("HALVEX_FUZZ_CAMERAS") ? std::getenv("HALVEX_FUZZ_CAMERAS") : "";
        DecodeOptions options;
        options.decoder = "libraw";
        try {
            readMosaic(path, options);
        } catch (const std::exception &) {
        }
        if (!cameras.empty()) {
            options.decoder = "rawspeed";
            options.rawCameraDatabase = cameras;
            try {
                readMosaic(path, options);
            } catch (const std::exception &) {
            }
        }
        const QString name = QString::fromStdString(path);
        thumbs::embeddedPreview(name, 256);
        thumbs::embeddedPreview(name, 1024);
    }
    close(fd);
    return 0;
}
