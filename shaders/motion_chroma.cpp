// C++ body of motion_chroma.comp: the export's 10-bit Cb and Cr planes.
#include "shaders/blocks/MotionBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/VideoEncode.h"

#include <vector>

namespace compute::kernels {

void motion_chroma(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &cbPlane = d.storageImage(1);
    const CpuImage &crPlane = d.storageImage(2);
    const MotionEncodeBlock &u = d.uniform<MotionEncodeBlock>(3);
    const bool srgb = u.coding.y > 0.5f;
    const int shiftX = u.chroma.x, shiftY = u.chroma.y;
    const int rows = 1 << shiftY;
    const int width = std::min(d.size.width(), cbPlane.width);
    // One source row encoded as (Cb, Cr) per pixel.
    std::vector<float> line(std::size_t(src.width) * 4);
    std::vector<float> diff(std::size_t(src.width) * 2);
    std::vector<float> cb(std::size_t(width) * 4), cr(std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < cbPlane.height; ++y) {
        std::fill(cb.begin(), cb.end(), 0.0f);
        std::fill(cr.begin(), cr.end(), 0.0f);
        for (int k = 0; k < rows; ++k) {
            const int r = std::clamp(y * rows + k, 0, src.height - 1);
            src.loadRow(r, 0, src.width, line.data());
            for (int x = 0; x < src.width; ++x) {
                float c[3];
                for (int j = 0; j < 3; ++j)
                    c[j] = video::encode(line[std::size_t(x) * 4 + std::size_t(j)], srgb, u.coding.x);
                const float yy = video::luma709(c);
                diff[std::size_t(x) * 2] = (c[2] - yy) / 1.8556f;
                diff[std::size_t(x) * 2 + 1] = (c[0] - yy) / 1.5748f;
            }
            auto at = [&](int x, int j) {
                return diff[std::size_t(std::clamp(x, 0, src.width - 1)) * 2 + std::size_t(j)];
            };
            for (int u0 = 0; u0 < width; ++u0) {
                const int x = u0 << shiftX;
                for (int j = 0; j < 2; ++j) {
                    const float v = shiftX == 0
                                        ? at(x, j)
                                        : 0.25f * at(x - 1, j) + 0.5f * at(x, j) + 0.25f * at(x + 1, j);
                    (j == 0 ? cb : cr)[std::size_t(u0) * 4] += v;
                }
            }
        }
        for (int u0 = 0; u0 < width; ++u0) {
            cb[std::size_t(u0) * 4] =
                video::codeTexel(512.0f + 896.0f * (cb[std::size_t(u0) * 4] / float(rows)));
            cr[std::size_t(u0) * 4] =
                video::codeTexel(512.0f + 896.0f * (cr[std::size_t(u0) * 4] / float(rows)));
        }
        cbPlane.storeRow(y, 0, width, cb.data());
        crPlane.storeRow(y, 0, width, cr.data());
    }
}

} // namespace compute::kernels
