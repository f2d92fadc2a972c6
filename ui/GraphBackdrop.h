#pragma once
// The curves graph's still parts (the dark panel, the histogram added with
// Plus over it and the guides drawn over both) folded into one premultiplied
// image, so that a drag frame draws them with a single SourceOver copy:
// one untransformed blend that the raster engine runs in place, where three
// layers, one of them composed with Plus, cost three passes and the threads
// the raster engine hands large fills to.
//
// The fold is exact over an opaque destination d: the panel leaves d × (1 −
// a_p) and adds nothing, the histogram adds h, the guides (g, a_g) keep
// (1 − a_g) of that. So the result is c + d × (1 − A) with
// c = g + h × (1 − a_g) and A = 1 − (1 − a_p)(1 − a_g): the premultiplied
// pixel (c, A) drawn with SourceOver. Where the histogram's channels stack
// up c may pass A by a level; it is held at A, which also keeps the copy's
// byte sums from overflowing over a light destination.

class QImage;

// All three images premultiplied ARGB32 of one size: the panel alone on a
// clear image, the histogram areas as drawHistogramAreas leaves them (or a
// null image for none) and the guides alone on a clear image. The result,
// written over out (its pixels reused when it has the panel's size), has the
// panel's device pixel ratio.
void foldBackdrop(QImage &out, const QImage &panel, const QImage &histogram, const QImage &guides);
