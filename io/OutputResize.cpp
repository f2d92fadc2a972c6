#include "io/OutputResize.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

// The size a picture of `size` takes with its long side at longSide; empty
// when the resize would not shrink it.
QSize shrunkSize(QSize size, int longSide)
{
    const int width = size.width();
    const int height = size.height();
    if (longSide <= 0 || width <= 0 || height <= 0 || longSide >= std::max(width, height))
        return {};
    const double s = double(longSide) / std::max(width, height);
    return QSize(std::max(1, static_cast<int>(std::lround(width * s))),
                 std::max(1, static_cast<int>(std::lround(height * s))));
}

// One source row narrowed to the new width. The whole resize and the one fed
// in rows share these two, so both give the same bits.
void narrowRow(const float *src, const std::vector<AreaWeights> &columns, float *dst)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        float acc[4] = {};
        const AreaWeights &w = columns[i];
        for (size_t k = 0; k < w.weights.size(); ++k) {
            const float *p = src + (size_t(w.first) + k) * 4;
            for (int c = 0; c < 4; ++c)
                acc[c] += w.weights[k] * p[c];
        }
        std::copy_n(acc, 4, dst + i * 4);
    }
}

// One output row from the narrowed rows, `narrowed` holding row w.first.
void blendRows(const float *narrowed, const AreaWeights &w, size_t rowFloats, float *dst)
{
    for (size_t x = 0; x < rowFloats; x += 4) {
        float acc[4] = {};
        for (size_t k = 0; k < w.weights.size(); ++k) {
            const float *p = narrowed + k * rowFloats + x;
            for (int c = 0; c < 4; ++c)
                acc[c] += w.weights[k] * p[c];
        }
        std::copy_n(acc, 4, dst + x);
    }
}

// The new picture is made as the old: zeroed for a plain vector, unset for an
// unset buffer (the row pass writes every value).
template <class Floats> void resizeFloats(Floats &pixels, QSize &size, int longSide)
{
    const int width = size.width();
    const int height = size.height();
    const QSize shrunk = shrunkSize(size, longSide);
    if (shrunk.isEmpty() || pixels.size() != size_t(width) * size_t(height) * 4)
        return;
    const int newWidth = shrunk.width();
    const int newHeight = shrunk.height();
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
            for (int y = top; y < bottom; ++y)
                narrowRow(pixels.data() + size_t(y) * size_t(width) * 4, columns,
                          middle.data() + size_t(y - top) * rowFloats);
            for (int i = block; i < blockEnd; ++i)
                blendRows(middle.data() + size_t(rows[i].first - top) * rowFloats, rows[i], rowFloats,
                          out.data() + size_t(i) * rowFloats);
        }
    });
    pixels = std::move(out);
    size = shrunk;
}

} // namespace

RowResizer::RowResizer(QSize source, int longSide) : source(source)
{
    output = shrunkSize(source, longSide);
    if (output.isEmpty())
        output = source;
    columns = areaWeights(source.width(), output.width());
    rows = areaWeights(source.height(), output.height());
    pixels = unset::Buffer<float>(size_t(output.width()) * size_t(output.height()) * 4);
}

void RowResizer::addRows(const float *rgba, int first, int count)
{
    if (first != received || count < 0 || first + count > source.height())
        throw std::runtime_error("the print's rows came out of order");
    if (count == 0)
        return;
    const size_t sourceFloats = size_t(source.width()) * 4;
    if (output == source) {
        std::copy_n(rgba, size_t(count) * sourceFloats, pixels.data() + size_t(first) * sourceFloats);
        received += count;
        written = received;
        return;
    }
    const size_t rowFloats = size_t(output.width()) * 4;
    const size_t kept = narrowed.size() / rowFloats;
    narrowed.resize((kept + size_t(count)) * rowFloats);
    workers::forPieces(count, workers::poolSizeUpTo(16), 0, [&](int a, int b) {
        for (int y = a; y < b; ++y)
            narrowRow(rgba + size_t(y) * sourceFloats, columns,
                      narrowed.data() + (kept + size_t(y)) * rowFloats);
    });
    received += count;

    // The output rows whose source rows are all in.
    int ready = written;
    while (ready < output.height() && rows[ready].first + int(rows[ready].weights.size()) <= received)
        ++ready;
    workers::forPieces(ready - written, workers::poolSizeUpTo(16), 0, [&](int a, int b) {
        for (int i = written + a; i < written + b; ++i)
            blendRows(narrowed.data() + size_t(rows[i].first - narrowedTop) * rowFloats, rows[i], rowFloats,
                      pixels.data() + size_t(i) * rowFloats);
    });
    written = ready;

    // Only the rows a later output row reads are kept.
    const int keepFrom = written < output.height() ? rows[written].first : received;
    if (keepFrom > narrowedTop) {
        narrowed.erase(narrowed.begin(),
                       narrowed.begin() + std::ptrdiff_t(size_t(keepFrom - narrowedTop) * rowFloats));
        narrowedTop = keepFrom;
    }
}

unset::Buffer<float> RowResizer::take()
{
    if (received != source.height() || written != output.height())
        throw std::runtime_error("the print ended before its last row");
    return std::move(pixels);
}

void resizeToLongSide(std::vector<float> &pixels, QSize &size, int longSide)
{
    resizeFloats(pixels, size, longSide);
}

void resizeToLongSide(unset::Buffer<float> &pixels, QSize &size, int longSide)
{
    resizeFloats(pixels, size, longSide);
}
