#pragma once
// Runs a neighbourhood step that scales R, G and B of every pixel by one
// factor over an RGBA picture in bands of rows. Each band reads its own rows
// plus a margin above and below straight from the picture and works out the
// factors of its own rows; the factors go into the picture only after the
// next group of bands has read its rows, so that every band reads the picture
// as it was: the result equals one pass over the whole picture, whatever the
// band height or the thread count (while a band is taller than its margin).
// Bands run in groups of up to `threads` at a time on the worker pool. Work
// errors are rethrown after the group is joined (the first in band order).

#include <functional>

// work(rows, count, own, ownRows, factors, slot): rows points at `count` rows
// of the picture's width (read only), the band's own rows starting at row
// `own` of them; the work writes one factor per pixel of its own rows. slot
// (0 .. threads - 1) is the band's place in its group: no two bands running
// at once share it, so a work may keep scratch planes per slot.
using BandFactorWork =
    std::function<void(const float *rows, int count, int own, int ownRows, float *factors, int slot)>;

// The rows a band reads at most: its height and both margins, within the
// picture.
int bandRowsRead(int height, int bandHeight, int margin);

void scaleInBands(float *rgba, int width, int height, int bandHeight, int margin, int threads,
                  const BandFactorWork &work);
