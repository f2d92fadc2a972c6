// C++ body of histogram_rgb.comp: 256 bins per channel of the encoded
// picture, added to the bins already in the buffer.
//
// The rows are split into a fixed number of pieces, each counting into its
// own bins, and the pieces' counts are added in order: the counts are exact
// and the same for any number of threads.
#include "ops/colour/WideLoops.h"
#include "platform/WorkerPool.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace compute::kernels {

namespace {

constexpr int kBins = 768;
constexpr int kPieces = 64;

using Counts = std::array<std::uint32_t, kBins>;

int binOf(float e)
{
    return int(pixel::clamp01(e) * 255.0f + 0.5f); // truncation is floor for these
}

// The bins of `count` encoded values, over whole runs of lanes.
HALVEX_WIDE_LOOPS void binsOf(const float *encoded, std::size_t count, std::int32_t *bins)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        bins[i] = binOf(encoded[i]);
}

// Whether the centre of pixel (x, y) lies inside the shape.
bool insideShape(const Encode &encoding, int x, int y)
{
    const float ox = float(x) + 0.5f, oy = float(y) + 0.5f;
    const float sx = encoding.columns.x * ox + encoding.columns.z * oy + encoding.offsetSize.x;
    const float sy = encoding.columns.y * ox + encoding.columns.w * oy + encoding.offsetSize.y;
    const float inside =
        std::min(std::min(sx, sy), std::min(encoding.offsetSize.z - sx, encoding.offsetSize.w - sy));
    return inside >= 0.0f;
}

void countRows(const CpuImage &src, const Encode &encoding, int width, int firstRow, int lastRow,
               Counts &counts)
{
    const bool gamma18 = encoding.modes.x == 2;
    const bool shaped = encoding.modes.y == 1;
    const std::size_t floats = std::size_t(width) * 4;
    std::vector<float> row(floats);
    std::vector<std::int32_t> bins(floats);
    // Neighbours mostly fall in the same bins: odd pixels count apart, so
    // that an increment seldom waits on the one before.
    Counts odd{};
    for (int y = firstRow; y < lastRow; ++y) {
        src.loadRow(y, 0, width, row.data());
        for (float &v : row)
            v = pixel::positive(v);
        if (gamma18)
            rows::power(row.data(), floats, 0.55531454f);
        else
            rows::srgbEncode(row.data(), floats);
        binsOf(row.data(), floats, bins.data());
        for (int x = 0; x < width; ++x) {
            if (shaped && !insideShape(encoding, x, y))
                continue;
            const std::int32_t *b = bins.data() + 4 * std::size_t(x);
            Counts &to = (x & 1) ? odd : counts;
            ++to[std::size_t(b[0])];
            ++to[std::size_t(256 + b[1])];
            ++to[std::size_t(512 + b[2])];
        }
    }
    for (int i = 0; i < kBins; ++i)
        counts[std::size_t(i)] += odd[std::size_t(i)];
}

} // namespace

void histogram_rgb(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuBuffer &bins = d.storage(1);
    const Encode &encoding = d.uniform<Encode>(2);
    if (bins.bytes < kBins * sizeof(std::uint32_t))
        throw std::runtime_error("a histogram buffer is smaller than its bins");
    const int width = std::min(d.size.width(), src.width);
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, src.height);
    if (width <= 0 || firstRow >= lastRow)
        return;
    std::vector<Counts> pieces(kPieces, Counts{});
    const int rows = lastRow - firstRow;
    const int count = std::min(kPieces, rows);
    workers::forPieces(rows, count, 0, [&](int first, int last) {
        // Piece i always covers the same rows: rows * i / count on.
        const int piece = int((static_cast<long long>(first) * count + rows - 1) / rows);
        countRows(src, encoding, width, firstRow + first, firstRow + last, pieces[std::size_t(piece)]);
    });
    auto *out = bins.as<std::uint32_t>();
    for (const Counts &piece : pieces)
        for (int i = 0; i < kBins; ++i)
            out[i] += piece[std::size_t(i)];
}

} // namespace compute::kernels
