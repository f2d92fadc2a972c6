#pragma once
// Object masks from clicks: MobileSAM's image encoder once per picture, its
// prompt decoder for every set of points.

#include "ai/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aitools {

struct ObjectPoint {
    double x = 0; // fraction of the picture's width
    double y = 0; // fraction of the picture's height
    bool include = true;
};

inline constexpr const char *samEncoderModel = "mobilesam/mobile_sam_image_encoder.onnx";
inline constexpr const char *samSingleDecoderModel = "mobilesam/sam_mask_decoder_single.onnx";
inline constexpr const char *samMultiDecoderModel = "mobilesam/sam_mask_decoder_multi.onnx";

Image objectMask(const Image &picture, const std::vector<ObjectPoint> &points, int width, int height,
                 std::string *error);

// How many times the encoder has run in this process: the embedding of the
// last picture is kept, so adding points costs no encoder run.
uint64_t objectEncoderRuns();

} // namespace aitools
