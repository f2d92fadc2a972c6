#pragma once
// The tiled noise-removal networks: a linear RGBA picture in place, and a
// Bayer mosaic packed into four half-size planes to a full-size RGB picture.

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace aitools {

inline constexpr const char *linearDenoiseModel = "rawdenoise-nind/model_linear.onnx";
inline constexpr const char *bayerDenoiseModel = "rawdenoise-nind/model_bayer.onnx";

// rgba: width x height x 4 floats, replaced on success (alpha kept).
bool denoiseLinear(std::span<float> rgba, int width, int height, const std::function<void(double)> &progress,
                   const std::atomic<bool> *cancel, std::string *error);

// planes: 4 planes of w x h (red, green on red rows, green on blue rows,
// blue); result: (2w) x (2h) x 3 floats, written on success.
bool denoiseBayer(const std::vector<float> &planes, int w, int h, std::vector<float> &result,
                  const std::function<void(double)> &progress, const std::atomic<bool> *cancel,
                  std::string *error);

// The linear tile side for a picture whose longer side is longSide, with
// the cap of the current attempt (1024, or 512 after a failure).
int linearTileSide(int longSide, int cap);

} // namespace aitools
