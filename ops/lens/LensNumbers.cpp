/*
 * Parses floats with from_chars, which ignores the locale. The shared parse reports its outcome as
 * a Parsed value, and the two public functions differ in what they make of a failure: strictFloat
 * throws, attributeFloat returns 0.
 */
#include "ops/lens/LensNumbers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace lens {

namespace {

enum class Parsed { Ok, Invalid, Range };

// Leaves out untouched unless it returns Ok. " +1.5mm" gives 1.5, as the tail is ignored, and
// "1e99" gives Range.
Parsed parse(std::string_view text, float &out)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    // from_chars rejects a leading "+", so the sign is consumed here; a second sign is refused, or
    // "--1" would read as 1.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own but "-"; the sign is applied here.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return Parsed::Invalid;
    float value = 0.0f;
    const char *first = text.data() + i, *last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::invalid_argument || end == first)
        return Parsed::Invalid;
    if (error == std::errc::result_out_of_range)
        return Parsed::Range;
    out = negative ? -value : value;
    return Parsed::Ok;
}

} // namespace

float strictFloat(std::string_view text)
{
    float value = 0.0f;
    switch (parse(text, value)) {
    case Parsed::Invalid:
        throw std::runtime_error("invalid stof argument");
    case Parsed::Range:
        throw std::runtime_error("stof argument out of range");
    case Parsed::Ok:
        break;
    }
    return value;
}

float attributeFloat(std::string_view text)
{
    float value = 0.0f;
    // The finite test is needed because "inf" and "nan" parse as Ok.
    return parse(text, value) == Parsed::Ok && std::isfinite(value) ? value : 0.0f;
}

} // namespace lens
