// C++ body of apply_geometry.comp: resamples the source into the output
// geometry with a Catmull-Rom cubic clamped to the four nearest texels.
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

namespace compute::kernels {

namespace {

void weightsOf(float t, float *w)
{
    const float t2 = t * t, t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
}

// Source positions far outside the picture all read its edge; keeping them
// in an int's range (and NaN at 0) keeps the conversion defined.
float bounded(float v)
{
    return v > -1.0e7f ? (v < 1.0e7f ? v : 1.0e7f) : -1.0e7f;
}

// A rectangle of the source, as floats.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive

    // The texels output pixels [tx0, tx1) x [ty0, ty1) can read, clamped to
    // the source; empty when the mapping is not finite.
    static Box of(const Shape &shape, int tx0, int tx1, int ty0, int ty1, int lastX, int lastY)
    {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (const int x : {tx0, tx1})
            for (const int y : {ty0, ty1}) {
                const float px =
                    shape.columns.x * float(x) + shape.columns.z * float(y) + shape.offsetSize.x - 0.5f;
                const float py =
                    shape.columns.y * float(x) + shape.columns.w * float(y) + shape.offsetSize.y - 0.5f;
                if (!std::isfinite(px) || !std::isfinite(py))
                    return {};
                lo[0] = std::min(lo[0], px), hi[0] = std::max(hi[0], px);
                lo[1] = std::min(lo[1], py), hi[1] = std::max(hi[1], py);
            }
        // The cubic reaches one texel before and two after; one more for the
        // snap to whole texels.
        auto edge = [](float v, int margin, int last) {
            return int(std::clamp(std::floor(v) + float(margin), 0.0f, float(last)));
        };
        return {edge(lo[0], -2, lastX), edge(lo[1], -2, lastY), edge(hi[0], 3, lastX), edge(hi[1], 3, lastY)};
    }

    std::size_t pixels() const
    {
        return x1 < x0 || y1 < y0 ? 0 : std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1);
    }
    // Small enough to convert: a tile that shrinks a lot reads too much.
    bool fits() const { return pixels() > 0 && pixels() <= std::size_t(1) << 18; }
    bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

    void load(const CpuImage &src)
    {
        texels = pixel::scratch(1, pixels() * 4);
        for (int y = y0; y <= y1; ++y)
            src.loadRow(y, x0, x1 - x0 + 1, texels + std::size_t(y - y0) * std::size_t(x1 - x0 + 1) * 4);
    }
    const float *at(int x, int y) const
    {
        return texels + (std::size_t(y - y0) * std::size_t(x1 - x0 + 1) + std::size_t(x - x0)) * 4;
    }

    float *texels = nullptr;
};

} // namespace

HALVEX_ROW_LOOP void apply_geometry(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const Shape &shape = d.uniform<Shape>(2);
    const int width = std::min(d.size.width(), dst.width);
    const int lastX = src.width - 1, lastY = src.height - 1;
    const bool direct = src.format == PixelFormat::RGBA32F;
    lastRow = std::min(lastRow, dst.height);
    // Tiles of the band, so a turned mapping reads a small patch of the source
    // per tile rather than a long slanted strip per row.
    constexpr int kTile = 64;
    float *row = pixel::scratch(0, std::size_t(kTile) * 4);
    for (int x0 = 0; x0 < width; x0 += kTile) {
        const int x1 = std::min(width, x0 + kTile);
        // Pictures that are not RGBA32F: the source box the tile reads (the
        // mapping is affine, so its corners bound it) is converted to floats
        // once, instead of texel by texel.
        Box box;
        if (!direct)
            box = Box::of(shape, x0, x1, firstRow, lastRow, lastX, lastY);
        const bool boxed = !direct && box.fits();
        if (boxed)
            box.load(src);
        for (int y = firstRow; y < lastRow; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float ox = float(x) + 0.5f, oy = float(y) + 0.5f;
                float px = shape.columns.x * ox + shape.columns.z * oy + shape.offsetSize.x - 0.5f;
                float py = shape.columns.y * ox + shape.columns.w * oy + shape.offsetSize.y - 0.5f;
                const float sx = std::floor(px + 0.5f), sy = std::floor(py + 0.5f);
                if (std::abs(px - sx) <= 0.001f && std::abs(py - sy) <= 0.001f)
                    px = sx, py = sy;
                px = bounded(px), py = bounded(py);
                const float fx = std::floor(px), fy = std::floor(py);
                float wx[4], wy[4];
                weightsOf(px - fx, wx);
                weightsOf(py - fy, wy);
                const int bx = int(fx), by = int(fy);
                int xs[4], ys[4];
                for (int i = 0; i < 4; ++i) {
                    xs[i] = std::clamp(bx + i - 1, 0, lastX);
                    ys[i] = std::clamp(by + i - 1, 0, lastY);
                }
                // The 4 x 4 texels, four channels each (alpha rides along unused).
                float t[4][4][4];
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) {
                        if (direct)
                            std::copy_n(src.rowF32(ys[j]) + 4 * xs[i], 4, t[j][i]);
                        else if (boxed && box.holds(xs[i], ys[j]))
                            std::copy_n(box.at(xs[i], ys[j]), 4, t[j][i]);
                        else
                            src.loadRow(ys[j], xs[i], 1, t[j][i]);
                    }
                float *p = row + 4 * (x - x0);
                for (int c = 0; c < 4; ++c) {
                    float sum = 0.0f;
                    for (int j = 0; j < 4; ++j)
                        sum += wy[j] * (wx[0] * t[j][0][c] + wx[1] * t[j][1][c] + wx[2] * t[j][2][c] +
                                        wx[3] * t[j][3][c]);
                    // Clamped to the four nearest texels: rows and columns 1 and 2.
                    const float lo =
                        std::min(std::min(t[1][1][c], t[1][2][c]), std::min(t[2][1][c], t[2][2][c]));
                    const float hi =
                        std::max(std::max(t[1][1][c], t[1][2][c]), std::max(t[2][1][c], t[2][2][c]));
                    p[c] = std::min(std::max(sum, lo), hi);
                }
                p[3] = 1.0f;
            }
            dst.storeRow(y, x0, x1 - x0, row);
        }
    }
}

} // namespace compute::kernels
