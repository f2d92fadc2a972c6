#pragma once
// Filling the "remove" spots of the retouch tools with the inpainting
// network: one run on the whole region and, for large regions, two
// checkerboard passes of full-resolution tiles.

#include <string>
#include <vector>

namespace aitools {

class Session;

inline constexpr const char *lamaModel = "lama/lama_fp32.onnx";

// region: width x height x 4 floats (RGBA); holes: width x height, a hole
// above 0.5. On true, result holds the region with the holes' colours
// filled (alpha kept).
bool inpaint(const std::vector<float> &region, int width, int height, const std::vector<float> &holes,
             std::vector<float> &result, std::string *error);

// The inpainting session. There is no GPU provider on this platform, so it
// is always the float32 model on the CPU. The caller holds aiMutex.
Session *lamaSession(std::string *error);

// One network run at 512 x 512 on colours (w x h x 3, network encoding)
// with the hole grown by dilation; result in the same form.
bool runLama(Session *&session, const std::vector<float> &colours, int w, int h,
             const std::vector<float> &holes, std::vector<float> &result, std::string *error, int dilation);

// The checkerboard cell of the refinement passes for a region's longer side.
int lamaCell(int longSide);

} // namespace aitools
