#pragma once
// The quick preview's self-test line (HALVEX_QP_SELFTEST): how far the
// decoded codestream strays from the floats that went in.

#include <QByteArray>

#include <cstddef>
#include <vector>

// "qp selftest: …" with a line break, over the width x height x 3 input
// floats and the decoded RGBA floats (4 per pixel), for a codestream of
// `bytes` bytes.
QByteArray quickPreviewSelfTestLine(const std::vector<float> &rgbIn, const float *rgbaOut, long long bytes);
