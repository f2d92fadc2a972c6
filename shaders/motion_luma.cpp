// C++ body of motion_luma.comp: the export's 10-bit Y' plane.
#include "shaders/blocks/MotionBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/VideoEncode.h"

#include <vector>

namespace compute::kernels {

void motion_luma(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const MotionEncodeBlock &u = d.uniform<MotionEncodeBlock>(2);
    const bool srgb = u.coding.y > 0.5f;
    const int width = std::min({d.size.width(), dst.width, src.width});
    std::vector<float> row(std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        src.loadRow(y, 0, width, row.data());
        for (int x = 0; x < width; ++x) {
            float *p = row.data() + std::size_t(x) * 4;
            float c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = video::encode(p[k], srgb, u.coding.x);
            p[0] = video::codeTexel(64.0f + 876.0f * video::luma709(c));
        }
        dst.storeRow(y, 0, width, row.data());
    }
}

} // namespace compute::kernels
