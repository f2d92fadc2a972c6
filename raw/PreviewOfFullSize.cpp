// The preview of a picture decoded at full size: the reduction a decode at
// preview size ends with, so both come out the same.

#include "platform/UnsetBuffer.h"
#include "raw/CpuDecodeStages.h"
#include "raw/Decode.h"

#include <algorithm>
#include <cmath>

DecodedPicture previewOfFullSize(const DecodedPicture &full, int previewSize)
{
    DecodedPicture preview;
    preview.mosaic = full.mosaic.withoutSamples();
    copyPictureFacts(full, preview);
    preview.channels = 4;

    // The planner's output size for a preview: the long side at previewSize,
    // each side rounded down.
    const int w = full.width, h = full.height;
    const int longest = std::max(w, h);
    if (previewSize <= 0 || previewSize >= longest) {
        preview.width = w;
        preview.height = h;
        preview.pixels = full.pixels;
        return preview;
    }
    const double scale = double(previewSize) / double(longest);
    preview.width = std::max(1, int(std::floor(w * scale)));
    preview.height = std::max(1, int(std::floor(h * scale)));
    preview.pixels =
        unset::Buffer<float>(size_t(preview.width) * size_t(preview.height) * 4); // scaleDown writes all
    scaleDown(full.pixels.data(), full.channels, w, h, preview.width, preview.height, scale,
              preview.pixels.data(), 4);
    return preview;
}
