#pragma once
// Stand-in for the AI noise removal of a Bayer mosaic that the RAW decode
// calls: it always fails with its message, and is replaced by the real code.

#include <functional>
#include <string>
#include <vector>

namespace aitools {
bool denoiseBayer(const std::vector<float> &planes, int hw, int hh, std::vector<float> &result,
                  const std::function<void(double)> &progress, const bool *cancel, std::string &error);
}
