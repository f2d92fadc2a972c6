#pragma once
// How the full-resolution export writes its file; the target path travels beside it.

#include <string>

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
