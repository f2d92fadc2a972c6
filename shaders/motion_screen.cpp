// C++ body of motion_screen.comp: sRGB-encoded 8-bit viewer picture.
#include "platform/ScalarMaths.h"
#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace compute::kernels {

// Each row from firstRow up to, but not including, lastRow is loaded into one float RGBA scratch
// row, encoded in place and stored; the scratch is local to the call.
void motion_screen(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const int width = std::min({d.size.width(), dst.width, src.width});
    std::vector<float> row(std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        src.loadRow(y, 0, width, row.data());
        for (int x = 0; x < width; ++x) {
            float *p = row.data() + std::size_t(x) * 4;
            for (int k = 0; k < 3; ++k) {
                const float c = std::clamp(p[k], 0.0f, 1.0f);
                const float e = maths::srgbEncode(c);
                // Snaps to the nearest of 256 levels but stays on the 0 to 1 scale: e = 0.5 gives
                // floor(128.0) / 255, about 0.502.
                p[k] = std::floor(255.0f * e + 0.5f) / 255.0f;
            }
            // The source's alpha is dropped, so the stored picture is opaque.
            p[3] = 1.0f;
        }
        dst.storeRow(y, 0, width, row.data());
    }
}

} // namespace compute::kernels
