#pragma once
// The boxes a print window needs: the reach of the film renderer's blurs,
// grain and effects around a window, and the 64-pixel rule that turns an
// interval and a margin into an aligned box.

#include "film/FilmSetup.h"

#include <QRect>

namespace printboxes {

struct Margins {
    int film = 0;  // reach of the film stage, in source pixels
    int print = 0; // reach of the print stage, in print pixels
};

// From the setup's pixel pitch, scatter, couplers, grain and effects.
Margins marginsOf(const FilmSetup &setup, bool geometryApplies);

// One axis: [lo, hi) grown by margin, aligned to 64, at most about largest
// wide (centred and without margin when the margin does not fit), kept inside [0, extent).
// Returns (start, length).
std::pair<int, int> alignedInterval(int lo, int hi, int margin, int largest, int extent);

QRect alignedBox(const QRect &window, int margin, int largest, int extentWidth, int extentHeight);

} // namespace printboxes
