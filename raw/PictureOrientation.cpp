#include "raw/PictureOrientation.h"

#include "picture/Orientation.h"
#include "raw/libraw/LibRawOpen.h"
#include "tiff/ByteSource.h"
#include "tiff/TiffFile.h"

#include <algorithm>
#include <stdexcept>

int pictureOrientation(const QString &path)
{
    const std::string utf8 = path.toStdString();
    try {
        if (const LibRawFile raw = openLibRaw(utf8))
            return orientation::fromLibRawFlip(raw->imgdata.sizes.flip);
    } catch (const std::runtime_error &) {
        // A file LibRaw must not see: its own tags below.
    }
    try {
        const tiff::FileSource source(utf8);
        const tiff::TiffFile file(source);
        if (file.valid() && !file.directories().empty())
            return orientation::valid(
                int(std::min<uint64_t>(file.integer(file.directories()[0], 274, 1), 9)));
    } catch (const std::exception &) {
        // Not a file that can be read: as stored.
    }
    return 1;
}
