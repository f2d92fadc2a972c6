#pragma once
// How the full-resolution export writes its file; the target path travels beside it.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

// The output colour spaces an export writes and tags with their own profile.
inline constexpr std::array<std::string_view, 4> kOutputSpaceNames{"sRGB", "Display P3", "ProPhoto RGB",
                                                                   "ITU-R BT.2020"};

inline bool isOutputSpaceName(std::string_view name)
{
    return std::find(kOutputSpaceNames.begin(), kOutputSpaceNames.end(), name) != kOutputSpaceNames.end();
}

struct ExportOptions {
    int format = 1; // 0 TIFF 16-bit, 1 JPEG, 2 PNG
    int quality = 95;
    std::string colorSpace; // empty keeps the recipe's
    int longEdge = 0;       // 0 keeps the full size
    bool camera = true;
    bool border = false;
    bool location = true;
    int ppi = 300;
    int sharpen = 0; // output sharpening after resizing: 0 Off, 1 Low, 2 Standard, 3 High
};
