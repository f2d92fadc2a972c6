#pragma once
// Runs a neighbourhood step over an RGBA picture in bands of rows, each on a
// private copy of its rows plus a margin above and below, taken before any
// neighbouring band's result is written back: the result equals one pass over
// the whole picture, whatever the band height or the thread count. Bands run
// in groups of up to `threads` at a time on the worker pool; a group's
// results go back into the picture only after the next group's copies are
// taken, which is enough while a band is taller than its margin. Work errors
// are rethrown after the group is joined (the first in band order).

#include <functional>

// work(copy, rows, own, ownRows, slot): copy holds `rows` rows of the
// picture's width starting at some picture row; the band's own rows start at
// row `own` of the copy. It changes the own rows of the copy in place. slot
// (0 .. threads - 1) is the band's place in its group: no two bands running
// at once share it, so a work may keep scratch planes per slot.
using BandWork = std::function<void(float *copy, int rows, int own, int ownRows, int slot)>;

void runInBandCopies(float *rgba, int width, int height, int bandHeight, int margin, int threads,
                     const BandWork &work);
