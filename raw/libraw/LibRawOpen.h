#pragma once
// The one way into LibRaw: every reader of a RAW file's data or tags opens it
// here, so that a file LibRaw 0.20 does not survive never reaches it.

#include <libraw/libraw.h>

#include <string>

// LibRaw's open_file; the path is UTF-8, which LibRaw takes as is on Linux.
// A file its parser must not see (LibRawChecks.h), or its loaders when the
// caller goes on to unpack, is refused first: throws std::runtime_error with
// the path and the reason.
int openWithLibRaw(LibRaw &raw, const std::string &path, bool unpacks = false);
