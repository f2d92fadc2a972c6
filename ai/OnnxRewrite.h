#pragma once
// Rewrites an ONNX model so that each matrix product of a cosine or sine
// output by a [K, 1] matrix becomes Squeeze, Transpose, MatMul, Unsqueeze,
// which the GPU provider of another platform runs where the plain product
// fails. Reads and writes the protobuf wire format itself and copies every
// field it does not change byte for byte.

#include <string>
#include <string_view>

namespace aitools {

// The rewrite of a model held in memory: the number of products replaced,
// or -1 with a reason in error.
int rewriteModelBytes(std::string_view model, std::string &out, std::string *error);

// The rewrite from file to file, through target + ".part". The number of
// products replaced, or -1 with a reason in error (when not null).
int rewriteForDirectML(const std::string &source, const std::string &target, std::string *error);

} // namespace aitools
