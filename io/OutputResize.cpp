#include "io/OutputResize.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

std::vector<AreaWeights> areaWeights(int sourceLength, int outputLength)
{
    std::vector<AreaWeights> out(std::max(outputLength, 0));
    if (sourceLength <= 0 || outputLength <= 0)
        return out;
    const double scale = double(sourceLength) / double(outputLength);
    for (int i = 0; i < outputLength; ++i) {
        const double lo = i * scale;
        const double hi = (i + 1) * scale;
        AreaWeights &w = out[i];
        w.first = static_cast<int>(lo);
        const int end = std::min(sourceLength, static_cast<int>(std::ceil(hi)));
        for (int j = w.first; j < end; ++j)
            w.weights.push_back(
                static_cast<float>((std::min(j + 1.0, hi) - std::max(double(j), lo)) / scale));
    }
    return out;
}

namespace {

// The new picture is made as the old: zeroed for a plain vector, unset for an
// unset buffer (the row pass writes every value).
template <class Floats> void resizeFloats(Floats &pixels, QSize &size, int longSide)
{
    const int width = size.width();
    const int height = size.height();
    if (longSide <= 0 || width <= 0 || height <= 0 || longSide >= std::max(width, height))
        return;
    if (pixels.size() != size_t(width) * size_t(height) * 4)
        return;
    const double s = double(longSide) / std::max(width, height);
    const int newWidth = std::max(1, static_cast<int>(std::lround(width * s)));
    const int newHeight = std::max(1, static_cast<int>(std::lround(height * s)));
    const auto columns = areaWeights(width, newWidth);
    const auto rows = areaWeights(height, newHeight);

    // Columns first, rows second. The column pass runs per block of output
    // rows into a small buffer of just the source rows the block reads, so
    // no picture-sized intermediate is made (and faulted in) on one thread;
    // a source row shared by two blocks is worked out twice, alike.
    Floats out(size_t(newWidth) * size_t(newHeight) * 4);
    constexpr int kBlockRows = 16;
    const size_t rowFloats = size_t(newWidth) * 4;
    workers::forPieces(newHeight, workers::poolSizeUpTo(16), 0, [&](int first, int end) {
        std::vector<float> middle;
        for (int block = first; block < end; block += kBlockRows) {
            const int blockEnd = std::min(end, block + kBlockRows);
            const int top = rows[block].first;
            const AreaWeights &lastRow = rows[blockEnd - 1];
            const int bottom = lastRow.first + int(lastRow.weights.size());
            middle.resize(size_t(bottom - top) * rowFloats);
            for (int y = top; y < bottom; ++y) {
                const float *src = pixels.data() + size_t(y) * size_t(width) * 4;
                float *dst = middle.data() + size_t(y - top) * rowFloats;
                for (int i = 0; i < newWidth; ++i) {
                    float acc[4] = {};
                    const AreaWeights &w = columns[i];
                    for (size_t k = 0; k < w.weights.size(); ++k) {
                        const float *p = src + (size_t(w.first) + k) * 4;
                        for (int c = 0; c < 4; ++c)
                            acc[c] += w.weights[k] * p[c];
                    }
                    std::copy_n(acc, 4, dst + size_t(i) * 4);
                }
            }
            for (int i = block; i < blockEnd; ++i) {
                const AreaWeights &w = rows[i];
                float *dst = out.data() + size_t(i) * rowFloats;
                for (int x = 0; x < newWidth; ++x) {
                    float acc[4] = {};
                    for (size_t k = 0; k < w.weights.size(); ++k) {
                        const float *p =
                            middle.data() + (size_t(w.first - top) + k) * rowFloats + size_t(x) * 4;
                        for (int c = 0; c < 4; ++c)
                            acc[c] += w.weights[k] * p[c];
                    }
                    std::copy_n(acc, 4, dst + size_t(x) * 4);
                }
            }
        }
    });
    pixels = std::move(out);
    size = QSize(newWidth, newHeight);
}

} // namespace

void resizeToLongSide(std::vector<float> &pixels, QSize &size, int longSide)
{
    resizeFloats(pixels, size, longSide);
}

void resizeToLongSide(unset::Buffer<float> &pixels, QSize &size, int longSide)
{
    resizeFloats(pixels, size, longSide);
}
