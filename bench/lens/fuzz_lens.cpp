// libFuzzer target: the bounded TIFF reader and the RAW files' distortion
// readers on arbitrary bytes. Built with clang by bench/lens.cmake only.

#include "ops/lens/RawDistortionData.h"
#include "ops/lens/Tiff.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tiff::MemorySource source(data, size);
    const lens::Tiff tiff(source, 0);
    // Frame facts from the input itself, so that they vary with it.
    lens::LensQuery query;
    if (size >= 4) {
        query.frameWidth = data[0] * 16;
        query.frameHeight = data[1] * 16;
        query.cropLeft = data[2];
        query.cropTop = data[3];
    }
    const int width = 640, height = 480;
    const double h = 0.5 * 802.0;
    for (const lens::FileDataReader reader : lens::kFileDataReaders) {
        lens::Distortion d;
        if (reader(tiff, query, width, height, h, 1.5f, d)) {
            // What a reader accepts must be usable.
            if (!(d.radius > 0.0f))
                __builtin_trap();
            (void)lens::autoScale(d, width, height);
        }
    }
    lens::Distortion d;
    if (lens::readFujifilm(source, h, d))
        (void)lens::autoScale(d, width, height);
    return 0;
}
