#include "ai/Denoise.h"

#include "ai/ErrorOut.h"
#include "ai/Session.h"
#include "ai/TiledRun.h"
#include "ai/Tiling.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace aitools {

namespace {

// Once a linear run has failed, tiles stay small for the rest of the process.
bool smallDenoiseTiles = false;

std::runtime_error shortOutput(size_t count)
{
    return std::runtime_error("the denoiser gave " + std::to_string(count) + " values");
}

// A failure to report as it is, without the linear network's restart.
struct ShortOutput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Attempt { Done, Cancelled, Failed };

Attempt linearAttempt(Session &session, std::span<float> rgba, int width, int height, int cap,
                      const std::function<void(double)> &progress, const std::atomic<bool> *cancel)
{
    const int tile = linearTileSide(std::max(width, height), cap);
    const int margin = tile >= 1024 ? 64 : 32;
    const int step = tile - 2 * margin;
    TileGrid grid{width,
                  height,
                  tile,
                  margin,
                  1,
                  3,
                  tileAxis(width, tile, margin, linearTileCount(width, margin, step)),
                  tileAxis(height, tile, margin, linearTileCount(height, margin, step)),
                  edgeRamp(tile, 1, margin, 0.001f)};
    TileSums sums;
    try {
        const auto gather = [&](size_t at, int c) {
            return std::clamp(rgba[at * 4 + size_t(c)], -0.05f, 1.0f);
        };
        if (!runTiles(session, grid, gather, false, sums, progress, cancel))
            return Attempt::Cancelled;
    } catch (const ShortTileOutput &e) {
        throw ShortOutput(shortOutput(e.count).what());
    }
    const size_t pixels = size_t(width) * height;
    const std::vector<float> &colour = sums.colour, &weight = sums.weight;
    // A pixel no tile reached keeps its own colour.
    const auto denoised = [&](size_t p, int c) {
        return weight[p] > 0 ? colour[p * 3 + size_t(c)] / weight[p] : rgba[p * 4 + size_t(c)];
    };
    // One pass sums the channels (each in pixel order); a second writes the
    // result over the picture with the gains, so no second picture is made.
    double inputSum[3] = {0, 0, 0}, resultSum[3] = {0, 0, 0};
    for (size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c) {
            inputSum[c] += std::clamp(rgba[p * 4 + c], -0.05f, 1.0f);
            resultSum[c] += denoised(p, c);
        }
    float gain[3];
    for (int c = 0; c < 3; ++c)
        gain[c] = std::abs(resultSum[c]) > 1e-30 ? float(inputSum[c] / resultSum[c]) : 0.0f;
    workers::forPieces(int(pixels), workers::poolSize() * 4, 0, [&](int first, int last) {
        for (size_t p = size_t(first); p < size_t(last); ++p)
            for (int c = 0; c < 3; ++c) {
                const float in = rgba[p * 4 + c];
                const float out = denoised(p, c);
                const float t = std::clamp((in - 0.9f) / 0.1f, 0.0f, 1.0f);
                rgba[p * 4 + c] = t * in + (1 - t) * std::max(0.0f, out * gain[c]);
            }
    });
    return Attempt::Done;
}

} // namespace

int linearTileSide(int longSide, int cap)
{
    // A side of 64 or less would give a tile of 64 with a margin of 32 on
    // each side and so no step at all: such pictures get a tile of 128,
    // filled by the mirror.
    const int rounded = (longSide + 63) / 64 * 64;
    return std::max(128, std::min(rounded, cap));
}

bool denoiseLinear(std::span<float> rgba, int width, int height, const std::function<void(double)> &progress,
                   const std::atomic<bool> *cancel, std::string *error)
{
    std::lock_guard lock(aiMutex);
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * height * 4) {
        setError(error, "the picture to denoise has no pixels or the wrong size");
        return false;
    }
    Session *model = session(linearDenoiseModel, error, {}, true);
    if (!model)
        return false;
    for (;;) {
        try {
            // The picture changes only after every tile ran.
            const Attempt attempt =
                linearAttempt(*model, rgba, width, height, smallDenoiseTiles ? 512 : 1024, progress, cancel);
            return attempt != Attempt::Cancelled;
        } catch (const ShortOutput &e) {
            setError(error, e.what());
            return false;
        } catch (const std::exception &e) {
            if (smallDenoiseTiles) {
                setError(error, e.what());
                return false;
            }
            smallDenoiseTiles = true;
        }
    }
}

bool denoiseBayer(const std::vector<float> &planes, int w, int h, std::vector<float> &result,
                  const std::function<void(double)> &progress, const std::atomic<bool> *cancel,
                  std::string *error)
{
    std::lock_guard lock(aiMutex);
    if (w <= 0 || h <= 0 || planes.size() != size_t(w) * h * 4) {
        setError(error, "the mosaic to denoise has no pixels or the wrong size");
        return false;
    }
    Session *model = session(bayerDenoiseModel, error, {}, true);
    if (!model)
        return false;
    constexpr int tile = 512, margin = 48;
    const TileGrid grid{w,
                        h,
                        tile,
                        margin,
                        2,
                        4,
                        tileAxis(w, tile, margin, linearTileCount(w, margin, tile - 2 * margin)),
                        tileAxis(h, tile, margin, linearTileCount(h, margin, tile - 2 * margin)),
                        edgeRamp(2 * tile, 2, margin, 0.001f)};
    const size_t inPlane = size_t(w) * h;
    TileSums sums;
    try {
        const auto gather = [&](size_t at, int p) { return planes[size_t(p) * inPlane + at]; };
        if (!runTiles(*model, grid, gather, false, sums, progress, cancel))
            return false;
    } catch (const ShortTileOutput &e) {
        setError(error, shortOutput(e.count).what());
        return false;
    } catch (const std::exception &e) {
        setError(error, e.what());
        return false;
    }
    const size_t pixels = size_t(4) * inPlane;
    const std::vector<float> &colour = sums.colour, &weight = sums.weight;
    std::vector<float> full(pixels * 3, 0.0f);
    for (size_t p = 0; p < pixels; ++p)
        if (weight[p] > 0)
            for (int c = 0; c < 3; ++c)
                full[p * 3 + c] = colour[p * 3 + c] / weight[p];
    double planeSums[4] = {0, 0, 0, 0}, resultSums[3] = {0, 0, 0};
    for (int p = 0; p < 4; ++p)
        for (size_t i = 0; i < inPlane; ++i)
            planeSums[p] += planes[p * inPlane + i];
    for (size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c)
            resultSums[c] += full[p * 3 + c];
    const double n = double(inPlane);
    const double means[3] = {planeSums[0] / n, (planeSums[1] + planeSums[2]) / (2 * n), planeSums[3] / n};
    float gains[3];
    for (int c = 0; c < 3; ++c)
        gains[c] = std::abs(resultSums[c]) > 1e-30 ? float(means[c] / (resultSums[c] / (4 * n))) : 0.0f;
    for (size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c)
            full[p * 3 + c] = std::max(0.0f, full[p * 3 + c] * gains[c]);
    result = std::move(full);
    return true;
}

} // namespace aitools
