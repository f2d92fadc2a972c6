#include "ai/Denoise.h"

#include "ai/Session.h"
#include "ai/Tiling.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace aitools {

namespace {

// Once a linear run has failed, tiles stay small for the rest of the process.
bool smallDenoiseTiles = false;

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

std::runtime_error shortOutput(size_t count)
{
    return std::runtime_error("the denoiser gave " + std::to_string(count) + " values");
}

// A failure to report as it is, without the linear network's restart.
struct ShortOutput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Attempt { Done, Cancelled, Failed };

Attempt linearAttempt(Session &session, const std::vector<float> &rgba, int width, int height, int cap,
                      std::vector<float> &result, const std::function<void(double)> &progress,
                      const std::atomic<bool> *cancel)
{
    const int tile = linearTileSide(std::max(width, height), cap);
    const int margin = tile >= 1024 ? 64 : 32;
    const int step = tile - 2 * margin;
    const TileAxis across = tileAxis(width, tile, margin, linearTileCount(width, margin, step));
    const TileAxis down = tileAxis(height, tile, margin, linearTileCount(height, margin, step));
    const std::vector<float> ramp = edgeRamp(tile, 1, margin, 0.001f);
    const size_t pixels = size_t(width) * height;
    std::vector<float> colour(pixels * 3, 0.0f), weight(pixels, 0.0f);
    const size_t plane = size_t(tile) * tile;
    Tensor input{{1, 3, tile, tile}, std::vector<float>(plane * 3)};
    std::vector<int> columns(static_cast<size_t>(tile)); // the mirrored picture column of each tile column
    const int tiles = across.count * down.count;
    for (int ty = 0; ty < down.count; ++ty) {
        for (int tx = 0; tx < across.count; ++tx) {
            if (cancel && cancel->load())
                return Attempt::Cancelled;
            const int oy = down.origins[size_t(ty)], ox = across.origins[size_t(tx)];
            for (int l = 0; l < tile; ++l)
                columns[size_t(l)] = reflect(ox + l, width);
            for (int k = 0; k < tile; ++k) {
                const size_t row = size_t(reflect(oy + k, height)) * width;
                for (int l = 0; l < tile; ++l) {
                    const float *p = &rgba[(row + size_t(columns[size_t(l)])) * 4];
                    for (int c = 0; c < 3; ++c)
                        input.data[c * plane + size_t(k) * tile + l] = std::clamp(p[c], -0.05f, 1.0f);
                }
            }
            const std::vector<Tensor> outputs = run(session, {input});
            if (outputs.empty() || outputs[0].data.size() < input.data.size())
                throw ShortOutput(shortOutput(outputs.empty() ? 0 : outputs[0].data.size()).what());
            const std::vector<float> &out = outputs[0].data;
            for (int k = 0; k < tile; ++k) {
                const int y = oy + k;
                if (y < 0 || y >= height)
                    continue;
                for (int l = 0; l < tile; ++l) {
                    const int x = ox + l;
                    if (x < 0 || x >= width)
                        continue;
                    const float w = ramp[size_t(k)] * ramp[size_t(l)];
                    const size_t at = size_t(y) * width + x;
                    for (int c = 0; c < 3; ++c)
                        colour[at * 3 + c] += out[c * plane + size_t(k) * tile + l] * w;
                    weight[at] += w;
                }
            }
            if (progress)
                progress(double(ty * across.count + tx + 1) / tiles);
        }
    }
    result.assign(rgba.begin(), rgba.end());
    for (size_t p = 0; p < pixels; ++p)
        if (weight[p] > 0)
            for (int c = 0; c < 3; ++c)
                result[p * 4 + c] = colour[p * 3 + c] / weight[p];
    for (int c = 0; c < 3; ++c) {
        double inputSum = 0, resultSum = 0;
        for (size_t p = 0; p < pixels; ++p) {
            inputSum += std::clamp(rgba[p * 4 + c], -0.05f, 1.0f);
            resultSum += result[p * 4 + c];
        }
        const float gain = std::abs(resultSum) > 1e-30 ? float(inputSum / resultSum) : 0.0f;
        for (size_t p = 0; p < pixels; ++p) {
            const float in = rgba[p * 4 + c];
            const float t = std::clamp((in - 0.9f) / 0.1f, 0.0f, 1.0f);
            result[p * 4 + c] = t * in + (1 - t) * std::max(0.0f, result[p * 4 + c] * gain);
        }
    }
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

bool denoiseLinear(std::vector<float> &rgba, int width, int height,
                   const std::function<void(double)> &progress, const std::atomic<bool> *cancel,
                   std::string *error)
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
        std::vector<float> result;
        try {
            const Attempt attempt = linearAttempt(*model, rgba, width, height, smallDenoiseTiles ? 512 : 1024,
                                                  result, progress, cancel);
            if (attempt == Attempt::Cancelled)
                return false;
            rgba = std::move(result);
            return true;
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
    constexpr int tile = 512, outTile = 1024, margin = 48;
    const TileAxis across = tileAxis(w, tile, margin, std::max(1, (w + 319) / 416));
    const TileAxis down = tileAxis(h, tile, margin, std::max(1, (h + 319) / 416));
    const std::vector<float> ramp = edgeRamp(outTile, 2, margin, 0.001f);
    const int W = 2 * w, H = 2 * h;
    const size_t pixels = size_t(W) * H;
    std::vector<float> colour(pixels * 3, 0.0f), weight(pixels, 0.0f);
    const size_t plane = size_t(tile) * tile, outPlane = size_t(outTile) * outTile, inPlane = size_t(w) * h;
    Tensor input{{1, 4, tile, tile}, std::vector<float>(plane * 4)};
    std::vector<int> columns(static_cast<size_t>(tile));
    const int tiles = across.count * down.count;
    try {
        for (int ty = 0; ty < down.count; ++ty) {
            for (int tx = 0; tx < across.count; ++tx) {
                if (cancel && cancel->load())
                    return false;
                const int oy = down.origins[size_t(ty)], ox = across.origins[size_t(tx)];
                for (int l = 0; l < tile; ++l)
                    columns[size_t(l)] = reflect(ox + l, w);
                for (int k = 0; k < tile; ++k) {
                    const size_t row = size_t(reflect(oy + k, h)) * w;
                    for (int l = 0; l < tile; ++l) {
                        const size_t at = row + size_t(columns[size_t(l)]);
                        for (int p = 0; p < 4; ++p)
                            input.data[p * plane + size_t(k) * tile + l] = planes[p * inPlane + at];
                    }
                }
                const std::vector<Tensor> outputs = run(*model, {input});
                const size_t got = outputs.empty() ? 0 : outputs[0].data.size();
                if (got < 3 * outPlane)
                    throw shortOutput(got);
                const std::vector<float> &out = outputs[0].data;
                for (int k = 0; k < outTile; ++k) {
                    const int y = 2 * oy + k;
                    if (y < 0 || y >= H)
                        continue;
                    for (int l = 0; l < outTile; ++l) {
                        const int x = 2 * ox + l;
                        if (x < 0 || x >= W)
                            continue;
                        const float wt = ramp[size_t(k)] * ramp[size_t(l)];
                        const size_t at = size_t(y) * W + x;
                        for (int c = 0; c < 3; ++c)
                            colour[at * 3 + c] += out[c * outPlane + size_t(k) * outTile + l] * wt;
                        weight[at] += wt;
                    }
                }
                if (progress)
                    progress(double(ty * across.count + tx + 1) / tiles);
            }
        }
    } catch (const std::exception &e) {
        setError(error, e.what());
        return false;
    }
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
