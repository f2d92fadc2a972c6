// Clip metering: decodes its own sample frames (the renderer's decoder is
// busy on its thread) and reads every grid pixel as the probe does.
#include "motion/ClipMetering.h"

#include "motion/ClipDecoder.h"
#include "motion/ClipInfo.h"
#include "motion/VideoFrame.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

void checkCancel(const std::atomic<bool> *cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw std::runtime_error("metering cancelled");
}

} // namespace

std::optional<double> meterClip(const std::string &path, int levels, int matrix, video::LogType logType,
                                int count, const std::atomic<bool> *cancel)
{
    count = std::max(count, 1);
    const ClipInfo info = probeClip(path);
    checkCancel(cancel);
    // A few frames far apart: each split over the decoder's threads.
    ClipDecoder decoder(path, ClipDecoder::Reading::Sampling);
    std::vector<double> contributions;
    std::vector<double> lums;
    std::vector<double> grid;
    for (int i = 0; i < count; ++i) {
        checkCancel(cancel);
        const double t = info.duration > 0 ? (i + 0.5) * info.duration / count : 0.0;
        std::optional<VideoFrame> frame = decoder.frameAt(t);
        if (!frame)
            continue;
        const FrameCoding coding = ycbcrCoefficients(*frame, levels, matrix, logType);
        const int step = std::max(1, frame->width / 300);
        const int first = step / 2;
        const int columns = first < frame->width ? (frame->width - first + step - 1) / step : 0;
        const int rows = first < frame->height ? (frame->height - first + step - 1) / step : 0;
        // The grid on the workers, each point into its own slot (NaN when it
        // gives no measurement): the decoder's threads wait while it runs.
        grid.assign(std::size_t(columns) * std::size_t(rows), std::nan(""));
        workers::forRows(rows, [&](int top, int bottom) {
            for (int row = top; row < bottom; ++row)
                for (int column = 0; column < columns; ++column) {
                    const PixelCodes p =
                        probePixel(*frame, coding, first + column * step, first + row * step);
                    if (!p.inside)
                        continue;
                    const video::Rgb rgb =
                        video::codeValuesToLinear(logType, {p.r, p.g, p.b}, coding.fullRange);
                    grid[std::size_t(row) * std::size_t(columns) + std::size_t(column)] =
                        maths::luminance<double>(rgb[0], rgb[1], rgb[2]);
                }
        });
        lums.clear();
        for (const double lum : grid)
            if (lum > 0 && std::isfinite(lum))
                lums.push_back(lum);
        decoder.recycle(std::move(*frame));
        if (lums.size() < 33)
            continue;
        // Only the 98th percentile is wanted: a partial sort finds it.
        const auto at = lums.begin() + std::ptrdiff_t(double(lums.size() - 1) * 0.98);
        std::nth_element(lums.begin(), at, lums.end());
        contributions.push_back(*at);
    }
    if (contributions.empty())
        return std::nullopt;
    std::sort(contributions.begin(), contributions.end());
    return contributions[contributions.size() / 2];
}
