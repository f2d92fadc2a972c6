#pragma once

#include <stdexcept>
#include <string>

// A RAW file that cannot be decoded, named with the reason.
[[noreturn]] inline void throwDecodeError(const std::string &path, const std::string &reason)
{
    throw std::runtime_error(path + ": " + reason);
}
