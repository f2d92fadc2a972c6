#pragma once
// The eight Exif orientations: which stored pixel a picture shows at each
// place once it is upright, and LibRaw's flip codes for them.
//
// 1 as stored, 2 mirrored left to right, 3 half a turn, 4 mirrored top to
// bottom, 5 mirrored along the diagonal (rows become columns), 6 a quarter
// turn clockwise, 7 mirrored along the other diagonal, 8 a quarter turn
// anticlockwise. 5 to 8 swap the sides.

namespace orientation {

inline int valid(int o)
{
    return o >= 1 && o <= 8 ? o : 1;
}

inline bool swapsSides(int o)
{
    return o >= 5 && o <= 8;
}

// The stored pixel (sx, sy) of a picture stored w x h that shows at (x, y)
// of the upright picture.
inline void storedPixel(int o, int x, int y, int w, int h, int &sx, int &sy)
{
    switch (o) {
    case 2: sx = w - 1 - x, sy = y; break;
    case 3: sx = w - 1 - x, sy = h - 1 - y; break;
    case 4: sx = x, sy = h - 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = h - 1 - x; break;
    case 7: sx = w - 1 - y, sy = h - 1 - x; break;
    case 8: sx = w - 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
    }
}

// LibRaw's flip (bit 1 mirrors left to right, bit 2 top to bottom, bit 4
// swaps rows and columns first) as an Exif orientation.
inline int fromLibRawFlip(int flip)
{
    static const int exif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip <= 7 ? exif[flip] : 1;
}

} // namespace orientation
