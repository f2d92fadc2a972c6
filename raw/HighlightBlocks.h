#pragma once
// Block colours that both decoders (CPU and GPU) rebuild clipped highlights
// from. Both call these with the same arguments, so both roads agree.

#include <array>
#include <vector>

// Four floats: red, green, blue and a fourth value (a sample count in block
// sums, 1 or 0 in filled block colours).
using float4 = std::array<float, 4>;

// Side of a highlight colour block: max(8, longest side / 256).
int highlightBlockSize(int width, int height);

// Block colours from per-block sums (R, G, B, count), columns x rows blocks,
// row-major. A block with more than 16 samples gets its mean colour; empty
// blocks are filled from their filled left/right/upper/lower neighbours,
// sweep by sweep. Filled blocks come back as (colour, 1), blocks that stay
// empty as (0, 0, 0, 0). Sums missing from a short vector, or not finite,
// count as empty.
std::vector<float4> fillBlockColours(const std::vector<float4> &sums, int columns, int rows);
