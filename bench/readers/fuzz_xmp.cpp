// The fuzz entry point of the XMP packet reader. The first byte chooses what
// the rest is: a sidecar beside a picture that is not there, or the picture
// itself, as a JPEG, TIFF, PNG or DNG with no sidecar (the embedded search).

#include "bench/common/FuzzScratch.h"
#include "readers/XmpPacket.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const names[] = {"sidecar/picture.dng.xmp", "jpeg/picture.jpg", "tiff/picture.tif",
                                        "png/picture.png", "dng/picture.dng"};
    static const std::string folder = [] {
        for (const char *sub : {"sidecar", "jpeg", "tiff", "png", "dng"})
            mkdir((fuzzscratch::folder() + "/" + sub).c_str(), 0700);
        return fuzzscratch::folder();
    }();
    const int mode = data[0] % 5;
    const std::string written = fuzzscratch::write(names[mode], data + 1, size - 1);
    // The sidecar's picture is its own name without ".xmp".
    const std::string picture = mode == 0 ? written.substr(0, written.size() - 4) : written;
    (void)xmp::readXmpPacket(QString::fromStdString(picture));
    return 0;
}
