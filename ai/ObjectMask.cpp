#include "ai/ObjectMask.h"

#include "ai/ErrorOut.h"
#include "ai/MaskRefine.h"
#include "ai/Session.h"

#include <bit>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace aitools {

namespace {

struct EmbeddingCache {
    std::vector<float> embedding;
    uint64_t key = 0;
    uint64_t runs = 0;
};

EmbeddingCache &embeddingCache()
{
    static EmbeddingCache cache;
    return cache;
}

uint64_t fingerprint(const Image &picture)
{
    uint64_t key =
        uint64_t(int64_t(picture.height)) ^ 0x14650fb0739d0383ull ^ (uint64_t(picture.width) << 32);
    for (size_t i = 0; i < picture.values.size(); i += 97) {
        key ^= std::bit_cast<uint32_t>(picture.values[i]);
        key *= 0x100000001b3ull;
    }
    return key;
}

} // namespace

uint64_t objectEncoderRuns()
{
    std::lock_guard lock(aiMutex);
    return embeddingCache().runs;
}

Image objectMask(const Image &picture, const std::vector<ObjectPoint> &points, int width, int height,
                 std::string *error)
{
    std::lock_guard lock(aiMutex);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.values.size() != size_t(picture.width) * picture.height * 3 || width <= 0 || height <= 0 ||
        points.empty()) {
        setError(error, "the object mask needs a picture and at least one point");
        return {};
    }
    const bool singleClick = points.size() == 1 && points[0].include;
    Session *encoder = session(samEncoderModel, error, {}, true);
    if (!encoder)
        return {};
    Session *decoder = session(singleClick ? samMultiDecoderModel : samSingleDecoderModel, error, {}, true);
    if (!decoder)
        return {};
    const double s = 1024.0 / std::max(picture.width, picture.height);
    const int ew = std::max(1, int(std::lround(picture.width * s)));
    const int eh = std::max(1, int(std::lround(picture.height * s)));
    try {
        EmbeddingCache &cache = embeddingCache();
        const uint64_t key = fingerprint(picture);
        if (key != cache.key || cache.embedding.empty()) {
            const RgbPlanes planes = resizePlanes(picture, ew, eh);
            Tensor input{{eh, ew, 3}, std::vector<float>(size_t(ew) * eh * 3)};
            for (size_t i = 0; i < size_t(ew) * eh; ++i) {
                input.data[i * 3] = 255.0f * planes.r[i];
                input.data[i * 3 + 1] = 255.0f * planes.g[i];
                input.data[i * 3 + 2] = 255.0f * planes.b[i];
            }
            std::vector<Tensor> encoded = run(*encoder, {input});
            ++cache.runs;
            if (encoded.empty())
                throw std::runtime_error("the encoder gave no output");
            cache.embedding = std::move(encoded[0].data);
            cache.key = key;
        }
        const int64_t n = int64_t(points.size());
        Tensor coordinates{{1, n + 1, 2}, {}};
        Tensor labels{{1, n + 1}, {}};
        for (const ObjectPoint &point : points) {
            coordinates.data.push_back(float(point.x * ew));
            coordinates.data.push_back(float(point.y * eh));
            labels.data.push_back(point.include ? 1.0f : 0.0f);
        }
        coordinates.data.insert(coordinates.data.end(), {0.0f, 0.0f});
        labels.data.push_back(-1.0f);
        const std::vector<Tensor> inputs{Tensor{{1, 256, 64, 64}, cache.embedding},
                                         coordinates,
                                         labels,
                                         Tensor{{1, 1, 256, 256}, std::vector<float>(256 * 256, 0.0f)},
                                         Tensor{{1}, {0.0f}},
                                         Tensor{{2}, {float(eh), float(ew)}}};
        std::vector<Tensor> outputs = run(*decoder, inputs);
        if (outputs.empty())
            throw std::runtime_error("the decoder gave no output");
        Tensor &masks = outputs[0];
        if (singleClick && masks.shape.size() == 4 && masks.shape[1] == 4 && outputs.size() >= 2 &&
            outputs[1].data.size() >= 4) {
            const std::vector<float> &scores = outputs[1].data;
            int chosen = 1;
            if (scores[2] > scores[chosen])
                chosen = 2;
            if (scores[3] > scores[chosen])
                chosen = 3;
            const size_t plane = size_t(masks.shape[2]) * size_t(masks.shape[3]);
            if (masks.data.size() < 4 * plane)
                throw std::runtime_error("the decoder gave too few values");
            masks.data = std::vector<float>(masks.data.begin() + std::ptrdiff_t(chosen * plane),
                                            masks.data.begin() + std::ptrdiff_t((chosen + 1) * plane));
            masks.shape[1] = 1;
        }
        const Image mask = maskFromOutput(masks);
        if (mask.empty())
            throw std::runtime_error("the decoder gave no mask");
        return refineObjectMask(mask, picture, width, height, 0.0015f, 0.0001f);
    } catch (const std::exception &e) {
        setError(error, e.what());
        return {};
    }
}

} // namespace aitools
