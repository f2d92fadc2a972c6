#pragma once
// The polarising filter over a row, in the widest vectors the processor has,
// as film_expose and digital_expose work it out: the sky halo around dark
// objects (for each pixel the strongest sky seen across a dark neighbour at
// 48 offsets, and the edge strength at the nearest ones), the planes the
// halo reads, and the filter itself.

namespace compute::expose {

// What the halo reads of the source, per pixel of the rows a band reaches:
// planes of the colour with negatives cut (r, g, b), its sky weight and its
// luma. Each row holds `margin` copies of its edge pixels on the left and at
// least `margin` plus a vector's width on the right, so offsets across need
// no clamping; rows outside the picture are clamped by the caller's choice of
// row.
struct HaloMap {
    const float *planes[5];
    int firstRow = 0; // picture row of the map's first row
    int rows = 0;
    int stride = 0; // floats per map row
    int margin = 0;
    int height = 0; // the picture's rows, for clamping
};

struct HaloOffset {
    int x, y;
    bool nearest; // the first distance, which also marks the edge
};

// Halo strength and edge of `width` pixels of row y with centre colours
// `centre` (RGBA, negatives cut by the caller or here), times `scale`.
void haloRow(const HaloMap &map, const HaloOffset *offsets, int count, int y, const float *centre, int width,
             float scale, float *best, float *edge);

// The halo's planes of `count` source pixels (RGBA): the colour with
// negatives cut, its sky weight at `exposure` and its luma, into planes[k][x].
void haloPlanesRow(const float *rgba, int count, float exposure, float *const planes[5]);

// The polarising filter of strength `amount` (> 0) on `width` pixels (RGBA
// in, RGBA out with alpha 1); best and edge are the row's halo (haloRow), or
// null without one.
void polariseRow(float amount, float exposure, const float *best, const float *edge, const float *rgba,
                 int width, float *out);

} // namespace compute::expose
