#pragma once
// The dust map: a one-channel transmission image of specks, fibres and hairs
// that the print stage multiplies the light by. Procedural and reproducible:
// the same amounts, seed and size always give the same bytes.

#include <cstdint>
#include <vector>

// The map's size for a picture of that aspect (width / height): 4096 pixels
// on the long side, the short side following the aspect (clamped to 0.05..20).
void dustMapSize(double aspect, int &width, int &height);

// width x height bytes, row by row from the top; 255 is clear, smaller is
// darker. amount and hair are the 0..100 sliders (above 100 counts as 100,
// below 0 as 0). Hairs come from a stream of their own, so they stay put when
// only the dust amount changes.
std::vector<std::uint8_t> makeDustMap(double amount, double hair, std::uint32_t seed, int width, int height);
