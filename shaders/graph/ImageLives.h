#pragma once
// When each image of a run needs memory on the CPU road. A step that writes an
// image whole (bound as a store only, over at least its size) starts a new life
// of it: what it held before is not read again. A life ends at the image's
// last use before its next whole write, and its memory can serve the next
// image of that size, so a render holds only the pictures still to be read,
// not one of each it ever makes.
//
// An image's last life keeps its memory after the run when something outside
// the run reads it: a readback, or a later run, which sees what this one left
// in every image it reads before writing it whole: from the first step, and
// from each resume point the recording marked.

#include "shaders/graph/Executor.h"

#include <cstddef>
#include <vector>

namespace compute {

struct ImageLife {
    Image *image = nullptr;
    std::size_t first = 0; // steps, indices into the recording
    std::size_t last = 0;
    bool fresh = false; // starts with a whole write: no contents needed
    bool kept = false;  // holds its memory after the run
};

// The lives of the images that steps [firstStep, end) use, in order of their
// first step. Without laterRuns only the read-back images outlast the run.
std::vector<ImageLife> imageLives(const std::vector<Step> &steps, std::size_t firstStep,
                                  const std::vector<std::size_t> &resumePoints,
                                  const std::vector<const Image *> &readBack, bool laterRuns = true);

} // namespace compute
