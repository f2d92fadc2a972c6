// C++ body of scene_drag_gain.comp: a tone drag rewrites the picture from the
// base image, the per-pixel gain inputs and a coarse grid of gain curves read
// bilinearly between cell centres.
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

namespace compute::kernels {

namespace {

// Cell index, next index and fraction along one axis.
void axis(float pixel, int cells, int pixels, int &i, int &i1, float &f)
{
    const float v = std::clamp((pixel + 0.5f) * float(cells) / float(pixels) - 0.5f, 0.0f, float(cells - 1));
    i = std::min(int(v), std::max(0, cells - 2));
    f = cells > 1 ? v - float(i) : 0.0f;
    i1 = std::min(i + 1, cells - 1);
}

} // namespace

HALVEX_ROW_LOOP void scene_drag_gain(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &base = d.sampled(0);
    const CpuImage &aux = d.sampled(1);
    const CpuImage &grid = d.sampled(2);
    const CpuImage &dst = d.storageImage(3);
    const DragBlock &drag = d.uniform<DragBlock>(4);
    const float amount = drag.params.x;
    const float gridWidth = drag.params.y, gridHeight = drag.params.z;
    if (!(gridWidth >= 1.0f && gridHeight >= 1.0f && gridWidth <= float(grid.width) &&
          gridHeight <= float(grid.height)))
        throw std::runtime_error("a tone drag's grid does not hold the cells its block names");
    const int gw = int(gridWidth), gh = int(gridHeight);
    const int width = std::min(d.size.width(), dst.width);
    pixel::requireCovers(base, width, std::min(lastRow, dst.height));
    pixel::requireCovers(aux, width, std::min(lastRow, dst.height));
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    float *gains = pixel::scratch(1, std::size_t(width) * 4);
    float *cells = pixel::scratch(2, std::size_t(gw) * 8);
    float *change = pixel::scratch(3, std::size_t(width));
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        int j, j1;
        float fy;
        axis(float(y), gh, dst.height, j, j1, fy);
        // The grid's two rows this row reads between, blended down once.
        float *top = cells, *bottom = cells + std::size_t(gw) * 4;
        grid.loadRow(j, 0, gw, top);
        grid.loadRow(j1, 0, gw, bottom);
        for (int k = 0; k < gw * 4; ++k)
            top[k] = pixel::mixf(top[k], bottom[k], fy);
        base.loadRow(y, 0, width, row);
        aux.loadRow(y, 0, width, gains);
        // The change in stops each pixel's gain curve gives, then 2^change.
        for (int x = 0; x < width; ++x) {
            int i, i1;
            float fx;
            axis(float(x), gw, dst.width, i, i1, fx);
            const float *c0 = top + 4 * i, *c1 = top + 4 * i1;
            float cell[4];
            for (int k = 0; k < 4; ++k)
                cell[k] = pixel::mixf(c0[k], c1[k], fx);
            change[x] = std::min(std::max(cell[0] * (gains[4 * x] + amount) + cell[1], cell[2]), cell[3]);
        }
        rows::exp2(change, std::size_t(width));
        for (int x = 0; x < width; ++x) {
            const float ratio = gains[4 * x + 1];
            const float f = ratio >= 0.0f ? std::clamp(change[x] * ratio, 0.05f, 20.0f) : 1.0f;
            float *p = row + 4 * x;
            p[0] *= f;
            p[1] *= f;
            p[2] *= f;
        }
        dst.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
