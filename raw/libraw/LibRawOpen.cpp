#include "raw/libraw/LibRawOpen.h"

#include "raw/tiff/LibRawChecks.h"

#include <stdexcept>

int openWithLibRaw(LibRaw &raw, const std::string &path, bool unpacks)
{
    // Every road into LibRaw comes through here: the decode, the shot data,
    // the facts, the picture information, previews and export names.
    if (const std::string reason = damagedForLibRaw(path, unpacks); !reason.empty())
        throw std::runtime_error(path + ": " + reason);
    return raw.open_file(path.c_str());
}
