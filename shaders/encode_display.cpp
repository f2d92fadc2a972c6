// C++ body of encode_display.comp: the 8-bit display image, encoded,
// optionally masked to the shape (premultiplied, anti-aliased edge) and
// dithered with triangular noise of one level.
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

#include <cstdint>

namespace compute::kernels {

namespace {

float hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt)
{
    std::uint32_t h = x * 1664525u + y * 22695477u + salt * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    h ^= h >> 16;
    return float(h & 65535u) / 65535.0f;
}

// v in 0..1: truncation is floor here.
std::uint8_t level(float v)
{
    return std::uint8_t(v * 255.0f + 0.5f);
}

} // namespace

HALVEX_ROW_LOOP void encode_display(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const Encode &encoding = d.uniform<Encode>(2);
    const int mode = encoding.modes.x;
    const bool masked = encoding.modes.y == 1;
    const bool dithered = encoding.modes.z == 1;
    const int width = std::min(d.size.width(), dst.width);
    const int rows = std::min(lastRow, dst.height);
    pixel::requireCovers(src, width, rows);
    const std::size_t floats = std::size_t(width) * 4;
    float *row = pixel::scratch(0, floats);
    std::uint8_t *bytes = reinterpret_cast<std::uint8_t *>(pixel::scratch(1, std::size_t(width)));
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        src.loadRow(y, 0, width, row);
        for (std::size_t i = 0; i < floats; ++i)
            row[i] = pixel::positive(row[i]);
        if (mode == 1)
            rows::srgbEncode(row, floats);
        else if (mode == 2)
            rows::power(row, floats, 0.55531454f);
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            float alpha = 1.0f;
            if (masked) {
                const float ox = float(x) + 0.5f, oy = float(y) + 0.5f;
                const float sx = encoding.columns.x * ox + encoding.columns.z * oy + encoding.offsetSize.x;
                const float sy = encoding.columns.y * ox + encoding.columns.w * oy + encoding.offsetSize.y;
                const float inside = std::min(
                    std::min(sx, sy), std::min(encoding.offsetSize.z - sx, encoding.offsetSize.w - sy));
                alpha = pixel::clamp01(inside + 0.5f);
            }
            float rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = pixel::clamp01(p[c]) * alpha;
            if (dithered) {
                const auto ux = std::uint32_t(x), uy = std::uint32_t(y);
                for (int c = 0; c < 3; ++c) {
                    const auto salt = std::uint32_t(2 * c + 1);
                    const float n = hash(ux, uy, salt) + hash(ux, uy, salt + 1) - 1.0f;
                    rgb[c] = pixel::clamp01(rgb[c] + n / 255.0f);
                }
            }
            std::uint8_t *o = bytes + 4 * x;
            o[0] = level(rgb[0]);
            o[1] = level(rgb[1]);
            o[2] = level(rgb[2]);
            o[3] = level(alpha);
        }
        if (dst.format == PixelFormat::RGBA8) {
            std::copy(bytes, bytes + std::size_t(width) * 4, reinterpret_cast<std::uint8_t *>(dst.row(y)));
        } else {
            for (std::size_t i = 0; i < std::size_t(width) * 4; ++i)
                row[i] = float(bytes[i]) / 255.0f;
            dst.storeRow(y, 0, width, row);
        }
    }
}

} // namespace compute::kernels
