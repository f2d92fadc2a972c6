/*
 * Looks up the name, label and identifier of a white-balance mode in one table, where a mode's
 * number is its position, and finds the number again from a name or label.
 */
#include "recipe/WhiteBalanceNames.h"

#include <array>

namespace {

struct Mode {
    const char *name;
    const char *label;
    const char *id;
};

// Reordering the rows would change what a mode number stored elsewhere means.
constexpr std::array<Mode, 8> modes{{
    {"Film reference", "Film reference", "film"},
    {"As shot", "As shot", "as-shot"},
    {"Daylight D55", "Daylight D55", "daylight-d55"},
    {"Daylight", "Daylight D65", "daylight"},
    {"Tungsten 3200 K", "Tungsten 3200 K", "tungsten-3200"},
    {"Tungsten", "Tungsten 2850 K", "tungsten"},
    {"Custom", "Custom", "custom"},
    {"Lab, partly corrected", "Lab, partly corrected", "lab"},
}};

bool known(int mode)
{
    return mode >= 0 && mode < int(modes.size());
}

} // namespace

QString whiteBalanceName(int mode)
{
    return known(mode) ? QString::fromUtf8(modes[size_t(mode)].name) : QString();
}

QString whiteBalanceLabel(int mode)
{
    return known(mode) ? QString::fromUtf8(modes[size_t(mode)].label) : QString();
}

QString whiteBalanceId(int mode)
{
    // The fallback is the identifier of mode 0.
    return QString::fromLatin1(known(mode) ? modes[size_t(mode)].id : "film");
}

int whiteBalanceFromName(const QString &text)
{
    // "Daylight" and "Daylight D65" both give 3. A result of 0 may mean "Film reference" or no
    // match.
    for (int mode = 0; mode < int(modes.size()); ++mode)
        if (text == QString::fromUtf8(modes[size_t(mode)].name) ||
            text == QString::fromUtf8(modes[size_t(mode)].label))
            return mode;
    return 0;
}
