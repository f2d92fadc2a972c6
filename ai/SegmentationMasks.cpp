#include "ai/SegmentationMasks.h"

#include "ai/ErrorOut.h"
#include "ai/MaskRefine.h"
#include "ai/Session.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace aitools {

namespace {

constexpr std::array<float, 3> imagenetMean{0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> imagenetDeviation{0.229f, 0.224f, 0.225f};

Image firstMask(Session &session, const Tensor &input)
{
    const std::vector<Tensor> outputs = run(session, {input});
    if (outputs.empty())
        throw std::runtime_error("the network gave no output");
    return maskFromOutput(outputs[0]);
}

bool validRequest(const Image &picture, int width, int height, std::string *error)
{
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.values.size() != size_t(picture.width) * picture.height * 3 || width <= 0 || height <= 0) {
        setError(error, "the picture for the mask has no pixels");
        return false;
    }
    return true;
}

// One network, refined with the colour guided filter.
Image simpleMask(const char *model, const Image &picture, int width, int height, int netWidth, int netHeight,
                 const std::array<float, 3> &mean, const std::array<float, 3> &deviation, std::string *error)
{
    std::lock_guard lock(aiMutex);
    if (!validRequest(picture, width, height, error))
        return {};
    Session *session = aitools::session(model, error, {}, true);
    if (!session)
        return {};
    try {
        const Image low = firstMask(*session, networkInput(picture, netWidth, netHeight, mean, deviation));
        if (low.empty())
            throw std::runtime_error("the network gave no mask");
        return refineMask(low, picture, width, height, 0.002f);
    } catch (const std::exception &e) {
        setError(error, e.what());
        return {};
    }
}

struct SkyStatistics {
    std::vector<float> weight, meanY, meanCb, meanCr, variance;
};

SkyStatistics skyStatistics(const std::vector<float> &w, const std::vector<float> &Y,
                            const std::vector<float> &Cb, const std::vector<float> &Cr, int width, int height,
                            float fraction)
{
    int r = int(std::lround(double(std::max(width, height)) * fraction));
    if (r < 3)
        r = 2;
    const size_t n = w.size();
    const auto M = [&](const std::vector<float> &plane) { return windowMean(plane, width, height, r); };
    const auto weighted = [&](const std::vector<float> &a, const std::vector<float> *b) {
        std::vector<float> out(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = w[i] * a[i] * (b ? (*b)[i] : 1.0f);
        return M(out);
    };
    SkyStatistics s;
    s.weight = M(w);
    const std::vector<float> wy = weighted(Y, nullptr), wcb = weighted(Cb, nullptr),
                             wcr = weighted(Cr, nullptr);
    const std::vector<float> wyy = weighted(Y, &Y), wcbb = weighted(Cb, &Cb), wcrr = weighted(Cr, &Cr);
    s.meanY.resize(n);
    s.meanCb.resize(n);
    s.meanCr.resize(n);
    s.variance.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const float k = std::max(1e-6f, s.weight[i]);
        s.meanY[i] = wy[i] / k;
        s.meanCb[i] = wcb[i] / k;
        s.meanCr[i] = wcr[i] / k;
        s.variance[i] = std::max(0.0f, wyy[i] / k - s.meanY[i] * s.meanY[i]) +
                        std::max(0.0f, wcbb[i] / k - s.meanCb[i] * s.meanCb[i]) +
                        std::max(0.0f, wcrr[i] / k - s.meanCr[i] * s.meanCr[i]);
    }
    return s;
}

} // namespace

std::pair<int, int> peopleInputSize(int pictureWidth, int pictureHeight)
{
    const double s = 512.0 / std::min(pictureWidth, pictureHeight);
    const auto side = [&](int n) {
        const int v = 32 * int(std::lround(n * s / 32));
        return v < 33 ? 32 : v;
    };
    return {side(pictureWidth), side(pictureHeight)};
}

Image peopleMask(const Image &picture, int width, int height, std::string *error)
{
    const auto [w, h] = peopleInputSize(std::max(1, picture.width), std::max(1, picture.height));
    return simpleMask(peopleModel, picture, width, height, w, h, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                      error);
}

Image subjectMask(const Image &picture, int width, int height, std::string *error)
{
    return simpleMask(subjectModel, picture, width, height, 1024, 1024, imagenetMean, imagenetDeviation,
                      error);
}

Image skyMask(const Image &picture, int width, int height, std::string *error)
{
    std::lock_guard lock(aiMutex);
    if (!validRequest(picture, width, height, error))
        return {};
    Session *session = aitools::session(skyModel, error, {}, true);
    if (!session)
        return {};
    try {
        const Tensor x = networkInput(picture, 320, 320, imagenetMean, imagenetDeviation);
        Image m1 = firstMask(*session, x);
        Tensor mirrored = x;
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 320; ++row) {
                float *line = &mirrored.data[(size_t(c) * 320 + row) * 320];
                std::reverse(line, line + 320);
            }
        const Image m2 = firstMask(*session, mirrored);
        if (m1.empty())
            throw std::runtime_error("the network gave no mask");
        if (m2.width == m1.width && m2.height == m1.height)
            for (int y = 0; y < m1.height; ++y)
                for (int col = 0; col < m1.width; ++col) {
                    float &v = m1.values[size_t(y) * m1.width + col];
                    v = (v + m2.values[size_t(y) * m1.width + (m1.width - 1 - col)]) * 0.5f;
                }
        const RgbPlanes P = resizePlanes(picture, width, height);
        const std::vector<float> up = resizeMask(m1, width, height);
        const Image ref = refineMask(m1, picture, width, height, 0.004f);
        const size_t n = size_t(width) * height;
        std::vector<float> Y(n), Cb(n), Cr(n), w(n);
        for (size_t i = 0; i < n; ++i) {
            Y[i] = 0.2126f * P.r[i] + 0.7152f * P.g[i] + 0.0722f * P.b[i];
            Cb[i] = P.b[i] - Y[i];
            Cr[i] = P.r[i] - P.g[i];
            w[i] = maths::smoothstep<float>((up[i] - 0.85f) / 0.13f);
        }
        const SkyStatistics S = skyStatistics(w, Y, Cb, Cr, width, height, 0.03f);
        const SkyStatistics L = skyStatistics(w, Y, Cb, Cr, width, height, 0.12f);
        int rb = int(std::lround(double(std::max(width, height)) * 0.005));
        if (rb < 3)
            rb = 2;
        const std::vector<float> Yb = windowMean(Y, width, height, rb);
        Image out{width, height, std::vector<float>(n)};
        for (size_t i = 0; i < n; ++i) {
            float X = 1.0f;
            if (S.weight[i] > 0.0001f || L.weight[i] > 0.0001f) {
                const float s = maths::smoothstep<float>(S.weight[i] / 0.05f);
                const float mY = s * S.meanY[i] + (1 - s) * L.meanY[i];
                const float mCb = s * S.meanCb[i] + (1 - s) * L.meanCb[i];
                const float mCr = s * S.meanCr[i] + (1 - s) * L.meanCr[i];
                const float V = s * S.variance[i] + (1 - s) * L.variance[i];
                const float dY = Y[i] < mY ? Y[i] - mY : 0.5f * (Y[i] - mY);
                const float dCb = Cb[i] > mCb ? 0.5f * (Cb[i] - mCb) : Cb[i] - mCb;
                const float dCr = Cr[i] - mCr;
                X = std::exp(-0.5f * (dY * dY + dCb * dCb + dCr * dCr) / (4 * V + 0.004f));
            }
            const float sa = maths::smoothstep<float>((up[i] - 0.9f) / 0.09f);
            const float sb = maths::smoothstep<float>(((Yb[i] - Y[i]) - 0.04f) / 0.08f);
            const float G = std::min(1.0f, (1 - sa) * X + sa * std::max(1 - sb, X));
            const float su = maths::smoothstep<float>((up[i] - 0.15f) / 0.45f);
            out.values[i] = std::clamp(std::max(su, ref.values[i]) * G, 0.0f, 1.0f);
        }
        return out;
    } catch (const std::exception &e) {
        setError(error, e.what());
        return {};
    }
}

} // namespace aitools
