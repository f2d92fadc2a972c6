#pragma once
// How the CPU executor runs a recording: in segments of steps, each either
// run step by step over whole pictures or in row bands. In a banded segment
// every step runs once per band over the band's rows widened by its margin,
// the reach summed along the steps after it that read what it writes; the
// images living only inside the segment then hold one band of rows, not the
// whole picture.
//
// A segment is banded only where the result cannot differ from a whole run:
// its steps all have a declared reach and one dispatch height, every image
// they write or change in place was first written whole in the segment (a
// band computes its margin rows again, from the start), none writes a buffer
// and an image, and none reads a buffer an earlier step of the segment wrote.
// Every image written in a banded segment is held in bands; one read after
// the segment (or kept after the run) has its band's own rows copied into its
// whole picture at the end of each band.

#include "shaders/graph/ImageLives.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace compute {

struct BandSegment {
    std::size_t first = 0; // steps [first, end)
    std::size_t end = 0;
    int height = 0;   // rows of its dispatches
    int bandRows = 0; // 0: run step by step over whole pictures
    // Per step of the segment: rows computed above and below a band.
    std::vector<int> margin;
};

struct BandPlan {
    std::vector<BandSegment> segments;
    // Per life (as imageLives gives them): held in band-sized memory, and
    // copied band by band into its whole picture.
    std::vector<bool> banded;
    std::vector<bool> writtenBack;
};

// reach holds each step's reach from firstStep on (none: whole pictures).
// bandRows: rows per band; 0 picks them, banding only segments with an image
// of at least largeBytes; below 0 never bands.
BandPlan planBands(const std::vector<Step> &steps, std::size_t firstStep, const std::vector<ImageLife> &lives,
                   const std::vector<std::optional<int>> &reach, int bandRows, std::size_t largeBytes);

// The life of `image` at `step` (an index into lives).
std::size_t lifeAt(const std::vector<ImageLife> &lives, const Image *image, std::size_t step);

} // namespace compute
