#pragma once
// The RAW decode on the CPU: planDecode settles everything before
// demosaicing; decodePlan turns a plan into the decoded picture.

#include "platform/UnsetBuffer.h"
#include "raw/DecodeOptions.h"
#include "raw/DecodePlan.h"
#include "raw/DecodedPicture.h"

#include <string>
#include <vector>

// Throws std::runtime_error: the mosaic's opening error, the camera colour
// table's, or the path followed by the reason the plan cannot be made.
DecodePlan planDecode(const std::string &path, const DecodeOptions &options);
// A plan that reduces the picture demosaics it at full size first: given
// fullSize, that picture is handed out there (three floats a pixel, turned,
// before the reduction) rather than freed. Untouched when nothing is reduced.
struct FullSizeRows {
    unset::Buffer<float> pixels;
    int width = 0;
    int height = 0;
};
DecodedPicture decodePlan(DecodePlan &&plan, FullSizeRows *fullSize = nullptr);
// The picture a decode at previewSize would deliver, made from the same
// decode at full size (RGBA or three floats): its facts, and its pixels
// reduced as that decode reduces them (a copy when they are no larger).
DecodedPicture previewOfFullSize(const DecodedPicture &full, int previewSize);
