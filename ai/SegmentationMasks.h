#pragma once
// The automatic masks: sky, people and the main subject, each one network
// run (the sky twice, plain and mirrored) refined to the wanted size.

#include "ai/Image.h"

#include <string>
#include <utility>

namespace aitools {

inline constexpr const char *skyModel = "skyseg/skyseg.onnx";
inline constexpr const char *peopleModel = "modnet/model.onnx";
inline constexpr const char *subjectModel = "birefnet/model_fp16.onnx";

// Each gives a width x height mask, or the empty record with a reason.
Image skyMask(const Image &picture, int width, int height, std::string *error);
Image peopleMask(const Image &picture, int width, int height, std::string *error);
Image subjectMask(const Image &picture, int width, int height, std::string *error);

// The people network's input size: short side 512, sides multiples of 32.
std::pair<int, int> peopleInputSize(int pictureWidth, int pictureHeight);

} // namespace aitools
