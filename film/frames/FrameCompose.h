#pragma once
// The frame image prepared for a placement: paper made white, turned when
// asked, scaled to the fitted size.

#include "film/frames/PrintFrame.h"

#include <QImage>

// A null image when the file can no longer be read or the size is not
// positive; callers then lay the picture without a frame.
QImage composeFrame(const PrintFrame &frame, bool turned, int width, int height);
