// C++ body of histogram_rgb.comp: 256 bins per channel of the encoded
// picture, added to the bins already in the buffer.
//
// The rows are split into a fixed number of pieces, each counting into its
// own bins, and the pieces' counts are added in order: the counts are exact
// and the same for any number of threads.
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

void countRows(const CpuImage &src, const Encode &encoding, int width, int firstRow, int lastRow,
               Counts &bins)
{
    const bool gamma18 = encoding.modes.x == 2;
    const bool shaped = encoding.modes.y == 1;
    const std::size_t floats = std::size_t(width) * 4;
    std::vector<float> row(floats);
    for (int y = firstRow; y < lastRow; ++y) {
        src.loadRow(y, 0, width, row.data());
        for (float &v : row)
            v = pixel::positive(v);
        if (gamma18)
            rows::power(row.data(), floats, 0.55531454f);
        else
            rows::srgbEncode(row.data(), floats);
        for (int x = 0; x < width; ++x) {
            if (shaped) {
                const float ox = float(x) + 0.5f, oy = float(y) + 0.5f;
                const float sx = encoding.columns.x * ox + encoding.columns.z * oy + encoding.offsetSize.x;
                const float sy = encoding.columns.y * ox + encoding.columns.w * oy + encoding.offsetSize.y;
                const float inside = std::min(
                    std::min(sx, sy), std::min(encoding.offsetSize.z - sx, encoding.offsetSize.w - sy));
                if (!(inside >= 0.0f))
                    continue;
            }
            const float *p = row.data() + 4 * x;
            for (int c = 0; c < 3; ++c)
                ++bins[std::size_t(256 * c + binOf(p[c]))];
        }
    }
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
