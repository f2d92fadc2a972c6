#pragma once
// The quick preview's pixel payload: a bare JPEG XL codestream of three float
// channels, linear light in the working space (BT.2100 primaries, D65).

#include "platform/UnsetBuffer.h"

#include <QByteArray>

#include <vector>

// Encodes width x height x 3 floats. Distance 0.1, or HALVEX_QP_DISTANCE
// (lossless when that is 0 or less or not a number); intensity target 10000
// nits or HALVEX_QP_INTENSITY; effort 3. False on any encoder failure.
bool encodeJxlFloat(const std::vector<float> &rgb, int width, int height, QByteArray &codestream);

// Decodes a codestream of exactly that size into width x height x 4 floats
// (red, green, blue, alpha). False when it fails or has another size.
bool decodeJxlFloat(const QByteArray &codestream, int width, int height, unset::Buffer<float> &rgba);
