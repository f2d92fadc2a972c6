#pragma once
// The one way into LibRaw: every reader of a RAW file's data or tags makes its
// LibRaw and opens the file here, so that a file LibRaw 0.20 does not survive
// never reaches it.

#include <libraw/libraw.h>

#include <memory>
#include <string>

// LibRaw's state is large: one per read, on the heap, zero-filled before its
// constructor runs.
struct LibRawDeleter {
    void operator()(LibRaw *raw) const;
};
using LibRawFile = std::unique_ptr<LibRaw, LibRawDeleter>;

// A LibRaw with no file open yet: for the decode, which sets its handlers
// before opening with openWithLibRaw, and for code that fills its data itself.
LibRawFile makeLibRaw();

// LibRaw's open_file; the path is UTF-8, which LibRaw takes as is on Linux.
// A file its parser must not see (LibRawChecks.h), or its loaders when the
// caller goes on to unpack, is refused first: throws std::runtime_error with
// the path and the reason.
int openWithLibRaw(LibRaw &raw, const std::string &path, bool unpacks = false);

// A new LibRaw with the file open; null when LibRaw cannot open it. Throws as
// openWithLibRaw does for a file LibRaw must not see.
LibRawFile openLibRaw(const std::string &path, bool unpacks = false);
