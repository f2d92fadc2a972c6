#pragma once
// Numbers of the lens files, read without the process locale (a German
// LC_NUMERIC must not turn "1.5" into 1).

#include <string_view>

namespace lens {

// A decimal number at the start of `text` after white space; characters after
// it are ignored. Throws std::runtime_error "invalid stof argument" when the
// text does not begin with a number and "stof argument out of range" when it
// lies outside float's range.
float strictFloat(std::string_view text);

// An attribute's number: as strictFloat, but 0 for a value that does not
// begin with a finite number in float's range.
float attributeFloat(std::string_view text);

} // namespace lens
