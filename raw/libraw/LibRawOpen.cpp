#include "raw/libraw/LibRawOpen.h"

#include "raw/tiff/LibRawChecks.h"

#include <cstring>
#include <new>
#include <stdexcept>

void LibRawDeleter::operator()(LibRaw *raw) const
{
    raw->~LibRaw();
    ::operator delete(static_cast<void *>(raw));
}

LibRawFile makeLibRaw()
{
    void *memory = ::operator new(sizeof(LibRaw));
    std::memset(memory, 0, sizeof(LibRaw));
    try {
        return LibRawFile(new (memory) LibRaw(0));
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
}

int openWithLibRaw(LibRaw &raw, const std::string &path, bool unpacks)
{
    // Every road into LibRaw comes through here: the decode, the shot data,
    // the facts, the picture information, previews and export names.
    if (const std::string reason = damagedForLibRaw(path, unpacks); !reason.empty())
        throw std::runtime_error(path + ": " + reason);
    return raw.open_file(path.c_str());
}

LibRawFile openLibRaw(const std::string &path, bool unpacks)
{
    LibRawFile raw = makeLibRaw();
    if (openWithLibRaw(*raw, path, unpacks) != LIBRAW_SUCCESS)
        return nullptr;
    return raw;
}
