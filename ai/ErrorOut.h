#pragma once

#include <string>

namespace aitools {

// Hands the reason of a failure to a caller that asked for it.
inline void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

} // namespace aitools
