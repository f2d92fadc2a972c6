#pragma once
// Sharpening for the screen after an export is made smaller: a small unsharp
// mask on gamma-2.2 luminance, applied as one gain on R, G and B so that hue
// and saturation stay. kind: 0 Off, 1 Low, 2 Standard, 3 and above High.

#include <QSize>

#include <span>

void sharpenForOutput(std::span<float> pixels, QSize size, int kind);
