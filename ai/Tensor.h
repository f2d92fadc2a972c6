#pragma once
// The exchange form of every model run: float tensors in row-major order.

#include <cstdint>
#include <string>
#include <vector>

namespace aitools {

struct Tensor {
    std::vector<int64_t> shape;
    std::vector<float> data;
};

// What a model declares about one input or output.
struct TensorInfo {
    std::string name;
    std::vector<int64_t> shape;            // a free dimension reads -1
    std::vector<std::string> symbolicDims; // one per dimension, empty when unnamed
    int elementType = 0;                   // ONNX element type; 0 when not a tensor
};

// Element conversions at the runtime's border.
uint16_t floatToHalf(float value); // nearest, ties to even; beyond range becomes inf
float halfToFloat(uint16_t half);
int64_t floatToInt64(float value); // truncated toward zero, saturating

} // namespace aitools
